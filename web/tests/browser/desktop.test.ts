// The built application as the desktop program shows it, in Chromium: a
// stand-in for the host's page API (__VANTO__) carries the service origin
// the program is configured with, and the maker's service answers there, on
// an origin of its own.
import { existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { start_fake_service, type FakeService } from '../../test/fake_service';
import { find_chromium, forward_api, launch, serve_folder, type Browser, type ServedPage } from '../support/chromium';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

// Neither is a LAN address: the page is the desktop's, the service the maker's.
const PAGE_HOST = 'desktop.test';
const SERVICE_HOST = 'service.test';

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('the built application in the desktop window', () => {
  let service: FakeService;
  let cors: Server;
  let front: ServedPage;
  let browser: Browser;
  let page: Page;
  let origin: string;

  beforeAll(async () => {
    const chromium = find_chromium();
    if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');
    service = await start_fake_service();
    // The real service answers the program's pages across origins; so does this one.
    const forward = forward_api(service.origin);
    cors = createServer((req, res) => {
      res.setHeader('access-control-allow-origin', '*');
      res.setHeader('access-control-allow-headers', 'authorization, content-type');
      res.setHeader('access-control-allow-methods', 'GET, POST, PATCH');
      if (req.method === 'OPTIONS') return void res.writeHead(204).end();
      if (!forward(req, res)) res.writeHead(404).end();
    });
    await new Promise<void>((resolve) => cors.listen(0, '127.0.0.1', resolve));
    const servicePort = (cors.address() as AddressInfo).port;
    front = await serve_folder(BUILD);
    origin = `http://${PAGE_HOST}:${new URL(front.url).port}`;
    browser = await launch(chromium, [`--host-resolver-rules=MAP ${PAGE_HOST} 127.0.0.1, MAP ${SERVICE_HOST} 127.0.0.1`]);
    page = await browser.context.newPage();
    page.setDefaultTimeout(8000);
    await page.addInitScript((serviceOrigin) => {
      // The host's answers a signed-out laptop that hosts nothing gives.
      const answers: Record<string, unknown> = {
        vault_config_get: { mirrorDir: null, tournamentLock: false, appVersion: '0.1.321' },
        vault_log_all: [],
        vault_list_snapshots: [],
      };
      Object.defineProperty(window, '__VANTO__', {
        value: Object.freeze({
          invoke: async (command: string) => answers[command] ?? null,
          listen: async () => async () => {},
          window: { startDragging: async () => {} },
          app: { version: async () => '0.1.321' },
          serviceOrigin,
        }),
      });
    }, `http://${SERVICE_HOST}:${servicePort}`);
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await front?.close();
    await new Promise((resolve) => cors?.close(resolve));
    await service?.close();
  });

  const nav = () => page.getByRole('navigation', { name: 'Your competitions' });

  it('opens "Connect to local server" above the shell, which is inert meanwhile', async () => {
    await page.goto(`${origin}/competitions`);
    await nav().getByRole('link', { name: 'Connect to local server' }).click();
    const dialog = page.getByRole('dialog', { name: 'Connect to local server' });
    await dialog.waitFor();
    expect(await page.locator('.shell').getAttribute('inert')).not.toBeNull();
    expect(await page.evaluate(() => document.activeElement?.getAttribute('name'))).toBe('address');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await page.waitForURL((url) => url.pathname === '/competitions');
    expect(await page.locator('.shell').getAttribute('inert')).toBeNull();
  });

  it('signs in at the service origin the program is configured with, not at its own', async () => {
    await page.goto(`${origin}/competitions`);
    await nav().getByRole('button', { name: 'Sign in to sync and publish' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sign in' });
    await dialog.getByLabel('Your email address').fill('ada@example.org');
    await dialog.getByRole('button', { name: 'Email me a code' }).click();
    const code = page.getByRole('dialog', { name: 'Check your email' }).getByLabel('The code from the email');
    // The dialog opens once the service answered, so only then has it issued the code.
    await code.waitFor();
    await code.fill(service.codes.get('ada@example.org')!);
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    const named = page.getByRole('dialog', { name: 'What’s your name?' });
    await named.getByLabel('Your name').fill('Ada Fencer');
    await named.getByRole('button', { name: 'Carry on' }).click();
    await nav().getByText('Ada Fencer').waitFor();
    expect(service.requests.slice(0, 3)).toEqual(['POST /api/sign-in', 'POST /api/sign-in/code', 'PATCH /api/me']);
  });
});
