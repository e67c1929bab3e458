// Puts a competition's log into the page's IndexedDB, as the application
// keeps it in a browser, before the application opens it.
import type { Page } from 'playwright-core';

/** Stores the entries in the competition's database; the page must be on the application's origin. */
export async function seed_log(page: Page, competitionId: string, entries: readonly unknown[]): Promise<void> {
  await page.evaluate(
    ([name, list]) =>
      new Promise<void>((resolve, reject) => {
        const open = indexedDB.open(name, 2);
        open.onupgradeneeded = () => {
          open.result.createObjectStore('entries', { keyPath: 'id' });
          open.result.createObjectStore('state');
        };
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('entries', 'readwrite');
          for (const entry of JSON.parse(list) as unknown[]) tx.objectStore('entries').put(entry);
          tx.oncomplete = () => (open.result.close(), resolve());
          tx.onerror = () => reject(tx.error);
        };
      }),
    [`competition-${competitionId}`, JSON.stringify(entries)] as const,
  );
}
