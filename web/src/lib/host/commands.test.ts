import { afterEach, describe, expect, it } from 'vitest';

import { table_bridge as fake } from '../../../test/table_bridge';
import { set_bridge } from './bridge';
import * as desktop from './desktop_commands';
import * as events from './host_events';
import * as vault from './vault_commands';
import { on_competition_deleted, on_local_entries, on_vault_config_changed } from './notices';
import { open_entry_store } from '../log/store';
import type { Entry } from '../log/entry';

afterEach(() => set_bridge(undefined));

const E = (id: string): Entry => ({ id, key: 'event/e/format', value: 1, replaces: [], at: '2026-10-03T09:00:00.000Z' });

describe('without a host', () => {
  it('every wrapper gives its neutral value', async () => {
    set_bridge(null);
    expect(await vault.vault_log_all('c')).toEqual([]);
    expect(await vault.vault_log_append('c', [E('a/1')])).toBe(0);
    expect(await vault.vault_status('c')).toBeNull();
    expect(await vault.vault_list_snapshots('c')).toEqual([]);
    expect(await vault.vault_export_backup_file('c', 'x.vanto')).toEqual({ saved: false, path: null });
    expect(await vault.vault_export_diagnostics()).toEqual({ saved: false, path: null });
    expect(await vault.vault_cache_clear_prefix('p')).toBe(0);
    expect(await vault.vault_set_tournament_lock(true)).toBeNull();
    await expect(vault.vault_import_archive({})).rejects.toThrow('Desktop vault is not available');
    const off = events.on_menu_action(() => {});
    expect(off).toBeTypeOf('function');
    off();
    const deleted: string[] = [];
    const stop = on_competition_deleted((id) => deleted.push(id));
    await vault.delete_competition('c');
    stop();
    expect(deleted).toEqual(['c']);
  });
});

describe('on the desktop', () => {
  it('passes failures on or replaces them, as each wrapper says', async () => {
    fake({
      vault_status: () => {
        throw new Error('broken');
      },
      vault_read_snapshot: () => {
        throw new Error('Snapshot not found');
      },
    });
    expect(await vault.vault_status('c')).toBeNull();
    await expect(vault.vault_read_snapshot('c', 'f')).rejects.toThrow('Snapshot not found');
  });

  it('sends no empty appends or prefixes, and tells of configuration changes', async () => {
    const { calls } = fake({ vault_set_tournament_lock: { ok: true }, vault_pick_mirror_dir: null });
    let changed = 0;
    const off = on_vault_config_changed(() => changed++);
    await vault.vault_log_append('c', []);
    await vault.vault_cache_clear_prefix('');
    await desktop.stripview_get_pistes('');
    await vault.vault_set_tournament_lock(true);
    await vault.vault_pick_mirror_dir(); // cancelled: no notice
    off();
    expect(calls).toEqual([
      ['vault_set_tournament_lock', { locked: true }],
      ['vault_pick_mirror_dir', undefined],
    ]);
    expect(changed).toBe(1);
  });

  it('event wrappers pass only the payloads they promise', () => {
    const { handlers } = fake();
    const seen: unknown[] = [];
    events.on_update_available((v) => seen.push(v));
    events.on_menu_action((a) => seen.push(a));
    handlers.get('desktop-update-available')!('1.2.3');
    handlers.get('desktop-update-available')!('');
    handlers.get('desktop-menu-action')!({ not: 'text' });
    handlers.get('desktop-menu-action')!('settings');
    expect(seen).toEqual(['1.2.3', null, 'settings']);
  });

  it('the vault store serves its prefetch once, then reads the vault; adds tell the page', async () => {
    let log = [E('a/000001')];
    const { calls } = fake({
      vault_log_all: () => log,
      vault_log_append: (args: Record<string, unknown>) => {
        log = [...log, ...(args.entries as Entry[])];
        return (args.entries as Entry[]).length;
      },
    });
    const store = await open_entry_store('competition-c1');
    expect(await store.all()).toEqual([E('a/000001')]);
    const notices: unknown[] = [];
    const off = on_local_entries((n) => notices.push(n));
    await store.add([]);
    await store.add([E('a/000002')], 'sync');
    off();
    expect(await store.all()).toEqual([E('a/000001'), E('a/000002')]);
    expect(notices).toEqual([{ id: 'c1', from: 'sync', entries: [E('a/000002')] }]);
    expect(calls.map(([c]) => c)).toEqual(['vault_log_all', 'vault_log_append', 'vault_log_all']);
  });
});
