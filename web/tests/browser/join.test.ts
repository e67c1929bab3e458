// The join page of the built application in Chromium, served the way a LAN
// server serves it (same origin, loopback), with the join answered here.
import { existsSync } from 'node:fs';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { find_chromium, launch, serve_folder, type Browser, type ServedPage } from '../support/chromium';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('the join page served by a LAN server', () => {
  let browser: Browser;
  let served: ServedPage;
  let page: Page;
  const joins: unknown[] = [];

  beforeAll(async () => {
    const chromium = find_chromium();
    if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');
    served = await serve_folder(BUILD, (req, res) => {
      const send = (status: number, body: unknown) => {
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(JSON.stringify(body));
      };
      if (req.url === '/api/lan/info') {
        send(200, { competitionId: C, competitionName: 'Hall Open', metaVersion: 1, displayPublic: false, hostVersion: '1' });
        return true;
      }
      if (req.url === '/api/lan/join' && req.method === 'POST') {
        let text = '';
        req.on('data', (chunk: Buffer) => (text += chunk.toString()));
        req.on('end', () => {
          const body = JSON.parse(text) as { code: string; label: string };
          joins.push(body);
          if (body.code.replace(/[^A-Za-z0-9]/g, '').toUpperCase() !== 'K7M4NP') return send(401, { problem: 'Invalid or expired join code' });
          send(200, { token: 'tok', peerId: 'p1', role: 'organizer', competitionId: C, competitionName: 'Hall Open', devicePrefix: 'org-1', official: null });
        });
        return true;
      }
      return false;
    });
    browser = await launch(chromium);
    page = await browser.context.newPage();
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await served?.close();
  });

  it('shows the competition, takes the code from the link, and sends an organiser to the competition', async () => {
    await page.goto(new URL('/join?code=k7m4np&host=evil.example.com', served.url).href);
    await page.locator('h1', { hasText: 'Hall Open' }).waitFor();
    expect(await page.locator('input[name="address"]').count()).toBe(0);
    expect(await page.locator('input[name="code"]').inputValue()).toBe('K7M-4NP');

    await page.locator('input[name="code"]').fill('zzz999');
    await page.getByRole('button', { name: 'Connect' }).click();
    await page.getByRole('alert').filter({ hasText: 'Invalid or expired join code' }).waitFor();

    await page.locator('input[name="code"]').fill('k7m4np');
    await page.locator('input[name="label"]').fill('Desk laptop');
    await page.getByRole('button', { name: 'Connect' }).click();
    await page.waitForURL((url) => url.pathname === `/competitions/${C}`);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vanto-lan-session') ?? 'null'));
    expect(stored).toMatchObject({ base: '', token: 'tok', role: 'organizer', competitionId: C });
    expect(joins.at(-1)).toEqual({ code: 'K7M-4NP', label: 'Desk laptop' });
  });
});
