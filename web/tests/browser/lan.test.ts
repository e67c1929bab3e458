// Two devices in Chromium on the program's own LAN server (the vault driver
// hosting a fixture competition on loopback): each joins with a code on the
// built application's join page, their logs converge through the server, the
// stream's "log" event forcing the other's sync, and a revoked device is sent
// back to the join page. The built application and the LAN server share one
// origin, as when the server serves the application itself.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { host_competition, start_host_driver, type HostDriver } from '../../test/lan_driver';
import { bundle_components } from '../support/svelte_bundle';
import { find_chromium, forward_api, launch, serve_folder, type Browser, type ServedPage } from '../support/chromium';
import { find_vault_driver } from '../support/vault-driver';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const DRIVER = find_vault_driver();
const C = '3a9e1c52-7d4b-4f6a-8e2c-1b0d9f8a7c6e';
const EVENT = '4b0f2d63-8e5c-4a7b-9f3d-2c1e0a9b8d7f';
const KEY = `event/${EVENT}/present/f1`;

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

describe.skipIf(DRIVER === null || !existsSync(path.join(BUILD, 'index.html')))('devices in Chromium on the program’s LAN server', () => {
  let dir: string;
  let host: HostDriver;
  let front: ServedPage;
  let code: string;
  let deskCode: string;
  let chromiumPath: string;
  let offline = false;
  const browsers: Browser[] = [];
  let a: Page;
  let b: Page;

  beforeAll(async () => {
    const chromium = find_chromium();
    if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-lan-browser-'));
    host = start_host_driver(DRIVER!, path.join(dir, 'data'));
    const events = [{ id: EVENT, weapon: 'foil', gender: 'men', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' }];
    const status = await host_competition(host, { id: C, name: 'Loopback Open', events });
    code = status.joinCodes!.organizer;
    deskCode = status.joinCodes!.desk;
    chromiumPath = chromium;
    const script = await bundle_components(fileURLToPath(new URL('lan-sync-page.ts', import.meta.url)));
    const api = forward_api(`http://127.0.0.1:${status.port}`);
    front = await serve_folder(BUILD, (req, res) => {
      if (req.url === '/lan-sync.html') {
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end('<!doctype html><meta charset="utf-8"><title>sync</title><script src="/lan-sync.js"></script>');
        return true;
      }
      if (req.url === '/lan-sync.js') {
        res.writeHead(200, { 'content-type': 'text/javascript' });
        res.end(script);
        return true;
      }
      // Off the network: the server cannot be reached.
      if (offline && (req.url?.startsWith('/api/') || req.url?.endsWith('/log'))) {
        req.socket.destroy();
        return true;
      }
      return api(req, res);
    });
    // One browser per device: each has a profile, and so a LAN session, of its own.
    for (let i = 0; i < 2; i += 1) browsers.push(await launch(chromium));
    [a, b] = await Promise.all(browsers.map((x) => x.context.newPage()));
    // Syncs come only when forced: no polling within the test.
    for (const p of [a, b]) {
      p.setDefaultTimeout(8000);
      await p.addInitScript(() => ((globalThis as T).vantoSyncMs = 600_000));
    }
  }, 60_000);

  afterAll(async () => {
    for (const x of browsers) await x.close();
    await front?.close();
    await host?.call('local_server_stop').catch(() => {});
    await host?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const at = (p: string) => new URL(p, front.url).href;
  const session_of = (p: Page) => p.evaluate(() => JSON.parse(localStorage.getItem('vanto-lan-session') ?? 'null'));

  it('joins with a typed code and with the code of a join link, refusing a wrong one', async () => {
    await a.goto(at('/join'));
    await a.getByRole('heading', { level: 1, name: 'Loopback Open' }).waitFor();
    expect(await a.getByLabel('Server address').count()).toBe(0);
    await a.getByLabel('Join code').fill('aaa999');
    await a.getByLabel("This device's name").fill('Desk A');
    await a.getByRole('button', { name: 'Connect' }).click();
    await a.getByRole('alert').filter({ hasText: 'Invalid or expired join code' }).waitFor();
    await a.getByLabel('Join code').fill(code.toLowerCase());
    expect(await a.getByLabel('Join code').inputValue()).toBe(`${code.slice(0, 3)}-${code.slice(3)}`);
    const lists = (r: { url(): string }) => new URL(r.url()).pathname === '/api/competitions';
    const listed = a.waitForResponse(lists);
    await a.getByRole('button', { name: 'Connect' }).click();
    await a.waitForURL((url) => url.pathname === `/competitions/${C}`);
    // The sidebar's list and the footer come from the server the device joined.
    const nav = a.getByRole('navigation', { name: 'Your competitions' });
    await nav.getByRole('link', { name: 'Loopback Open' }).waitFor();
    await nav.getByText('Connected to local server · Loopback Open').waitFor();
    expect(await nav.getByRole('link', { name: 'Loopback Open' }).getAttribute('aria-current')).toBe('page');
    // The shell asks for its lists once, not again each time they arrive.
    await listed;
    const again = a.waitForRequest(lists, { timeout: 400 });
    await expect(again).rejects.toThrow(/Timeout/);

    await b.goto(at(`/join?code=${code}`));
    await b.getByRole('heading', { level: 1, name: 'Loopback Open' }).waitFor();
    await b.getByLabel("This device's name").fill('Desk B');
    await b.getByRole('button', { name: 'Connect' }).click();
    await b.waitForURL((url) => url.pathname === `/competitions/${C}`);

    const [one, two] = [await session_of(a), await session_of(b)];
    expect(one).toMatchObject({ base: '', role: 'organizer', competitionId: C, competitionName: 'Loopback Open' });
    expect(two).toMatchObject({ base: '', role: 'organizer', competitionId: C });
    expect(two.token).not.toBe(one.token);
    expect(two.devicePrefix).not.toBe(one.devicePrefix);
  });

  it('converges the two logs through the server, each write forcing the other’s sync over the stream', async () => {
    for (const p of [a, b]) {
      await p.goto(at('/lan-sync.html'));
      await p.waitForFunction(() => (globalThis as T).vantoSync.ready());
    }
    const forced = () => b.evaluate(() => (globalThis as T).vantoSync.forced() as number);
    const before = await forced();
    await a.evaluate((key) => (globalThis as T).vantoSync.write(key, true), KEY);
    await b.waitForFunction((key) => (globalThis as T).vantoSync.values(key)[0] === true, KEY);
    expect(await forced()).toBeGreaterThan(before);

    await b.evaluate((key) => (globalThis as T).vantoSync.write(key, false), KEY);
    await a.waitForFunction((key) => (globalThis as T).vantoSync.values(key)[0] === false, KEY);
    for (const p of [a, b]) {
      expect(await p.evaluate((key) => (globalThis as T).vantoSync.values(key), KEY)).toEqual([false]);
      expect(await p.evaluate(() => (globalThis as T).vantoSync.waiting())).toBe(0);
      expect(await p.evaluate(() => (globalThis as T).vantoSync.errors)).toEqual([]);
    }
  });

  it('keeps writes made while the server cannot be reached, across a reload, and sends them when it is back', async () => {
    offline = true;
    expect(await a.evaluate((key) => (globalThis as T).vantoSync.write(key, 'offline'), KEY)).toBe(false);
    expect(await a.evaluate(() => (globalThis as T).vantoSync.waiting())).toBe(1);

    await a.reload();
    await a.waitForFunction(() => (globalThis as T).vantoSync.ready());
    expect(await a.evaluate((key) => (globalThis as T).vantoSync.values(key), KEY)).toEqual(['offline']);
    expect(await a.evaluate(() => (globalThis as T).vantoSync.waiting())).toBeGreaterThan(0);

    offline = false;
    expect(await a.evaluate(() => (globalThis as T).vantoSync.sync())).toBe(true);
    expect(await a.evaluate(() => (globalThis as T).vantoSync.waiting())).toBe(0);
    await b.waitForFunction((key) => (globalThis as T).vantoSync.values(key)[0] === 'offline', KEY);
  });

  it('sends a revoked device back to the join page without its session; the other stays joined', async () => {
    const { peerId } = await session_of(b);
    await host.call('local_server_revoke_session', { peerId });
    await b.waitForURL((url) => url.pathname === '/join');
    await b.getByRole('heading', { level: 1, name: 'Loopback Open' }).waitFor();
    expect(await session_of(b)).toBeNull();
    expect(await b.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('vanto-api:lan:')))).toEqual([]);

    await a.evaluate((key) => (globalThis as T).vantoSync.write(key, 'again'), KEY);
    expect(await a.evaluate(() => (globalThis as T).vantoSync.waiting())).toBe(0);
    expect(await session_of(a)).not.toBeNull();
  });

  it('takes a desk’s check-in through the desk’s own route, and after a reload sends it no more', async () => {
    browsers.push(await launch(chromiumPath));
    const c = await browsers.at(-1)!.context.newPage();
    c.setDefaultTimeout(8000);
    await c.addInitScript(() => ((globalThis as T).vantoSyncMs = 600_000));
    await c.goto(at('/join'));
    await c.getByLabel('Join code').fill(deskCode);
    await c.getByLabel("This device's name").fill('Check-in');
    await c.getByRole('button', { name: 'Connect' }).click();
    await c.waitForURL((url) => url.pathname === `/referee/${C}`);
    expect(await session_of(c)).toMatchObject({ role: 'desk' });

    await c.goto(at('/lan-sync.html'));
    await c.waitForFunction(() => (globalThis as T).vantoSync.ready());
    const checkIn = `event/${EVENT}/present/d1`;
    const posted = c.waitForRequest((r) => new URL(r.url()).pathname === `/referee/${C}/log` && (r.postData() ?? '').includes(checkIn));
    expect(await c.evaluate((key) => (globalThis as T).vantoSync.write(key, true), checkIn)).toBe(true);
    await posted;
    const stored = await host.call<{ key: string }[]>('vault_log_all', { competitionId: C });
    expect(stored.map((e) => e.key)).toContain(checkIn);

    await c.reload();
    await c.waitForFunction(() => (globalThis as T).vantoSync.ready());
    expect(await c.evaluate(() => (globalThis as T).vantoSync.waiting())).toBe(0);
    const next = c.waitForRequest((r) => new URL(r.url()).pathname === `/referee/${C}/log`);
    await c.evaluate(() => (globalThis as T).vantoSync.sync());
    expect(JSON.parse((await next).postData()!).entries).toEqual([]);
  });
});
