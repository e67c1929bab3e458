// Where a competition's log entries are kept: the vault on the desktop, the
// browser's IndexedDB elsewhere, with a one-time move of browser-stored
// entries into the vault.
import { is_desktop } from './bridge';
import { vault_log_all, vault_log_append, vault_log_rename } from './commands';
import { send_local_entries, send_store_renamed } from './notices';
import type { Entry } from './register';

export interface EntryStore {
  all(): Promise<Entry[]>;
  add(entries: Entry[], origin?: string): Promise<void>;
  rename(fromPrefix: string, toPrefix: string): Promise<void>;
}

const PREFIX = 'competition-';
const OBJECT_STORE = 'entries';

/** The competition id of a store name `competition-<id>`, else null. */
export function competition_of_store(name: string): string | null {
  return name.startsWith(PREFIX) && name.length > PREFIX.length ? name.slice(PREFIX.length) : null;
}

export function open_entry_store(name: string): Promise<EntryStore> {
  const competitionId = competition_of_store(name);
  if (is_desktop() && competitionId !== null) return open_vault_store(competitionId);
  return Promise.resolve(fallback_store(name));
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
  };
}

// ---- IndexedDB ----

function idb(): IDBFactory | null {
  return typeof indexedDB === 'undefined' ? null : indexedDB;
}

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });
}

function completed(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('IndexedDB transaction failed'));
    tx.onabort = () => reject(tx.error ?? new Error('IndexedDB transaction aborted'));
  });
}

/** Opens a database at version 1, creating the object store; `created` tells whether it was new. */
function open_database(factory: IDBFactory, name: string): Promise<{ db: IDBDatabase; created: boolean }> {
  return new Promise((resolve, reject) => {
    let created = false;
    const request = factory.open(name, 1);
    request.onupgradeneeded = (event) => {
      created = event.oldVersion === 0;
      if (!request.result.objectStoreNames.contains(OBJECT_STORE)) {
        request.result.createObjectStore(OBJECT_STORE, { keyPath: 'id' });
      }
    };
    request.onsuccess = () => resolve({ db: request.result, created });
    request.onerror = () => reject(request.error ?? new Error('Could not open IndexedDB'));
    request.onblocked = () => reject(new Error('IndexedDB open blocked'));
  });
}

function read_all(db: IDBDatabase): Promise<Entry[]> {
  const tx = db.transaction(OBJECT_STORE, 'readonly');
  return done(tx.objectStore(OBJECT_STORE).getAll() as IDBRequest<Entry[]>);
}

let persistAsked = false;
function ask_persistence(): void {
  if (persistAsked) return;
  persistAsked = true;
  try {
    const storage = (globalThis as { navigator?: Navigator }).navigator?.storage;
    void storage?.persist?.().catch(() => {});
  } catch {
    // Persistence is a wish, not a need.
  }
}

function fallback_store(name: string): EntryStore {
  const competitionId = competition_of_store(name);
  let opening: Promise<IDBDatabase> | null = null;
  const database = () => {
    if (opening === null) {
      ask_persistence();
      const factory = idb();
      if (factory === null) return Promise.reject(new Error('IndexedDB is not available'));
      opening = open_database(factory, name).then(({ db }) => db);
      opening.catch(() => (opening = null));
    }
    return opening;
  };
  return {
    async all() {
      return read_all(await database());
    },
    async add(entries, origin = 'store') {
      if (entries.length === 0) return;
      const db = await database();
      const tx = db.transaction(OBJECT_STORE, 'readwrite');
      const store = tx.objectStore(OBJECT_STORE);
      // add, not put: the first entry of an id is kept, as in the vault and
      // the register; a put would overwrite it with a later one.
      for (const e of entries) {
        const request = store.add(e);
        request.onerror = (event) => {
          if (request.error?.name === 'ConstraintError') {
            event.preventDefault(); // known id: keep the stored entry, go on
            event.stopPropagation();
          }
        };
      }
      await completed(tx);
      if (competitionId !== null) send_local_entries({ id: competitionId, from: origin, entries });
    },
    async rename(from, to) {
      const db = await database();
      const records = await read_all(db);
      const touched = records.filter((r) => r.id.startsWith(from) || r.replaces.some((id) => id.startsWith(from)));
      if (touched.length === 0) return;
      const swap = (id: string) => (id.startsWith(from) ? to + id.slice(from.length) : id);
      const tx = db.transaction(OBJECT_STORE, 'readwrite');
      const store = tx.objectStore(OBJECT_STORE);
      for (const r of touched) {
        const renamed: Entry = { ...r, id: swap(r.id), replaces: r.replaces.map(swap) };
        if (renamed.id !== r.id) store.delete(r.id);
        store.put(renamed);
      }
      await completed(tx);
      if (competitionId !== null) send_store_renamed(competitionId);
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
  const name = PREFIX + competitionId;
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
    const opened = await open_database(factory, name);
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
