// What the IndexedDB tests run inside Chromium.
import { set_bridge, type Bridge } from '../../src/lib/host/bridge';
import { on_local_entries, on_store_renamed } from '../../src/lib/host/notices';
import type { Entry } from '../../src/lib/log/entry';
import { migrate_to_vault, open_entry_store } from '../../src/lib/log/store';

// A vault in the page that keeps the first entry of an id, as the real one.
function fake_vault() {
  const log: Entry[] = [];
  const calls: string[] = [];
  const bridge: Bridge = {
    async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      calls.push(command);
      if (command === 'vault_log_all') return log.slice() as T;
      if (command === 'vault_log_append') {
        let added = 0;
        for (const e of args!.entries as Entry[]) {
          if (!log.some((x) => x.id === e.id)) {
            log.push(e);
            added++;
          }
        }
        return added as T;
      }
      throw new Error(`unexpected ${command}`);
    },
    listen: () => () => {},
  };
  return { log, calls, bridge };
}

const notices: unknown[] = [];
on_local_entries((n) => notices.push(n));
on_store_renamed((id) => notices.push({ renamed: id }));

async function database_names(): Promise<string[]> {
  return (await indexedDB.databases()).map((d) => d.name ?? '');
}

(globalThis as Record<string, unknown>).vantoTest = {
  open_entry_store,
  migrate_to_vault,
  set_bridge,
  fake_vault,
  notices,
  database_names,
};
