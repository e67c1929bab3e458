// The built machines page in Chromium, in the desktop window with a stand-in
// for the host's page API whose link events the test scripts, and in a
// plain browser on a phone.
import { existsSync } from 'node:fs';
import path from 'node:path';

import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { axe_violations } from '../support/axe';
import { find_chromium, serve_folder, type ServedPage } from '../support/chromium';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const C = '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
type Call = { command: string; args: unknown };

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('the machines page', () => {
  let front: ServedPage;
  let browser: Browser;
  let desktop: BrowserContext;
  let page: Page;

  beforeAll(async () => {
    const executable = find_chromium();
    if (executable === null) throw new Error('chromium is not on PATH: run scripts/setup');
    front = await serve_folder(BUILD);
    browser = await chromium.launch({
      executablePath: executable,
      headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--host-resolver-rules=MAP desktop.test 127.0.0.1'],
    });
    desktop = await browser.newContext({ viewport: { width: 1920, height: 1080 }, locale: 'en-GB' });
    page = await desktop.newPage();
    page.setDefaultTimeout(8000);
    await desktop.addInitScript(() => {
      const w = window as unknown as Record<string, unknown>;
      const handlers: Record<string, ((payload: unknown) => void)[]> = {};
      const addresses = [{ kind: 'cable', network: 'eth0', ip: '192.168.1.5' }];
      const state = {
        cyrano: { port: 50100, listening: true, problem: null, sendProblem: null, addresses, packetsReceived: 0, knownPistes: 0, lastError: null },
        brq2: {
          mode: 'broker',
          state: 'disconnected',
          host: 'vanto-broker.local',
          port: 1883,
          addresses,
          clientCount: 0,
          clients: [],
          problem: null,
        } as Record<string, unknown>,
      };
      const calls: { command: string; args: unknown }[] = [];
      const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
        vault_config_get: () => ({ mirrorDir: null, tournamentLock: false, appVersion: '0.1.321' }),
        vault_log_all: () => [],
        vault_list_snapshots: () => [],
        cyrano_status: () => state.cyrano,
        cyrano_stop: () => (state.cyrano = { ...state.cyrano, listening: false }),
        cyrano_start: (a) => (state.cyrano = { ...state.cyrano, listening: true, port: (a.port as number) ?? 50100 }),
        brq2_status: () => state.brq2,
        brq2_host: (a) => (state.brq2 = { ...state.brq2, state: 'listening', port: a.port, mdnsHost: 'hall.local' }),
        brq2_disconnect: () => (state.brq2 = { ...state.brq2, state: 'disconnected', mdnsHost: null }),
        brq2_replay_retained: () => [],
      };
      w.vantoFake = { calls, emit: (event: string, payload: unknown) => (handlers[event] ?? []).forEach((h) => h(payload)) };
      Object.defineProperty(window, '__VANTO__', {
        value: Object.freeze({
          invoke: async (command: string, args?: Record<string, unknown>) => {
            calls.push({ command, args });
            return answers[command]?.(args ?? {}) ?? null;
          },
          listen: async (event: string, handler: (payload: unknown) => void) => {
            (handlers[event] ??= []).push(handler);
            return async () => void (handlers[event] = handlers[event].filter((h) => h !== handler));
          },
          window: { startDragging: async () => {} },
          app: { version: async () => '0.1.321' },
        }),
      });
    });
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await front?.close();
  });

  const emit = (event: string, payload: unknown) =>
    page.evaluate(([e, p]) => (window as unknown as { vantoFake: { emit(e: string, p: unknown): void } }).vantoFake.emit(e as string, p), [event, payload]);
  const calls = (command: string) =>
    page.evaluate((c) => (window as unknown as { vantoFake: { calls: Call[] } }).vantoFake.calls.filter((x) => x.command === c).map((x) => x.args), command);
  const main = () => page.getByRole('main');

  it('shows both links, a piste heard over both protocols once, and starts the links on the default ports for a port out of range', async () => {
    await page.goto(`http://desktop.test:${new URL(front.url).port}/competitions/${C}/machines`);
    // With no saved settings the built-in broker starts with the page; its first load may take longer than a poll's second.
    await expect
      .poll(() => main().locator('.pill').allTextContents(), { timeout: 8000 })
      .toEqual(['Cyrano UDP (:50100) · Listening', 'Brisquard MQTT · Broker on :1883 (0 devices)']);
    // Nothing heard yet: the setup is open, with the laptop's address.
    await expect.poll(() => main().getByText('No machine has been heard from yet.', { exact: false }).count()).toBe(1);
    expect(await main().getByText('192.168.1.5:50100').count()).toBe(1);
    expect(await axe_violations(page, 'no pistes')).toEqual([]);

    await emit('cyrano', { piste: '3', text: '|EFP1|INFO|3|x|1|1|1||||I|E|N|F|%|a|Alpha|FRA|2|U|0|0|0|0|0|0|0|%|b|Bravo|ITA|1|U|0|0|0|0|0|0|0|%|' });
    const row = main().locator('tr[data-piste="3"]');
    await expect.poll(() => row.locator('td').nth(0).textContent()).toBe('Cyrano');
    await emit('brq2', { topic: 'brisquard/3/apparatus/state', payload: '{"protocol":"BRQ2","seq":1,"state":"H"}', retained: false });
    await expect.poll(() => row.locator('td').nth(0).textContent()).toBe('Brisquard');
    expect(await main().locator('tbody tr').count()).toBe(1);
    expect(await axe_violations(page, 'a piste')).toEqual([]);

    // A piste heard and both links well: the setup folds, naming where the machines send.
    const setup = main().getByRole('button', { name: /Connection & setup/ });
    await expect.poll(() => setup.textContent()).toContain('192.168.1.5 · Cyrano :50100 · Brisquard :1883');
    await setup.click();

    await main().getByRole('button', { name: 'Stop Cyrano' }).first().click();
    await expect.poll(() => main().locator('.pill').first().textContent()).toBe('Cyrano UDP (:50100) · Machines offline');
    await main().getByText('Advanced').click();
    await main().getByLabel('UDP port').fill('70000');
    await main().getByLabel('UDP port').press('Enter');
    await expect.poll(() => calls('cyrano_start')).toEqual([{ port: 50100 }]);

    await main().getByRole('tab', { name: 'Brisquard' }).click();
    await main().getByRole('button', { name: 'Stop broker' }).first().click();
    await expect.poll(() => main().locator('.pill').nth(1).textContent()).toBe('Brisquard MQTT · Stopped');
    await main().getByText('Port & external broker').click();
    await main().getByLabel('Port', { exact: true }).fill('99999');
    await main().getByLabel('Port', { exact: true }).press('Enter');
    await expect.poll(async () => (await calls('brq2_host')).at(-1)).toMatchObject({ port: 1883 });
    await emit('brq2-status', {
      mode: 'broker',
      state: 'listening',
      host: 'hall.local',
      port: 1883,
      mdnsHost: 'hall.local',
      clientCount: 0,
      clients: [],
      problem: null,
    });
    await expect.poll(() => main().locator('.pill').nth(1).textContent()).toBe('Brisquard MQTT · Broker on :1883 (0 devices)');
    expect(await main().getByText('Point your Brisquard boxes and displays at hall.local', { exact: false }).count()).toBe(1);
  });

  it('opens the board in the page and in the strip-view window', async () => {
    await main().getByRole('button', { name: 'Open strip view' }).click();
    await expect.poll(() => page.getByRole('button', { name: 'Back to machines' }).count()).toBe(1);
    expect(await axe_violations(page, 'strip view')).toEqual([]);
    await page.getByRole('button', { name: 'Back to machines' }).click();
    await main().getByRole('button', { name: 'Open in display window' }).click();
    await expect.poll(() => calls('desktop_open_strip_window')).toEqual([{ url: `/pistes/${C}?direct=1`, title: 'Live pistes' }]);
    const pushed = (await calls('desktop_push_strip_pistes')) as { competitionId: string; pistes: { piste: string }[] }[];
    expect(pushed.at(-1)?.competitionId).toBe(C);
    expect(pushed.at(-1)?.pistes.map((p) => p.piste)).toEqual(['3']);
  });

  it('tells a phone’s browser that the desktop app is needed, with no link controls', async () => {
    const phone = await browser.newContext({ viewport: { width: 375, height: 667 }, hasTouch: true, isMobile: true, locale: 'en-GB' });
    try {
      const p = await phone.newPage();
      p.setDefaultTimeout(8000);
      await p.goto(`http://desktop.test:${new URL(front.url).port}/competitions/${C}/machines`);
      // A fresh context loads the application from nothing: wait as for the page, not a poll's second.
      await p.getByRole('heading', { name: 'Open this page in the vanto app' }).waitFor();
      expect(await p.getByRole('heading', { name: 'Open this page in the vanto app' }).count()).toBe(1);
      expect(await p.getByText('Keep the desktop app open on the machines’ network.', { exact: false }).count()).toBe(1);
      expect(await p.getByRole('button', { name: /Cyrano|strip view|display window/ }).count()).toBe(0);
      expect(await p.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
      expect(await axe_violations(p, 'phone')).toEqual([]);
    } finally {
      await phone.close();
    }
  });
});
