// The IndexedDB entry store and its move into the vault, in a real browser.
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it, vi } from 'vitest';

import { bundle } from '../support/chromium';
import { use_served_page } from '../support/chromium_page';

vi.setConfig({ testTimeout: 30_000 });

const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
let page: Page;
use_served_page(
  () => bundle(fileURLToPath(new URL('idb-page.ts', import.meta.url))),
  (p) => (page = p),
);

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

describe('IndexedDB store', () => {
  it('keeps the first entry of an id, tells of each add and reads back after a reload', async () => {
    const result = await page.evaluate(async (c) => {
      const v = (globalThis as T).vantoTest;
      const e = (id: string, value: unknown, replaces: string[] = []) => ({ id, key: 'event/e/format', value, replaces, at: 't' });
      const store = await v.open_entry_store(`competition-${c}`);
      await store.add([e('local.a/000002', 'first'), e('local.a/000001', 'x')]);
      await store.add([e('local.a/000002', 'second'), e('b.c/000001', 'y', ['local.a/000002'])], 'sync');
      await store.add([]);
      return { all: await store.all(), notices: v.notices.length };
    }, C);
    expect(result.all.map((x: T) => [x.id, x.value])).toEqual([
      ['b.c/000001', 'y'],
      ['local.a/000001', 'x'],
      ['local.a/000002', 'first'],
    ]);
    expect(result.notices).toBe(2);

    await page.reload();
    const again = await page.evaluate(async (c) => {
      const store = await (globalThis as T).vantoTest.open_entry_store(`competition-${c}`);
      return (await store.all()).map((x: T) => x.id);
    }, C);
    expect(again).toEqual(['b.c/000001', 'local.a/000001', 'local.a/000002']);
  });

  it('renames a device prefix in ids and replaces, leaving other ids alone', async () => {
    const all = await page.evaluate(async (c) => {
      const store = await (globalThis as T).vantoTest.open_entry_store(`competition-${c}`);
      await store.rename('local.', 'acc.');
      return store.all();
    }, C);
    expect(all.map((x: T) => [x.id, x.replaces])).toEqual([
      ['acc.a/000001', []],
      ['acc.a/000002', []],
      ['b.c/000001', ['acc.a/000002']],
    ]);
  });
});

describe('migration into the vault', () => {
  // A fresh page: no store of the tests above holds a connection.
  beforeAll(() => page.reload());

  it('moves the entries once, deletes the database and reads the vault afterwards', async () => {
    const result = await page.evaluate(async (c) => {
      const v = (globalThis as T).vantoTest;
      const vault = v.fake_vault();
      v.set_bridge(vault.bridge);
      const first = await v.open_entry_store(`competition-${c}`);
      const afterFirst = await v.database_names();
      const all = await first.all();
      const second = await v.open_entry_store(`competition-${c}`);
      await second.all();
      v.set_bridge(undefined);
      return { calls: vault.calls, ids: all.map((x: T) => x.id), afterFirst };
    }, C);
    expect(result.ids).toEqual(['acc.a/000001', 'acc.a/000002', 'b.c/000001']);
    expect(result.afterFirst).not.toContain(`competition-${C}`);
    // The first store's prefetch is dropped after the move; the second store serves its own.
    expect(result.calls).toEqual(['vault_log_all', 'vault_log_append', 'vault_log_all', 'vault_log_all']);
  });

  it('tries again after a deletion blocked by another connection', async () => {
    const other = '11111111-2222-4333-8444-555555555555';
    const result = await page.evaluate(async (c) => {
      const v = (globalThis as T).vantoTest;
      // A database as an older page left it (and closed).
      await new Promise<void>((resolve) => {
        const r = indexedDB.open(`competition-${c}`, 1);
        r.onupgradeneeded = () => r.result.createObjectStore('entries', { keyPath: 'id' });
        r.onsuccess = () => {
          const tx = r.result.transaction('entries', 'readwrite');
          tx.objectStore('entries').add({ id: 'local.z/000001', key: 'event/e/format', value: 1, replaces: [], at: 't' });
          tx.oncomplete = () => {
            r.result.close();
            resolve();
          };
        };
      });
      // Another tab's open connection blocks the deletion.
      const holder: IDBDatabase = await new Promise((resolve) => {
        const r = indexedDB.open(`competition-${c}`, 1);
        r.onsuccess = () => resolve(r.result);
      });
      const vault = v.fake_vault();
      v.set_bridge(vault.bridge);
      const moved = await v.migrate_to_vault(c);
      // While the deletion waits, opening the store must not wait behind it.
      const whileBlocked = await Promise.race([
        v.open_entry_store(`competition-${c}`).then(() => 'opened'),
        new Promise((resolve) => setTimeout(() => resolve('hung'), 2000)),
      ]);
      holder.close();
      await new Promise((resolve) => setTimeout(resolve, 200));
      const names = await v.database_names();
      const afterwards = await v.migrate_to_vault(c);
      v.set_bridge(undefined);
      return { moved, whileBlocked, afterwards, log: vault.log.length, names };
    }, other);
    expect(result.moved).toBe(1);
    expect(result.whileBlocked).toBe('opened');
    expect(result.log).toBe(1);
    expect(result.names).not.toContain(`competition-${other}`);
    expect(result.afterwards).toBe(0);
  });
});
