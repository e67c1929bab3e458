// Two desks running one event on the console of the built application, each
// a Chromium of its own joined to the program's LAN server (the vault driver
// hosting on loopback) with the organiser's code. The event's pool is drawn
// in the hosted log. A score typed in one desk's grid shows on the other's;
// a bout scored on both while one desk is cut off shows as a disagreement
// on both once it is back, and the choice made on one settles it on both.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import type { ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { round_entry } from '../../src/lib/competition/cuts/stage_progression';
import { entered_fencers } from '../../src/lib/competition/entries/entries';
import { derive_stages, type PoolsStage } from '../../src/lib/competition/event/stages';
import type { DrawnPools } from '../../src/lib/competition/pools/drawn_pools';
import { draw_round } from '../../src/lib/competition/pools/pool_draw';
import { pool_size_options } from '../../src/lib/competition/pools/pool_sizes';
import type { Json } from '../../src/lib/log/entry';
import { key_value_pair } from '../../src/lib/log/keys';
import { LogRegister } from '../../src/lib/log/register';
import { host_competition, start_host_driver, type HostDriver } from '../../test/lan_driver';
import { find_chromium, forward_api, launch, serve_folder, type Browser, type ServedPage } from '../support/chromium';
import { find_vault_driver } from '../support/vault-driver';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 45_000 });

const DRIVER = find_vault_driver();
const C = '7e3a5b96-1c2d-4e8f-a0b1-5c4d3e2f1a0b';
const E = '8f4b6ca7-2d3e-4f90-b1c2-6d5e4f3a2b1c';
const TITLE = 'Senior Women’s Foil';

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** The hosted log: six fencers here, a round of pools then a table, the pool drawn. */
function drawn_log() {
  const register = new LogRegister('host.00000001');
  const write = (pairs: [string, Json][]) => pairs.forEach(([k, v]) => register.write(k, v));
  write([
    key_value_pair('rounds', E, [
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 15, third: false },
    ] as unknown as Json),
  ]);
  const names = new Map<string, string>();
  ['ADLER', 'BRUNO', 'CARON', 'DIAZ', 'EKLUND', 'FABER'].forEach((family, i) => {
    const id = `c0ffee0${i}`;
    names.set(id, `Ann${i + 1} ${family}`);
    const value = { given: `Ann${i + 1}`, family, club: `Club ${i}`, nation: 'FRA', licence: '', rank: i + 1 };
    write([key_value_pair('fencer', E, id, value as unknown as Json), key_value_pair('present', E, id, true)]);
  });
  const stage = derive_stages(register.read(), E).find((s) => s.kind === 'pools') as PoolsStage<DrawnPools>;
  const entry = round_entry(register.read(), E, stage, Math.random);
  const got = draw_round({
    eventId: E,
    stage,
    order: entry.order,
    exempt: entry.exempt,
    entered: new Map(entered_fencers(register.read(), E).map((f) => [f.id, f])),
    sizes: pool_size_options(entry.order.length).find((o) => o.length === 1)!,
    pistes: 1,
    shuffle: false,
    nationFirst: false,
    random: Math.random,
  });
  if (!('writes' in got)) throw new Error('the draw was refused');
  write(got.writes);
  const sheet = (derive_stages(register.read(), E).find((s) => s.kind === 'pools') as PoolsStage<DrawnPools>).drawn!.pools[0];
  const bouts = sheet.bouts.map((b) => ({ right: names.get(b.right)!, left: names.get(b.left)! }));
  return { entries: register.entries, bouts, count: sheet.bouts.length };
}

/** The application as the LAN server serves it, on an address of its own, with a switch that cuts this desk off the server. */
async function desk_front(serverPort: number): Promise<{ served: ServedPage; cut(off: boolean): void }> {
  const forward = forward_api(`http://127.0.0.1:${serverPort}`);
  const open = new Set<ServerResponse>();
  let off = false;
  const served = await serve_folder(BUILD, (req, res) => {
    const url = req.url ?? '';
    const api = url.startsWith('/api/') || url.endsWith('/log');
    if (!api) return false;
    if (off) {
      req.socket.destroy();
      return true;
    }
    open.add(res);
    res.on('close', () => open.delete(res));
    return forward(req, res);
  });
  return {
    served,
    cut(value) {
      off = value;
      // The event stream too: a desk off the network hears nothing.
      if (value) for (const res of open) res.destroy();
    },
  };
}

describe.skipIf(DRIVER === null || !existsSync(path.join(BUILD, 'index.html')))('two desks on one event through the program’s LAN server', () => {
  let dir: string;
  let host: HostDriver;
  let bouts: { right: string; left: string }[];
  let count: number;
  const browsers: Browser[] = [];
  const fronts: Awaited<ReturnType<typeof desk_front>>[] = [];
  let a: Page;
  let b: Page;

  beforeAll(async () => {
    const chromium = find_chromium();
    if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-lan-console-'));
    host = start_host_driver(DRIVER!, path.join(dir, 'data'));
    const log = drawn_log();
    ({ bouts, count } = log);
    const events = [{ id: E, weapon: 'foil', gender: 'women', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' }];
    const status = await host_competition(host, { id: C, name: 'Loopback Open', events });
    await host.call('vault_log_append', { competitionId: C, entries: log.entries });
    for (let i = 0; i < 2; i++) {
      fronts.push(await desk_front(status.port));
      browsers.push(await launch(chromium));
    }
    [a, b] = await Promise.all(browsers.map((x) => x.context.newPage()));
    // Desk A syncs only when the server's stream says the log grew; desk B
    // also polls, which is how it finds the server again once back.
    await a.addInitScript(() => ((globalThis as T).vantoSyncMs = 600_000));
    await b.addInitScript(() => ((globalThis as T).vantoSyncMs = 500));
    for (const [p, front, label] of [
      [a, fronts[0], 'Desk A'],
      [b, fronts[1], 'Desk B'],
    ] as const) {
      p.setDefaultTimeout(10_000);
      await p.goto(new URL('/join', front.served.url).href);
      await p.getByLabel('Join code').fill(status.joinCodes!.organizer);
      await p.getByLabel("This device's name").fill(label);
      await p.getByRole('button', { name: 'Connect' }).click();
      await p.waitForURL((url) => url.pathname === `/competitions/${C}`);
      await p.goto(new URL(`/competitions/${C}/events/${E}#pools`, front.served.url).href);
      await p.getByRole('heading', { level: 1, name: TITLE }).waitFor();
    }
  }, 90_000);

  afterAll(async () => {
    for (const x of browsers) await x.close();
    for (const f of fronts) await f.served.close();
    await host?.call('local_server_stop').catch(() => {});
    await host?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const pool = (p: Page) => p.getByRole('region', { name: 'Pool 1', exact: true });
  const box = (p: Page, me: string, them: string) => pool(p).getByRole('textbox', { name: `${me} against ${them}`, exact: true });
  const boxes = (p: Page, bout: { right: string; left: string }) =>
    Promise.all([box(p, bout.right, bout.left).inputValue(), box(p, bout.left, bout.right).inputValue()]);
  /** Types a bout into the grid: the right fencer's box, then the left's. */
  async function type_bout(p: Page, bout: { right: string; left: string }, right: string, left: string) {
    await box(p, bout.right, bout.left).fill(right);
    await box(p, bout.right, bout.left).press('Enter');
    await box(p, bout.left, bout.right).fill(left);
    await box(p, bout.left, bout.right).press('Enter');
  }
  const settle = (p: Page) => p.getByRole('button', { name: '1 to settle: two devices disagree' });

  it('shows a score typed on one desk on the other, both ways', async () => {
    for (const p of [a, b]) await pool(p).getByText(`0 of ${count} bouts complete`).waitFor();
    await type_bout(a, bouts[0], 'V', 'D3');
    await pool(b).getByText(`1 of ${count} bouts complete`).waitFor();
    expect(await boxes(b, bouts[0])).toEqual(['V5', 'D3']);

    await type_bout(b, bouts[1], 'D2', 'V');
    await pool(a).getByText(`2 of ${count} bouts complete`).waitFor();
    expect(await boxes(a, bouts[1])).toEqual(['D2', 'V5']);
    for (const p of [a, b]) expect(await settle(p).count()).toBe(0);
  });

  it('shows a bout scored on both while one desk was cut off as a disagreement on both, and settles it on both', async () => {
    const bout = bouts[2];
    fronts[1].cut(true);
    await type_bout(b, bout, 'D1', 'V');
    // A joined desk has somewhere to send to: cut off, it says so.
    await b.getByRole('status').filter({ hasText: 'No connection.' }).waitFor();
    await type_bout(a, bout, 'V', 'D2');
    expect(await boxes(a, bout)).toEqual(['V5', 'D2']);
    expect(await boxes(b, bout)).toEqual(['D1', 'V5']);

    fronts[1].cut(false);
    for (const p of [a, b]) await settle(p).waitFor();
    await settle(a).click();
    const prompt = a.getByRole('dialog', { name: '1 to settle: two devices disagree' });
    const question = prompt.getByRole('group', { name: /^Two devices disagree about the pool bout between .+\. Which is right\?$/ });
    await question.waitFor();
    const legend = await question.locator('legend').textContent();
    for (const name of [bout.right, bout.left]) expect(legend).toContain(name);
    const choices = await question.getByRole('button').allTextContents();
    expect(choices).toHaveLength(2);
    // Both desks joined the same signed-out host, so the other desk's entry is one of "your devices".
    const mine = choices.find((c) => c.includes('typed on this laptop'))!;
    const theirs = choices.find((c) => c.includes('typed in another tab or on another of your devices'))!;
    expect(mine).toMatch(/ (5–2|2–5) /);
    expect(mine).toContain(`${bout.right} won`);
    expect(theirs).toMatch(/ (5–1|1–5) /);
    expect(theirs).toContain(`${bout.left} won`);
    // Desk B's score is the right one.
    await question.getByRole('button', { name: theirs }).click();

    for (const p of [a, b]) {
      await expect.poll(() => settle(p).count()).toBe(0);
      await expect.poll(() => boxes(p, bout)).toEqual(['D1', 'V5']);
      await pool(p).getByText(`3 of ${count} bouts complete`).waitFor();
    }
    const stored = await host.call<{ key: string; replaces: string[] }[]>('vault_log_all', { competitionId: C });
    // The choice is one entry that replaces both scores.
    expect(stored.filter((e) => e.key.includes('/bout/') && e.replaces.length === 2)).toHaveLength(1);
  });
});
