// The organiser's shell and the competitions views in Chromium, signed out
// (the page's local mode) and as a LAN client.
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, describe, expect, it, vi } from 'vitest';

import { build_archive } from '../../src/lib/log/backup';
import { use_served_page } from '../support/chromium_page';
import { bundle_components } from '../support/svelte_bundle';

vi.setConfig({ testTimeout: 30_000 });

let page: Page;
use_served_page(
  () => bundle_components(fileURLToPath(new URL('components/page.ts', import.meta.url))),
  (p) => (page = p),
);

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const show = (props: Record<string, unknown> = {}) => page.evaluate((p) => (globalThis as T).vantoTest.show('shell', p), props);

describe('signed out', () => {
  it('shows the empty list, sets up a competition on this device and lists it in the page and the sidebar', async () => {
    await page.evaluate(() => localStorage.clear());
    await show();
    const nav = page.getByRole('navigation', { name: 'Your competitions' });
    await page.getByText('You haven’t set up a competition yet.').waitFor();
    expect(await nav.getByText('On this device only').count()).toBe(1);
    expect(await nav.getByRole('button', { name: 'Sign in to sync and publish' }).count()).toBe(1);
    expect(await nav.getByRole('link', { name: 'Your competitions' }).getAttribute('aria-current')).toBe('page');

    await show({ start: '/competitions/new' });
    await page.getByRole('heading', { name: 'Set up a competition' }).waitFor();
    const starts = await page.getByLabel('First day').inputValue();
    expect(new Date(`${starts}T12:00:00Z`).getUTCDay()).toBe(6);
    await page.getByLabel('Competition name').fill('Hall Open');
    await page.getByRole('combobox', { name: 'Location' }).fill('Drill Hall');
    await page.getByLabel('How many days').fill('2');
    await page.getByRole('button', { name: 'Create competition' }).click();
    await page.getByText(/^\/competitions\/[0-9a-f-]{36}$/).waitFor();
    const id = (await page.locator('#page').textContent())!.split('/').at(-1)!;
    await page.getByRole('navigation').getByRole('link', { name: 'Hall Open' }).waitFor();

    await show();
    const panel = page.getByRole('list', { name: 'Your competitions' }).getByRole('listitem');
    await panel.getByRole('heading', { name: 'Hall Open', level: 2 }).waitFor();
    expect(await panel.getByRole('link', { name: 'Hall Open' }).getAttribute('href')).toBe(`/competitions/${id}`);
    expect(await panel.textContent()).toContain('Drill Hall');
    expect(await panel.textContent()).toContain('Not published');
  });

  it('opens the sign-in dialog with the shell inert, and Escape gives the focus back', async () => {
    await show();
    const button = page.getByRole('navigation').getByRole('button', { name: 'Sign in to sync and publish' });
    await button.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Sign in' });
    await dialog.waitFor();
    expect(await page.locator('.shell').getAttribute('inert')).not.toBeNull();
    expect(await dialog.getByLabel('Your email address').getAttribute('type')).toBe('email');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Sign in to sync and publish');
  });

  it('skips to the page from the keyboard, and a dialog starts in its first field', async () => {
    await show();
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Skip to main content');
    await page.keyboard.press('Enter');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('main');
    await page.getByRole('navigation').getByRole('button', { name: 'Sign in to sync and publish' }).click();
    await page.getByRole('dialog', { name: 'Sign in' }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('sign-in-email');
    await page.keyboard.press('Escape');
  });

  it('prints on Ctrl+P, and leaves Ctrl+Shift+P to the browser', async () => {
    await show();
    await page.evaluate(() => {
      (globalThis as T).printed = 0;
      window.print = () => void ((globalThis as T).printed += 1);
    });
    await page.keyboard.press('Control+Shift+P');
    expect(await page.evaluate(() => (globalThis as T).printed)).toBe(0);
    await page.keyboard.press('Control+p');
    expect(await page.evaluate(() => (globalThis as T).printed)).toBe(1);
  });

  it('refuses a name over its limit with its message, keeping it as typed, and wraps a long one in the list', async () => {
    await page.evaluate(() => localStorage.clear());
    await show({ start: '/competitions/new' });
    const long = 'N'.repeat(101);
    await page.getByLabel('Competition name').fill(long);
    await page.getByRole('button', { name: 'Create competition' }).click();
    await page.getByRole('alert').filter({ hasText: 'Give the competition a name, up to 100 letters.' }).waitFor();
    expect(await page.getByLabel('Competition name').inputValue()).toBe(long);

    const name = 'W'.repeat(200);
    await page.evaluate(
      (n) =>
        localStorage.setItem(
          'vanto-local',
          JSON.stringify([{ id: '5a0c1e2d-3f4a-4b5c-8d6e-7f8091a2b3c4', name: n, starts: '2026-05-02', ends: '2026-05-02' }]),
        ),
      name,
    );
    await show();
    await page.getByRole('heading', { name, level: 2 }).waitFor();
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    await page.evaluate(() => localStorage.clear());
  });

  it('says so when what answers the sign-in is not the service', async () => {
    // The origin serves its pages, and no service: every path answers 200 with HTML.
    await show();
    await page.getByRole('navigation').getByRole('button', { name: 'Sign in to sync and publish' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sign in' });
    await dialog.getByLabel('Your email address').fill('a@example.org');
    await dialog.getByRole('button', { name: 'Email me a code' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'vanto sent an answer this app can’t read. Try again in a moment.' }).waitFor();
    expect(await dialog.getByLabel('Your email address').getAttribute('aria-invalid')).toBe('true');
    expect(await page.getByRole('dialog', { name: 'Check your email' }).count()).toBe(0);
    await page.keyboard.press('Escape');
  });

  it('keeps a restore failure as text and leaves the list as it was', async () => {
    await show();
    await page.locator('input[type=file]').setInputFiles({ name: 'x.vanto', mimeType: 'application/json', buffer: Buffer.from('{"format":"nope"}') });
    await page.getByRole('alert').waitFor();
    expect(await page.getByRole('button', { name: 'Restore competition' }).count()).toBe(0);
  });
});

describe('restore from a backup file', () => {
  it('previews the archive, restores it into this browser, lists it and opens it; the same file can be chosen again', async () => {
    await page.evaluate(() => localStorage.clear());
    const R = '7c1f7a10-2b3c-4d5e-8f90-a1b2c3d4e5f6';
    const archive = build_archive({
      competitionId: R,
      createdAt: '2026-05-02T09:05:00Z',
      meta: {
        competition: { id: R, name: 'Spring Cup', starts: '2026-05-02', ends: '2026-05-02', venue: '' },
        events: [{ id: 'e1', weapon: 'foil', gender: 'women', category: 'Senior' }],
      },
      entries: [{ id: 'local.a/000001', key: 'event/e1/format', value: 'standard', replaces: [], at: '2026-05-02T09:00:00Z' }],
    });
    const file = { name: 'spring.vanto', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(archive)) };
    await show();
    await page.locator('input[type=file]').setInputFiles(file);
    const preview = page.getByRole('region', { name: 'Restore from backup (.vanto)' });
    await preview.getByRole('button', { name: 'Restore competition' }).waitFor({ timeout: 5000 });
    expect(await preview.textContent()).toMatch(/Spring Cup · 1 event · 1 entry \(saved 2 May 2026, \d\d:05\)/);
    await preview.getByRole('button', { name: 'Cancel' }).click();
    await page.locator('input[type=file]').setInputFiles(file);
    await preview.getByRole('button', { name: 'Restore competition' }).click();
    await page.locator('#page').or(page.getByRole('alert')).first().waitFor({ timeout: 5000 });
    expect(await page.getByRole('alert').allTextContents()).toEqual([]);
    expect(await page.locator('#page').textContent()).toBe(`/competitions/${R}`);
    await page.getByRole('navigation').getByRole('link', { name: 'Spring Cup' }).waitFor({ timeout: 5000 });
  });
});

describe('signed in', () => {
  const signIn = () =>
    page.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('vanto-token', 'tok');
      localStorage.setItem('vanto-account', JSON.stringify({ id: 'acct1', name: 'Ann' }));
    });
  afterAll(() => page.unrouteAll());

  it('shows the unreachable notice for a list it cannot fetch, and try again fetches again', async () => {
    await signIn();
    let up = false;
    await page.route('**/api/competitions', (route) =>
      up
        ? route.fulfill({
            json: { competitions: [{ id: '5a0c1e2d-3f4a-4b5c-8d6e-7f8091a2b3c4', name: 'Back Open', starts: '2026-05-02', ends: '2026-05-02' }] },
          })
        : route.fulfill({ status: 503, body: '' }),
    );
    await show();
    await page.getByRole('alert').filter({ hasText: 'vanto can’t be reached, and this page hasn’t been opened on this computer before.' }).waitFor();
    up = true;
    await page.getByRole('button', { name: 'try again' }).click();
    await page.getByRole('heading', { name: 'Back Open', level: 2 }).waitFor();
    await page.unroute('**/api/competitions');
  });

  it('shows why a competition could not be set up when no service answers', async () => {
    await signIn();
    await show({ start: '/competitions/new' });
    await page.getByLabel('Competition name').fill('Hall Open');
    await page.getByRole('button', { name: 'Create competition' }).click();
    await page.getByRole('alert').filter({ hasText: 'vanto sent an answer this app can’t read. Try again in a moment.' }).waitFor();
    expect(await page.getByLabel('Competition name').inputValue()).toBe('Hall Open');
    await page.evaluate(() => localStorage.clear());
  });
});

describe('as a LAN client', () => {
  it('says which server it is connected to and offers Disconnect, on a LAN page no way to a sign-in that cannot work', async () => {
    await page.evaluate(() =>
      localStorage.setItem(
        'vanto-lan-session',
        JSON.stringify({
          base: 'http://127.0.0.1:9',
          token: 't',
          role: 'organizer',
          competitionId: '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b',
          devicePrefix: 'org-1',
        }),
      ),
    );
    await show({ lanServed: true });
    const nav = page.getByRole('navigation', { name: 'Your competitions' });
    await nav.getByText('Connected to local server · LAN').waitFor();
    await nav.getByRole('button', { name: 'Disconnect' }).click();
    await nav.getByText('On this device only').waitFor();
    // There is no sign-in page, and a LAN server's page cannot reach the service.
    expect(await nav.getByText('Sign in to sync and publish').count()).toBe(0);
    expect(await page.locator('a[href^="/sign-in"]').count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('vanto-lan-session'))).toBeNull();
  });
});

describe('on the desktop', () => {
  const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
  afterAll(() => page.evaluate(() => (globalThis as T).vantoTest.desktop(null)));

  it('draws the status bar from the host answers and works App settings from Ctrl+,', async () => {
    await page.evaluate(() => localStorage.clear());
    await page.evaluate((c) => {
      (globalThis as T).vantoTest.desktop({
        vault_config_get: {
          mirrorDir: '/media/usb',
          mirror: { ok: false, error: 'Backup folder or USB drive is not connected' },
          tournamentLock: true,
          appVersion: '1.2.3',
        },
        desktop_pending_update: '1.3.0',
        local_server_status: {
          running: true,
          competitionId: c,
          port: 50180,
          addresses: [{ kind: 'wifi', network: 'w', ip: '192.168.1.5' }],
          sessions: [{ isHost: true }, { revoked: true }, {}],
        },
        cyrano_status: { listening: false, port: 50100 },
        vault_status: null,
        desktop_set_window_title: null,
        desktop_check_for_update: { available: false },
        vault_export_diagnostics: { saved: true, path: '/tmp/d.zip' },
        vault_set_tournament_lock: null,
        vault_cache_read: null,
        vault_cache_write: null,
      });
    }, C);
    await show();
    const bar = page.getByRole('contentinfo', { name: 'Tournament status' });
    await bar.getByText('Update 1.3.0 ready').waitFor();
    expect(await bar.getByRole('button', { name: 'Backup mirror disconnected' }).count()).toBe(1);
    expect(await bar.getByRole('button', { name: 'Tournament lock on' }).count()).toBe(1);
    expect(await bar.getByRole('link', { name: 'Local server · 1 connected' }).getAttribute('href')).toBe(`/competitions/${C}#local-server`);
    expect(await bar.getByRole('button', { name: 'On this device only' }).count()).toBe(1);
    expect(await page.getByRole('link', { name: 'Skip to main content' }).getAttribute('href')).toBe('#main');
    const titles = await page.evaluate(() => (globalThis as T).vantoTest.calls.filter((c: [string, unknown]) => c[0] === 'desktop_set_window_title'));
    expect(titles.at(-1)).toEqual(['desktop_set_window_title', { title: 'vanto' }]);

    await page.keyboard.press('Control+,');
    const dialog = page.getByRole('dialog', { name: 'App settings' });
    await dialog.getByText('vanto 1.2.3').waitFor();
    await dialog.getByText('Wi-Fi only (192.168.1.5) - Ethernet recommended').waitFor();
    expect(await dialog.getByText('Running (1 device)').count()).toBe(1);
    expect(await dialog.getByText('Version 1.3.0 is available.').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Check for updates' }).click();
    await dialog.getByText('You are on the latest version.').waitFor();
    await dialog.getByRole('button', { name: 'Export diagnostics' }).click();
    await dialog.getByRole('status').filter({ hasText: 'Diagnostics saved.' }).waitFor();
    await dialog.getByRole('checkbox', { name: 'Pause automatic updates (Tournament Lock)' }).click();
    const lock = await page.evaluate(() => (globalThis as T).vantoTest.calls.find((c: [string, unknown]) => c[0] === 'vault_set_tournament_lock'));
    expect(lock).toEqual(['vault_set_tournament_lock', { locked: false }]);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('follows the uplink in the status bar, syncing during its first cycle, and refreshes the readiness rows', async () => {
    await page.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('vanto-token', 'tok');
      localStorage.setItem('vanto-account', JSON.stringify({ id: 'acct1', name: 'Ann' }));
    });
    await page.evaluate((c) => {
      const g = globalThis as T;
      g.listening = false;
      g.sessions = [{ isHost: true }];
      g.vantoTest.desktop({
        vault_config_get: { mirrorDir: null, tournamentLock: false, appVersion: '1.2.3' },
        desktop_pending_update: null,
        local_server_status: () => ({ running: true, competitionId: c, port: 50180, hostToken: 'h', hostDevicePrefix: 'host-ab', sessions: g.sessions }),
        cyrano_status: () => ({ listening: g.listening, port: 50100 }),
        vault_status: null,
        desktop_set_window_title: null,
        desktop_check_for_update: null,
        vault_cache_read: null,
        vault_cache_write: null,
      });
    }, C);
    await show();
    const bar = page.getByRole('contentinfo', { name: 'Tournament status' });
    const uplink = (state: Record<string, unknown>) => page.evaluate((s) => (globalThis as T).vantoTest.ctx.setUplink(s), state);
    await bar.getByText('Local server · 0 connected').waitFor();
    await uplink({ status: 'idle', syncing: true, pending: 0, lastSyncedAt: null });
    await bar.getByText('Syncing with vanto…').waitFor();
    await uplink({ status: 'offline', syncing: false, pending: 1, lastSyncedAt: null });
    await bar.getByText('Venue offline · 1 change waiting for vanto').waitFor();
    await uplink({ status: 'auth_expired', syncing: false, pending: 1, lastSyncedAt: null });
    await bar.getByRole('button', { name: /^Session expired/ }).click();
    await page.getByRole('dialog', { name: 'Sign in' }).waitFor();
    await page.keyboard.press('Escape');

    await page.keyboard.press('Control+,');
    const dialog = page.getByRole('dialog', { name: 'App settings' });
    await dialog.getByText('Running (0 devices)').waitFor();
    expect(await dialog.getByText('Machines offline').count()).toBe(1);
    await page.evaluate(() => {
      const g = globalThis as T;
      g.listening = true;
      g.sessions = [{ isHost: true }, {}, {}];
      g.vantoTest.emit('network-changed', null);
      g.vantoTest.emit('local-server-changed', 'session');
    });
    await dialog.getByText('Listening').waitFor();
    await dialog.getByText('Running (2 devices)').waitFor();
    await page.keyboard.press('Escape');
  });
});
