// Backups across the page and the vault: each reads what the other writes.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { build_archive, read_backup_file } from '../src/lib/log/backup';
import type { Entry } from '../src/lib/log/entry';
import { find_vault_driver, run_driver } from './support/vault-driver';

const DRIVER = find_vault_driver();
const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
const AT = '2026-10-03T09:00:00.000Z';

// Values whose canonical text is easy to get wrong on one side.
const entries: Entry[] = [
  { id: 'local.1a2b3c4d/000001', key: `event/${C}/fencer/ab12cd34`, value: { given: 'Zoë', family: 'Ångström', nation: 'SWE' }, replaces: [], at: AT },
  { id: 'local.1a2b3c4d/000002', key: `event/${C}/targets`, value: [0.000002, 1e21, 1e20, 2.5, 15], replaces: [], at: AT },
  { id: 'local.1a2b3c4d/000003', key: `event/${C}/format`, value: { '\uff01': 1, '😀': 2, b: { d: null, c: [true] } }, replaces: [], at: AT },
  { id: 'acc.99/000001', key: `event/${C}/format`, value: 'sparring', replaces: ['local.1a2b3c4d/000003'], at: AT },
];
const meta = { competition: { name: 'Zoë’s Open', id: C }, events: [{ id: 'e1', weapon: 'epee' }] };

let dir: string;
beforeEach(() => {
  dir = mkdtempSync(path.join(tmpdir(), 'vanto-backups-'));
});
afterEach(() => rmSync(dir, { recursive: true, force: true }));

describe.skipIf(DRIVER === null)('backups between the page and the vault', () => {
  it('the page reads and verifies an archive the vault exported', async () => {
    const file = path.join(dir, 'open.vanto');
    const answers = run_driver(DRIVER!, path.join(dir, 'data'), [
      { command: 'vault_log_append', args: { competitionId: C, entries } },
      { command: 'vault_sync_meta', args: { competitionId: C, meta } },
      { dialogAnswer: file },
      { command: 'vault_export_backup_file', args: { competitionId: C, suggestedName: 'open.vanto' } },
    ]);
    expect(answers.at(-1)).toEqual({ ok: { saved: true, path: file } });
    const bytes = new Uint8Array(readFileSync(file));
    expect([bytes[0], bytes[1]]).toEqual([0x1f, 0x8b]);
    const archive = await read_backup_file(bytes);
    expect(archive.competitionId).toBe(C);
    expect(archive.entries.map((e) => e.value)).toEqual(entries.map((e) => e.value));
    expect(archive.meta.competition).toEqual(meta.competition);
  });

  it.each([
    ['plain JSON', (text: string) => Buffer.from(text)],
    ['gzip', (text: string) => gzipSync(Buffer.from(text))],
  ])('the vault imports an archive the page built, as %s', (_, encode) => {
    const archive = build_archive({ competitionId: C, meta, entries, reason: 'manual-export', createdAt: AT });
    const file = path.join(dir, 'from-page.vanto');
    writeFileSync(file, encode(JSON.stringify(archive)));
    const answers = run_driver(DRIVER!, path.join(dir, 'data'), [
      { dialogAnswer: file },
      { command: 'vault_pick_import_file' },
      { command: 'vault_import_archive', args: { archive } },
      { command: 'vault_log_all', args: { competitionId: C } },
    ]);
    const [picked, imported, all] = answers as { ok?: unknown; error?: string }[];
    expect(picked.error).toBeUndefined();
    expect((picked.ok as { sha256: string }).sha256).toBe(archive.sha256);
    expect(imported.error).toBeUndefined();
    expect((all.ok as Entry[]).map((e) => e.id)).toEqual(entries.map((e) => e.id));
  });
});
