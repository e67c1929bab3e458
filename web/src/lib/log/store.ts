// Where a competition's log entries are kept: the vault on the desktop, the
// browser's IndexedDB elsewhere, with a one-time move of browser-stored
// entries into the vault.
import { is_desktop } from '../host/bridge';
import { send_local_entries, send_store_renamed } from '../host/notices';
import { vault_cache_read, vault_cache_write, vault_log_all, vault_log_append, vault_log_rename } from '../host/vault_commands';
import { browser_store, competition_of_store, idb, open_database, read_all, STORE_PREFIX } from './browser_store';
import type { Entry, Json } from './entry';

export { competition_of_store };

export interface EntryStore {
  all(): Promise<Entry[]>;
  add(entries: Entry[], origin?: string): Promise<void>;
  rename(fromPrefix: string, toPrefix: string): Promise<void>;
  /** A value kept beside the entries (what the sync sessions sent), or null. */
  load_state(key: string): Promise<Json | null>;
  save_state(key: string, value: Json): Promise<void>;
}

/** The vault's cache key of a competition's state value: it names the competition, so it goes with it. */
export const state_cache_key = (competitionId: string, key: string): string => `vanto-log-state:${competitionId}:${key}`;

export function open_entry_store(name: string): Promise<EntryStore> {
  const competitionId = competition_of_store(name);
  if (is_desktop() && competitionId !== null) return open_vault_store(competitionId);
  return Promise.resolve(browser_store(name));
}

// ---- vault store (desktop) ----

async function open_vault_store(competitionId: string): Promise<EntryStore> {
  let prefetch: Entry[] | null = await vault_log_all(competitionId);
  const moved = await migrate_to_vault(competitionId);
  if (moved > 0) prefetch = null;
  return {
    async all() {
      if (prefetch !== null) {
        const kept = prefetch;
        prefetch = null;
        return kept;
      }
      return vault_log_all(competitionId);
    },
    async add(entries, origin = 'store') {
      if (entries.length === 0) return;
      prefetch = null;
      await vault_log_append(competitionId, entries);
      send_local_entries({ id: competitionId, from: origin, entries });
    },
    async rename(from, to) {
      prefetch = null;
      await vault_log_rename(competitionId, from, to);
      send_store_renamed(competitionId);
    },
    async load_state(key) {
      const text = await vault_cache_read(state_cache_key(competitionId, key));
      if (text === null) return null;
      try {
        return JSON.parse(text) as Json;
      } catch {
        return null;
      }
    },
    async save_state(key, value) {
      await vault_cache_write(state_cache_key(competitionId, key), JSON.stringify(value));
    },
  };
}

// ---- migration into the vault (desktop) ----

const migrated = new Set<string>();
const running = new Map<string, Promise<number>>();
// Deletions that another connection blocked. The request stays queued and
// completes once that connection closes; until then every open of the
// database would wait behind it, so the move is not tried again meanwhile.
const blockedDeletions = new Set<string>();

/** Moves the browser-stored entries of a competition into the vault once per page; gives the count moved. */
export function migrate_to_vault(competitionId: string): Promise<number> {
  if (migrated.has(competitionId) || blockedDeletions.has(competitionId)) return Promise.resolve(0);
  const current = running.get(competitionId);
  if (current) return current;
  const run = migrate(competitionId)
    .then(
      (moved) => {
        migrated.add(competitionId);
        return moved;
      },
      (failure: { moved: number }) => failure.moved,
    )
    .finally(() => running.delete(competitionId));
  running.set(competitionId, run);
  return run;
}

async function migrate(competitionId: string): Promise<number> {
  const factory = idb();
  if (factory === null) return 0;
  const name = STORE_PREFIX + competitionId;
  if (typeof factory.databases === 'function') {
    try {
      const list = await factory.databases();
      if (!list.some((d) => d.name === name)) return 0;
    } catch {
      // Cannot list: look at the database itself.
    }
  }
  let db: IDBDatabase | null = null;
  let moved = 0;
  try {
    const opened = await open_database(factory, name, false);
    db = opened.db;
    if (!opened.created) {
      const records = await read_all(db);
      if (records.length > 0) {
        await vault_log_append(competitionId, records);
        moved = records.length;
      }
    }
    db.close();
    db = null;
    await delete_database(factory, name, competitionId);
    return moved;
  } catch {
    db?.close();
    throw { moved };
  }
}

function delete_database(factory: IDBFactory, name: string, competitionId: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = factory.deleteDatabase(name);
    request.onsuccess = () => {
      // A deletion that was blocked before completes here, later.
      if (blockedDeletions.delete(competitionId)) migrated.add(competitionId);
      resolve();
    };
    request.onerror = () => reject(request.error ?? new Error('Could not delete IndexedDB'));
    request.onblocked = () => {
      blockedDeletions.add(competitionId);
      reject(new Error('IndexedDB deletion blocked'));
    };
  });
}
