// The browser's own entry store: one IndexedDB database per competition,
// `competition-<id>`, with an object store of entries keyed by id and one of
// the sync state kept beside them.
import type { Entry, Json } from './entry';
import type { EntryStore } from './store';
import { send_local_entries, send_store_renamed } from '../host/notices';

export const STORE_PREFIX = 'competition-';
const OBJECT_STORE = 'entries';
const STATE_STORE = 'state';
const VERSION = 2;

/** The competition id of a store name `competition-<id>`, else null. */
export function competition_of_store(name: string): string | null {
  return name.startsWith(STORE_PREFIX) && name.length > STORE_PREFIX.length ? name.slice(STORE_PREFIX.length) : null;
}

export function idb(): IDBFactory | null {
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

/**
 * Opens a database, creating its object stores; `created` tells whether it
 * was new. `upgrade: false` opens it at the version it has (a page of an
 * older version may hold it open, and only reading is wanted).
 */
export function open_database(factory: IDBFactory, name: string, upgrade = true): Promise<{ db: IDBDatabase; created: boolean }> {
  return new Promise((resolve, reject) => {
    let created = false;
    const request = upgrade ? factory.open(name, VERSION) : factory.open(name);
    request.onupgradeneeded = (event) => {
      created = event.oldVersion === 0;
      const names = request.result.objectStoreNames;
      if (!names.contains(OBJECT_STORE)) request.result.createObjectStore(OBJECT_STORE, { keyPath: 'id' });
      if (!names.contains(STATE_STORE)) request.result.createObjectStore(STATE_STORE);
    };
    request.onsuccess = () => {
      // A newer page in another tab may need to upgrade the database: let it.
      request.result.onversionchange = () => request.result.close();
      resolve({ db: request.result, created });
    };
    request.onerror = () => reject(request.error ?? new Error('Could not open IndexedDB'));
    request.onblocked = () => reject(new Error('IndexedDB open blocked'));
  });
}

export function read_all(db: IDBDatabase): Promise<Entry[]> {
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

export function browser_store(name: string): EntryStore {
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
    async load_state(key) {
      const db = await database();
      const tx = db.transaction(STATE_STORE, 'readonly');
      const value = await done(tx.objectStore(STATE_STORE).get(key) as IDBRequest<Json | undefined>);
      return value ?? null;
    },
    async save_state(key, value) {
      const db = await database();
      const tx = db.transaction(STATE_STORE, 'readwrite');
      tx.objectStore(STATE_STORE).put(value, key);
      await completed(tx);
    },
  };
}
