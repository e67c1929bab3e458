import { afterEach, describe, expect, it } from 'vitest';

import { memory_store } from '../../../test/memory_store';
import { table_bridge } from '../../../test/table_bridge';
import { set_bridge } from '../host/bridge';
import { parse_archive } from './backup';
import { export_backup } from './backup_export';

const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
const source = {
  competitionId: C,
  name: 'Côte d’Azur Open!',
  meta: { competition: { id: C, name: 'Côte d’Azur Open!' }, events: [{ id: 'e1' }], referees: [{ id: 'r1' }] },
};

afterEach(() => set_bridge(undefined));

describe('exporting a backup', () => {
  it('in a browser, offers the archive of every stored entry as a JSON download under the slug', async () => {
    set_bridge(null);
    const store = memory_store();
    await store.add([{ id: 'local.a/000001', key: `event/e1/format`, value: 'standard\u0000', replaces: [], at: '2026-05-02T09:00:00Z' }]);
    const offered: [string, string, string][] = [];
    expect(await export_backup(source, { store, download: (...file) => offered.push(file) })).toBe(true);
    const [[name, type, text]] = offered;
    expect([name, type]).toEqual(['cote-dazur-open.vanto', 'application/json']);
    const archive = parse_archive(text);
    expect(archive).toMatchObject({ competitionId: C, reason: 'manual-export', appVersion: 'web', entryCount: 1 });
    // Sanitized as stored, and the metadata copy with its empty lists.
    expect(archive.entries[0].value).toBe('standard');
    expect(archive.meta).toEqual({ ...source.meta, organisers: [], screens: [] });
  });

  it('on the desktop, has the vault write it under the suggested name and says whether it was saved', async () => {
    let saved = true;
    const { calls } = table_bridge({ vault_export_backup_file: () => ({ saved, path: saved ? '/home/x/cote-dazur-open.vanto' : null }) });
    expect(await export_backup(source)).toBe(true);
    saved = false;
    expect(await export_backup({ ...source, name: '…' })).toBe(false);
    expect(calls.map(([, args]) => args)).toEqual([
      { competitionId: C, suggestedName: 'cote-dazur-open.vanto' },
      { competitionId: C, suggestedName: '0b6e5a52.vanto' },
    ]);
  });
});
