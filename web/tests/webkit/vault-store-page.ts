// Runs in the program's own window (WebKitGTK) over the real command bridge
// and vault; tests/platform/vault_store_window_test.cc serves it and reads
// what it reports.
import { vault_status } from '../../src/lib/host/vault_commands';
import { on_local_entries } from '../../src/lib/host/notices';
import type { Entry } from '../../src/lib/log/entry';
import { open_entry_store } from '../../src/lib/log/store';

const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
const entry = (id: string, value: unknown, replaces: string[] = []): Entry =>
  ({ id, key: `event/${C}/format`, value, replaces, at: '2026-10-03T09:00:00.000Z' }) as Entry;

// A browser database as an older page left it, with three entries.
function seed(): Promise<void> {
  return new Promise((resolve, reject) => {
    const r = indexedDB.open(`competition-${C}`, 1);
    r.onupgradeneeded = () => r.result.createObjectStore('entries', { keyPath: 'id' });
    r.onerror = () => reject(r.error);
    r.onsuccess = () => {
      const tx = r.result.transaction('entries', 'readwrite');
      for (const e of [entry('local.aa/000001', 'a'), entry('local.aa/000002', 'b', ['local.aa/000001']), entry('x.bb/000001', 'c')]) {
        tx.objectStore('entries').put(e);
      }
      tx.oncomplete = () => {
        r.result.close();
        resolve();
      };
      tx.onerror = () => reject(tx.error);
    };
  });
}

async function run(): Promise<Record<string, unknown>> {
  const r: Record<string, unknown> = {};
  try {
    r.indexedDB = typeof indexedDB !== 'undefined';
    if (r.indexedDB) await seed();
    const notices: string[] = [];
    on_local_entries((n) => notices.push(`${n.id}:${n.from}:${n.entries.length}`));
    const store = await open_entry_store(`competition-${C}`);
    r.first = (await store.all()).map((e) => e.id);
    if (r.indexedDB && typeof indexedDB.databases === 'function') {
      r.databasesAfterMove = (await indexedDB.databases()).map((d) => d.name);
    }
    // A known id with another value: the vault keeps the first.
    await store.add([entry('local.aa/000002', 'changed'), entry('local.aa/000003', 'd', ['local.aa/000002'])], 'sync');
    await store.add([]);
    r.afterAdd = (await store.all()).map((e) => [e.id, e.value]);
    await store.rename('local.', 'acc.');
    r.renamed = (await store.all()).map((e) => e.id);
    r.notices = notices;
    r.status = await vault_status(C);
  } catch (e) {
    r.error = e instanceof Error ? e.message : String(e);
  }
  return r;
}

void run().then((result) => globalThis.__VANTO__?.invoke('report', { store: result }));
