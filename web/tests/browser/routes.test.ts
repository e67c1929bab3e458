// The built application's routes in Chromium: the "/" redirect, the uuid
// matcher and the error view. Runs when a build exists.
import { existsSync } from 'node:fs';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { find_chromium, launch, serve_folder, type Browser, type ServedPage } from '../support/chromium';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('routes of the built application', () => {
  let browser: Browser;
  let served: ServedPage;
  let page: Page;

  beforeAll(async () => {
    const chromium = find_chromium();
    if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');
    served = await serve_folder(BUILD);
    browser = await launch(chromium);
    page = await browser.context.newPage();
    // Served from loopback, the app counts as served by a LAN server: an
    // organiser's LAN session keeps it on the organiser pages.
    await page.addInitScript((competitionId) => {
      const session = { base: '', token: 't', peerId: 'p', role: 'organizer', competitionId, competitionName: '', devicePrefix: 'd', official: null };
      localStorage.setItem('vanto-lan-session', JSON.stringify(session));
    }, C);
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await served?.close();
  });

  const visit = async (p: string, headed = false) => {
    await page.goto(new URL(p, served.url).href);
    await page.waitForFunction(() => document.querySelector('main') !== null);
    // A page that loads its record first shows its heading once it has answered.
    if (headed) await page.locator('h1').first().waitFor();
    return { path: new URL(page.url()).pathname, heading: await page.locator('h1').allTextContents() };
  };

  it('sends "/" on to the competitions list', async () => {
    expect((await visit('/')).path).toBe('/competitions');
  });

  it.each([
    // No LAN server answers here: the competition and event pages say they can't reach one.
    [`/competitions/${C}`, ['vanto']],
    [`/competitions/${C}/events/${C}`, ['vanto']],
    [`/competitions/${C.toUpperCase()}`, ['404']],
    ['/competitions/not-a-uuid', ['404']],
    ['/pistes/123', ['404']],
    ['/nowhere', ['404']],
  ])('%s', async (p, heading) => {
    const seen = await visit(p, heading.length > 0);
    expect(seen.path).toBe(p);
    expect(seen.heading).toEqual(heading);
    expect(await page.locator('main').count()).toBe(1);
  });

  it('sends a LAN-served organiser page without a session to /join', async () => {
    const other = await browser.context.newPage();
    await other.addInitScript(() => localStorage.removeItem('vanto-lan-session'));
    try {
      await other.goto(new URL('/competitions', served.url).href);
      await other.waitForURL((url) => url.pathname === '/join');
      expect(await other.locator('h1').allTextContents()).toEqual(['Connect to local server']);
    } finally {
      await other.close();
    }
  });

  it('sets the language of the document from the browser', async () => {
    await visit('/competitions');
    expect(await page.evaluate(() => document.documentElement.lang)).toMatch(/^en-/);
  });
});
