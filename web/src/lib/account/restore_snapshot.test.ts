import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage } from '../../../test/memory_storage';
import { table_bridge } from '../../../test/table_bridge';
import english from '../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../i18n/translator';
import { set_bridge } from '../host/bridge';
import { store_lan_session } from '../lan/session';
import type { Entry } from '../log/entry';
import { create_organizer_context } from './context';
import { restore_device_for, restore_snapshot } from './restore_snapshot';

const C = '11111111-1111-4111-8111-111111111111';
const OTHER = '22222222-2222-4222-8222-222222222222';
const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const hosting = (competitionId: string) => ({ running: true, competitionId, port: 50180, hostToken: 'h', hostDevicePrefix: 'host-ab' });

beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));
afterEach(() => {
  vi.unstubAllGlobals();
  set_bridge(undefined);
});

describe('the restoring device', () => {
  it.each([
    ['hosting this competition, signed in', hosting(C), null, true, 'host-ab-restore-abc123'],
    ['a LAN organiser of this competition', null, C, false, 'org-1-restore-abc123'],
    ['hosting another competition, signed in', hosting(OTHER), null, true, 'acct1.restore-abc123'],
    ['a LAN organiser of another competition', null, OTHER, false, 'local.restore-abc123'],
    ['signed in, no LAN', null, null, true, 'acct1.restore-abc123'],
    ['signed out, no LAN', null, null, false, 'local.restore-abc123'],
  ])('%s: %s', (_, status, lanCompetition, signedIn, device) => {
    if (signedIn) {
      localStorage.setItem('vanto-token', 't');
      localStorage.setItem('vanto-account', JSON.stringify({ id: 'acct1', name: 'A' }));
    }
    if (lanCompetition) {
      store_lan_session({
        base: 'http://10.0.0.2:50180',
        token: 'l',
        peerId: 'p',
        role: 'organizer',
        competitionId: lanCompetition,
        competitionName: '',
        devicePrefix: 'org-1',
        official: null,
      });
    }
    const ctx = create_organizer_context({ translator: () => tr });
    if (status) ctx.setLocalServerStatus(status);
    expect(restore_device_for(ctx, C, 'abc123')).toBe(device);
  });

  it('writes the restore under the account, with six fresh hex digits', async () => {
    localStorage.setItem('vanto-token', 't');
    localStorage.setItem('vanto-account', JSON.stringify({ id: 'acct1', name: 'A' }));
    const old: Entry = { id: 'a/000001', key: `event/${C}/format`, value: 'standard', replaces: [], at: '2026-10-03T08:00:00Z' };
    const now: Entry = { ...old, id: 'a/000002', value: 'sparring', replaces: ['a/000001'] };
    const appended: Entry[] = [];
    table_bridge({
      vault_read_snapshot: { createdAt: '2026-10-03T08:00:00Z', entries: [old] },
      vault_snapshot_now: { filename: 'x' },
      vault_log_all: [old, now],
      vault_log_append: (args: Record<string, unknown>) => appended.push(...(args.entries as Entry[])),
    });
    const { written } = await restore_snapshot(create_organizer_context({ translator: () => tr }), C, 'snap.vanto');
    expect(written.map((e) => e.value)).toEqual(['standard']);
    expect(appended.map((e) => e.id)).toEqual(written.map((e) => e.id));
    expect(written[0].id).toMatch(/^acct1\.restore-[0-9a-f]{6}\/000001$/);
  });

  it('takes a snapshot whose entries are not all entries as unreadable', async () => {
    table_bridge({ vault_read_snapshot: { createdAt: 'x', entries: [{ id: 'a/1', key: 'k' }] }, vault_snapshot_now: {} });
    await expect(restore_snapshot(create_organizer_context({ translator: () => tr }), C, 'snap.vanto')).rejects.toThrow('Snapshot could not be read');
  });
});
