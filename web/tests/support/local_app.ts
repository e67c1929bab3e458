// The built application in Chromium as the maker's website serves it: on a
// host name that is not a LAN address, so the page runs in local mode until
// someone signs in, with the laptop's own competitions seeded beforehand.
import type { IncomingMessage, ServerResponse } from 'node:http';

import type { Page } from 'playwright-core';

import { find_chromium, launch, serve_folder, type Browser } from './chromium';
import { BUILD } from './web_build';

const HOST = 'vanto.test';

export interface Website {
  /** Where the application answers, e.g. `http://vanto.test:40123`. */
  origin: string;
  page: Page;
  close(): Promise<void>;
}

/**
 * Serves the build (`api` answering first, as serve_folder's) and opens one
 * tab of a fresh Chromium that maps the host name to loopback and counts the
 * plain-HTTP origin as secure, as the website's HTTPS one is.
 */
export async function open_website(api?: (req: IncomingMessage, res: ServerResponse) => boolean): Promise<Website> {
  const chromium = find_chromium();
  if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');
  const front = await serve_folder(BUILD, api);
  const origin = `http://${HOST}:${new URL(front.url).port}`;
  let browser: Browser | undefined;
  try {
    browser = await launch(chromium, [`--host-resolver-rules=MAP ${HOST} 127.0.0.1`, `--unsafely-treat-insecure-origin-as-secure=${origin}`]);
    const opened = browser;
    const page = await opened.context.newPage();
    page.setDefaultTimeout(8000);
    return {
      origin,
      page,
      async close() {
        await opened.close();
        await front.close();
      },
    };
  } catch (e) {
    // The caller gets nothing to close: close what is open.
    await browser?.close();
    await front.close();
    throw e;
  }
}

/** A competition of this laptop's own as local mode stores it: a tournament, unpublished; `fields` give the rest. */
export function local_competition(fields: { id: string; events: object[]; venue?: string; country?: string }) {
  return {
    ...{ id: fields.id, name: 'Harbour Cup', slug: '', starts: '2026-06-06', ends: '2026-06-06', venue: fields.venue ?? '', country: fields.country ?? 'FRA' },
    ...{ jurisdiction: null, scope: 'tournament', published: false, test: false, events: fields.events },
  };
}

/** Before the page's first script, stores these competitions unless it already keeps some (a reload keeps what the tests did). */
export async function keep_local_competitions(page: Page, competitions: object[]): Promise<void> {
  await page.addInitScript((list) => {
    if (localStorage.getItem('vanto-local') !== null) return;
    localStorage.setItem('vanto-local', list);
  }, JSON.stringify(competitions));
}

/** How many entries of the competition's log this browser keeps. */
export function stored_entry_count(page: Page, competitionId: string): Promise<number> {
  return page.evaluate(
    (name) =>
      new Promise<number>((resolve, reject) => {
        const open = indexedDB.open(name);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          if (!open.result.objectStoreNames.contains('entries')) return (open.result.close(), resolve(0));
          const all = open.result.transaction('entries').objectStore('entries').count();
          all.onsuccess = () => (open.result.close(), resolve(all.result));
        };
      }),
    `competition-${competitionId}`,
  );
}
