// The built application in the desktop window, in Chromium, with a stand-in
// for the host's page API whose link events the test scripts: the status
// bar's machines pill follows what the machines engine hears.
import { existsSync } from 'node:fs';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { find_chromium, launch, serve_folder, type Browser, type ServedPage } from '../support/chromium';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const C = '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('the machines pill of the desktop window', () => {
  let front: ServedPage;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    const chromium = find_chromium();
    if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');
    front = await serve_folder(BUILD);
    browser = await launch(chromium, ['--host-resolver-rules=MAP desktop.test 127.0.0.1']);
    page = await browser.context.newPage();
    page.setDefaultTimeout(8000);
    await page.addInitScript(() => {
      const w = window as unknown as Record<string, unknown>;
      const handlers: Record<string, ((payload: unknown) => void)[]> = {};
      const state = {
        cyrano: { port: 50100, listening: true, problem: null, sendProblem: null, addresses: [], packetsReceived: 0, knownPistes: 0, lastError: null },
      };
      const answers: Record<string, () => unknown> = {
        vault_config_get: () => ({ mirrorDir: null, tournamentLock: false, appVersion: '0.1.321' }),
        vault_log_all: () => [],
        vault_list_snapshots: () => [],
        cyrano_status: () => state.cyrano,
        brq2_status: () => ({ mode: 'broker', state: 'listening', host: 'vanto-broker.local', port: 1883, clientCount: 0, problem: null }),
        brq2_replay_retained: () => [],
      };
      w.vantoFake = {
        state,
        sent: [] as unknown[],
        emit: (event: string, payload: unknown) => (handlers[event] ?? []).forEach((h) => h(payload)),
      };
      Object.defineProperty(window, '__VANTO__', {
        value: Object.freeze({
          invoke: async (command: string, args?: unknown) => {
            if (command === 'cyrano_send') (w.vantoFake as { sent: unknown[] }).sent.push(args);
            return answers[command]?.() ?? null;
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

  const pill = () => page.getByRole('contentinfo').getByRole('link', { name: /^(Machines|Scoring machines)/ });
  const emit = (event: string, payload: unknown) =>
    page.evaluate(([e, p]) => (window as unknown as { vantoFake: { emit(e: string, p: unknown): void } }).vantoFake.emit(e as string, p), [event, payload]);

  it('reads "Machines listening", counts the pistes heard over either link, and goes red when the socket stops', async () => {
    await page.goto(`http://desktop.test:${new URL(front.url).port}/competitions/${C}`);
    // The application's first load may take longer than a poll's second.
    await expect.poll(() => pill().textContent(), { timeout: 8000 }).toBe('Machines listening');
    expect(await pill().getAttribute('href')).toBe(`/competitions/${C}/machines`);
    expect(await pill().getAttribute('class')).toContain('good');

    await emit('cyrano', { piste: '3', text: '|EFP1|INFO|3|x|1|1|1||||I|E|N|F|%|a|||1|U|%|b|||0|U|%|' });
    await expect.poll(() => pill().textContent()).toBe('Scoring machines (1)');
    await emit('brq2', { topic: 'brisquard/7/apparatus/state', payload: '{"protocol":"BRQ2","seq":1,"state":"F"}', retained: false });
    await emit('brq2', { topic: 'brisquard/3/apparatus/state', payload: '{"protocol":"BRQ2","seq":2,"state":"F"}', retained: false });
    await expect.poll(() => pill().textContent()).toBe('Scoring machines (2)');

    // A BRQ2 link with a problem turns it amber.
    await emit('brq2-status', { mode: 'broker', state: 'disconnected', port: 1883, problem: 'Port 1883 is already in use' });
    await expect.poll(() => pill().getAttribute('class')).toContain('sun');

    await page.evaluate(() => {
      const fake = (window as unknown as { vantoFake: { state: { cyrano: { listening: boolean } } } }).vantoFake;
      fake.state.cyrano = { ...fake.state.cyrano, listening: false };
    });
    await emit('network-changed', null);
    await expect.poll(() => pill().textContent()).toBe('Machines offline');
    expect(await pill().getAttribute('class')).toContain('bad');
  });
});
