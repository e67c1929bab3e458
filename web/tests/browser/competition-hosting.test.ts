// Hosting from the competition page, in Chromium standing in for the
// program's window: a stand-in for the host's page API passes the local
// server and vault commands on to the vault driver, the panel starts the
// server and shows the join codes and a QR code that decodes to the join
// link, a second browser joins with it (and is told when an event it
// renames is gone), a snapshot is taken and restored,
// and the exported backup file is restored in a fresh profile.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import jsQR from 'jsqr';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { free_port, start_host_driver, type HostDriver } from '../../test/lan_driver';
import { find_chromium, forward_api, launch, serve_folder, type Browser, type ServedPage } from '../support/chromium';
import { find_vault_driver } from '../support/vault-driver';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 40_000 });

const DRIVER = find_vault_driver();
const C = '5f6a7b8c-9d0e-4f1a-8b2c-3d4e5f6a7b8c';
const E = '6a7b8c9d-0e1f-4a2b-9c3d-4e5f6a7b8c9d';
type Status = Record<string, unknown> & { port?: number; addresses?: unknown };

const LOCAL = [
  {
    id: C,
    name: 'Harbour Cup',
    slug: '',
    starts: '2026-06-06',
    ends: '2026-06-06',
    venue: 'Dock Hall',
    country: 'FRA',
    jurisdiction: null,
    scope: 'tournament',
    published: false,
    test: false,
    events: [{ id: E, weapon: 'foil', gender: 'men', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' }],
  },
];

describe.skipIf(DRIVER === null || !existsSync(path.join(BUILD, 'index.html')))('hosting from the competition page', () => {
  let dir: string;
  let host: HostDriver;
  let front: ServedPage;
  let lanPort = 0;
  const browsers: Browser[] = [];
  let chromium: string;
  let page: Page;
  let pump: ReturnType<typeof setInterval>;
  let backupFile: string;

  beforeAll(async () => {
    chromium = find_chromium() ?? '';
    if (chromium === '') throw new Error('chromium is not on PATH: run scripts/setup');
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-hosting-'));
    backupFile = path.join(dir, 'harbour-cup.vanto');
    host = start_host_driver(DRIVER!, path.join(dir, 'data'));
    // The page and the LAN server share one origin, as on the program's own LAN server.
    front = await serve_folder(BUILD, (req, res) => lanPort !== 0 && forward_api(`http://127.0.0.1:${lanPort}`)(req, res));
    const frontPort = Number(new URL(front.url).port);
    // The server runs on loopback: the page is told of the origin it is served from.
    const seen = (s: Status | null) => (s && s.running ? { ...s, port: frontPort, addresses: [{ kind: 'cable', network: 'lo', ip: '127.0.0.1' }] } : s);
    browsers.push(await launch(chromium));
    page = await browsers[0].context.newPage();
    page.setDefaultTimeout(10_000);
    await page.exposeFunction('vantoInvoke', async (command: string, args: Record<string, unknown> | undefined) => {
      if (command === 'local_server_start') {
        lanPort = await free_port();
        const start = args as { args: Record<string, unknown> };
        return seen(await host.call<Status>(command, { args: { ...start.args, port: lanPort } }));
      }
      if (command === 'vault_export_backup_file') host.answerDialog(backupFile);
      const answer = await host.call(command, args);
      return command.startsWith('local_server_') ? seen(answer as Status) : answer;
    });
    await page.addInitScript((local) => {
      Object.defineProperty(navigator, 'language', { get: () => 'en-GB' });
      if (localStorage.getItem('vanto-local') === null) localStorage.setItem('vanto-local', JSON.stringify(local));
      const handlers = new Map<string, Set<(p: unknown) => void>>();
      (window as unknown as { vantoEmit: (e: string, p: unknown) => void }).vantoEmit = (event, payload) => handlers.get(event)?.forEach((h) => h(payload));
      const invoke = (window as unknown as { vantoInvoke: (c: string, a?: unknown) => Promise<unknown> }).vantoInvoke;
      Object.defineProperty(window, '__VANTO__', {
        value: Object.freeze({
          invoke: (command: string, args?: Record<string, unknown>) => invoke(command, args),
          listen: async (event: string, handler: (p: unknown) => void) => {
            const set = handlers.get(event) ?? new Set();
            handlers.set(event, set);
            set.add(handler);
            return async () => void set.delete(handler);
          },
          window: { startDragging: async () => {} },
          app: { version: async () => '0.1.321' },
        }),
      });
    }, LOCAL);
    // The driver's events reach the page as the host's would.
    let sent = 0;
    pump = setInterval(() => {
      for (; sent < host.events.length; sent++) {
        const { event, payload } = host.events[sent];
        void page
          .evaluate(([e, p]) => (window as unknown as { vantoEmit: (e: string, p: unknown) => void }).vantoEmit(e as string, p), [event, payload])
          .catch(() => {});
      }
    }, 100);
  }, 60_000);

  afterAll(async () => {
    clearInterval(pump);
    for (const b of browsers) await b.close();
    await front?.close();
    await host?.call('local_server_stop').catch(() => {});
    await host?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const at = (p: string) => new URL(p, front.url).href;
  const panel = () => page.getByRole('region', { name: 'Local server' });

  it('starts the server from the page and shows the join code and a QR code of the join link', async () => {
    await page.goto(at(`/competitions/${C}#local-server`));
    await panel().getByText('Sync operator laptops, check-in desks', { exact: false }).waitFor();
    await panel().getByRole('button', { name: 'Start server' }).click();
    await panel()
      .getByText(`Running on ${new URL(front.url).origin}`)
      .waitFor();
    const status = await host.call<{ joinCodes: { organizer: string } }>('local_server_status');
    const code = status.joinCodes.organizer;
    await panel()
      .getByText(`${code.slice(0, 3)}-${code.slice(3)}`)
      .waitFor();

    const qr = panel().getByRole('img', { name: 'QR code to join the local server' });
    const pixels = await qr.evaluate(async (svg) => {
      const image = new Image();
      image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(svg))}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 416;
      const g = canvas.getContext('2d')!;
      g.drawImage(image, 0, 0, 416, 416);
      return Array.from(g.getImageData(0, 0, 416, 416).data);
    });
    const decoded = jsQR(Uint8ClampedArray.from(pixels), 416, 416);
    expect(decoded?.data).toBe(`${new URL(front.url).origin}/join?code=${encodeURIComponent(code)}`);
  });

  let phone: Page;

  it('lets a second browser join with the link, and lists it among the devices', async () => {
    browsers.push(await launch(chromium));
    phone = await browsers[1].context.newPage();
    phone.setDefaultTimeout(10_000);
    const status = await host.call<{ joinCodes: { organizer: string } }>('local_server_status');
    await phone.goto(at(`/join?code=${status.joinCodes.organizer}`));
    await phone.getByLabel("This device's name").fill('Desk laptop');
    await phone.getByRole('button', { name: 'Connect' }).click();
    await phone.waitForURL((url) => url.pathname === `/competitions/${C}`);
    await phone.getByRole('heading', { level: 1, name: 'Harbour Cup' }).waitFor();
    await panel().getByText('Connected devices (1) & options').waitFor();
  });

  it('tells a joined laptop renaming an event the server no longer has, and keeps it on the page', async () => {
    // The event goes from the server between the page's read and the rename: the post names an id it does not know.
    const gone = '7b8c9d0e-1f2a-4b3c-8d4e-5f6a7b8c9d0e';
    await phone.route(`**/api/competitions/${C}`, (route) => {
      const body = route.request().postDataBuffer();
      if (route.request().method() !== 'POST' || body === null) return route.continue();
      return route.continue({ postData: Buffer.from(body.toString('latin1').replaceAll(E, gone), 'latin1') });
    });
    const row = phone.getByRole('listitem').filter({ hasText: 'Senior Men’s Foil' });
    await row.getByText('Rename').click();
    await row.getByRole('combobox', { name: 'New category' }).fill('Cadet');
    await row.getByRole('button', { name: 'Save changes' }).click();
    await phone.getByRole('alert').filter({ hasText: 'That event is no longer in this competition.' }).waitFor();
    // Once the page has read the competition again, what was typed is still there.
    await expect.poll(() => row.getByRole('button', { name: 'Save changes' }).isEnabled()).toBe(true);
    expect(new URL(phone.url()).pathname).toBe(`/competitions/${C}`);
    expect(await row.getByRole('combobox', { name: 'New category' }).inputValue()).toBe('Cadet');
    await phone.unrouteAll();
  });

  it('saves a snapshot and restores it; the note stays on the page', async () => {
    await page.getByRole('navigation', { name: 'On this page' }).getByRole('link', { name: 'Settings' }).click();
    const backups = page.getByRole('region', { name: 'Backups & recovery' });
    await backups.getByRole('button', { name: 'Save snapshot now' }).click();
    await backups.getByText('Backup saved.').waitFor();
    // A change after the snapshot, which the restore takes back.
    const key = `event/${E}/present/f1`;
    await host.call('vault_log_append', {
      competitionId: C,
      entries: [{ id: 'late.device/000001', key, value: true, replaces: [], at: new Date().toISOString() }],
    });
    await backups.getByText(/^Point-in-time snapshots/).click();
    const manual = backups.getByRole('listitem').filter({ hasText: 'manual' }).first();
    await manual.getByRole('button', { name: 'Restore' }).click();
    await backups.getByText('A safety snapshot of the current state will be saved first.', { exact: false }).waitFor();
    await backups.getByRole('listitem').getByRole('button', { name: 'Restore' }).click();
    await backups.getByText(/^Restored to /).waitFor();
    const log = await host.call<{ id: string; key: string; value: unknown }[]>('vault_log_all', { competitionId: C });
    const undone = log.filter((e) => e.key === key).at(-1)!;
    expect(undone.value).toBeNull();
    expect(undone.id).toMatch(/-restore-[0-9a-f]{6}\//);
    // The panel was read again, not the page: the note is still there.
    await page.waitForTimeout(300);
    await backups.getByText(/^Restored to /).waitFor();
  });

  it('exports a backup file through the vault, which a fresh profile restores', async () => {
    const backups = page.getByRole('region', { name: 'Backups & recovery' });
    await backups.getByRole('button', { name: 'Export backup (.vanto)' }).click();
    await backups.getByText('Backup saved.').waitFor();
    expect(existsSync(backupFile)).toBe(true);

    // Not a LAN address: this profile opens the list in local mode and knows nothing of the competition.
    browsers.push(await launch(chromium, ['--host-resolver-rules=MAP fresh.test 127.0.0.1']));
    const fresh = await browsers[2].context.newPage();
    fresh.setDefaultTimeout(10_000);
    const plain = await serve_folder(BUILD);
    try {
      await fresh.goto(`http://fresh.test:${new URL(plain.url).port}/competitions`);
      await fresh.getByRole('button', { name: 'Restore from backup (.vanto)' }).waitFor();
      await fresh.locator('input[type=file]').setInputFiles(backupFile);
      await fresh.getByText('Harbour Cup · 1 event', { exact: false }).waitFor();
      await fresh.getByRole('button', { name: 'Restore competition' }).click();
      await fresh.waitForURL((url) => url.pathname === `/competitions/${C}`);
      await fresh.getByRole('heading', { level: 1, name: 'Harbour Cup' }).waitFor();
    } finally {
      await plain.close();
    }
  });
});
