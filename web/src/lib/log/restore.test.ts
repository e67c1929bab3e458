import { afterEach, describe, expect, it } from 'vitest';

import { AT, entry } from '../../../test/entries';
import { table_bridge as fake } from '../../../test/table_bridge';
import { set_bridge } from '../host/bridge';
import type { Entry } from './entry';
import { LogRegister } from './register';
import { restore_device, restore_entries } from './restore';

const ID = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
const E = (id: string): Entry => ({ id, key: 'event/e/format', value: 1, replaces: [], at: '2026-10-03T09:00:00.000Z' });

afterEach(() => set_bridge(undefined));

describe('restore', () => {
  const k = (n: string) => `event/${ID}/${n}`;
  const snapshot = [entry('a/000001', k('format'), 'standard'), entry('a/000002', k('targets'), [5, 15])];

  it('writes nothing when the log equals the snapshot', () => {
    expect(restore_entries(snapshot, snapshot, 'local.restore-abcdef', AT)).toEqual([]);
  });

  it('puts old values back, removes later keys and settles conflicts, in key order', () => {
    const current = [
      ...snapshot,
      entry('a/000003', k('targets'), [5, 10], ['a/000002']),
      entry('b/000001', k('format'), 'standard', ['a/000001']),
      entry('c/000001', k('format'), 'sparring', ['a/000001']),
      entry('a/000004', k('rounds'), []),
    ];
    const written = restore_entries(current, snapshot, 'local.restore-abcdef', AT);
    expect(written.map((e) => [e.key, e.value, e.replaces])).toEqual([
      [k('format'), 'standard', ['b/000001', 'c/000001']],
      [k('rounds'), null, ['a/000004']],
      [k('targets'), [5, 15], ['a/000003']],
    ]);
    expect(written.every((e) => e.id.startsWith('local.restore-abcdef/') && e.at === AT)).toBe(true);
    const after = new LogRegister('x', [...current, ...written]).read();
    expect(after.get(k('format'))!.map((h) => h.value)).toEqual(['standard']);
  });

  it('names the restoring device after the LAN, the account or this device', () => {
    expect(restore_device('abc123', {})).toBe('local.restore-abc123');
    expect(restore_device('abc123', { accountId: 'acc' })).toBe('acc.restore-abc123');
    expect(restore_device('abc123', { accountId: 'acc', devicePrefix: 'lan4' })).toBe('lan4-restore-abc123');
  });
});

describe('restore from a snapshot', () => {
  it('snapshots before and after and writes only what differs', async () => {
    const { restore_from_snapshot } = await import('./restore');
    const old = E('a/000001');
    const now = { ...E('a/000002'), value: 2, replaces: ['a/000001'] };
    const { calls } = fake({
      vault_read_snapshot: { createdAt: '2026-10-03T08:00:00Z', entries: [old] },
      vault_snapshot_now: { filename: 'x' },
      vault_log_all: [old, now],
      vault_log_append: 1,
    });
    const r = await restore_from_snapshot('c9', 'snap.vanto', 'local.restore-abcdef');
    expect(r.createdAt).toBe('2026-10-03T08:00:00Z');
    expect(r.written.map((e) => [e.id, e.value, e.replaces])).toEqual([['local.restore-abcdef/000001', 1, ['a/000002']]]);
    expect(calls.map(([c, a]) => (c === 'vault_snapshot_now' ? `${c}:${a!.reason}` : c))).toEqual([
      'vault_read_snapshot',
      'vault_snapshot_now:pre-restore',
      'vault_log_all',
      'vault_log_append',
      'vault_snapshot_now:post-restore',
    ]);
  });

  it('fails with the texts the page shows', async () => {
    const { restore_from_snapshot, save_snapshot } = await import('./restore');
    fake({ vault_read_snapshot: null, vault_snapshot_now: null });
    await expect(restore_from_snapshot('c9', 'x', 'd')).rejects.toThrow('Snapshot could not be read');
    await expect(save_snapshot('c9')).rejects.toThrow('Could not save snapshot');
  });
});
