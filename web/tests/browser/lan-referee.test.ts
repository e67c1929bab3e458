// A referee's phone on the venue network: the vault driver hosts the
// apparatus fixture inside a network namespace this suite makes (see
// tests/support/netns.ts) and Chromium, at 375×667 with touch, joins with the
// referee's own code, scores a pool bout with a card, a table bout and a
// relay leg, has a bout reopened after a reload, and has a score refused once
// the host no longer lets it write that bout. The pages come from this web build, served
// on the same private address with the API passed on to the driver, whose
// embedded build may be older.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { EVENTS, fixture_register, POOL_DRAW, POOLS_EVENT, REFEREES, RELAY_EVENT, RELAY_TABLE, TABLE_EVENT, TABLE_ID } from '../../test/apparatus_fixture';
import { card_prefix } from '../../src/lib/competition/cards/keys';
import { where_key } from '../../src/lib/competition/dispatch/keys';
import { referee_permissions_for } from '../../src/lib/competition/permissions';
import { referee_jobs } from '../../src/lib/competition/referee/jobs';
import { leg_key } from '../../src/lib/competition/teams/keys';
import type { LocalServerStatus } from '../../src/lib/lan/local_server';
import type { Entry } from '../../src/lib/log/entry';
import { LogRegister } from '../../src/lib/log/register';
import { axe_violations } from '../support/axe';
import { forward_api, serve_folder, type ServedPage } from '../support/chromium';
import { host_in_namespace, INNER, NETNS_ADDRESS, namespace_flags, run_inside, type LanDriver } from '../support/netns';
import { find_vault_driver } from '../support/vault-driver';
import { BUILD, has_web_build } from '../support/web_build';

const DRIVER = find_vault_driver();
const THIS_FILE = fileURLToPath(import.meta.url);
const flags = INNER ? [] : namespace_flags();
const cannot = Array.isArray(flags) ? null : flags.problem;

type Suite = (name: string, body: () => void) => void;
const unregistered: Suite = () => {};
const outer: Suite = INNER ? unregistered : describe.skipIf(DRIVER === null || cannot !== null || !has_web_build());
outer(`a referee’s phone on a private address${cannot ? ` (skipped: ${cannot})` : ''}`, () => {
  it(
    'scores, cards, resumes and is refused through the driver’s LAN server inside a network namespace',
    () => run_inside(THIS_FILE, flags as string[], DRIVER!),
    180_000,
  );
});

const C = '9c5a4132-6d7e-4f80-a192-a3b4c5d6e7f8';
const RITA = { id: 'r1', label: 'Rita Ref' };
const OFFICIALS = [{ id: 'r1', label: 'Rita Ref' }];
const POOL = `pool/${POOL_DRAW}/1`;
const DE_BOUT = `event/${TABLE_EVENT}/de/${TABLE_ID}/4/1`;
const RELAY_MATCH = `${RELAY_TABLE}/2/1`;

/** The apparatus fixture with the relay final given to Rita as well. */
function hosted_log() {
  const r = fixture_register();
  r.write(where_key(RELAY_EVENT, `de/${RELAY_MATCH}`), { piste: '5', referee: 'Rita Ref', official: 'r1' });
  return r;
}

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const inner: Suite = INNER ? describe : unregistered;
inner('inside the namespace: a referee’s phone', () => {
  vi.setConfig({ testTimeout: 40_000 });
  let dir: string;
  let driver: LanDriver;
  let browser: Browser;
  let page: Page;
  let base: string;
  let front: ServedPage;
  let code: string;
  const failures: string[] = [];
  // axe's findings over the states the suite passes through.
  const a11y: string[] = [];
  const check = async (what: string) => {
    a11y.push(...(await axe_violations(page, what)));
  };
  const jobs = referee_jobs(hosted_log().read(), EVENTS, RITA);
  const pool = jobs.find((j) => j.id === POOL)!;
  const de = jobs.find((j) => j.bouts[0].kind === 'table')!.bouts[0];

  const host_log = async () => {
    const r = new LogRegister('host.reader');
    r.merge(await driver.call<Entry[]>('vault_log_all', { competitionId: C }));
    return r.read();
  };
  const values = async (key: string) => ((await host_log()).get(key) ?? []).map((h) => h.value);

  beforeAll(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-referee-inner-'));
    const log = hosted_log();
    const eventIds = EVENTS.map((e) => e.id);
    const hosted = await host_in_namespace(DRIVER, dir, {
      competitionId: C,
      name: 'Hall Open',
      events: EVENTS,
      referees: REFEREES,
      refereePermissions: referee_permissions_for(log.read(), eventIds, OFFICIALS),
      initialEntries: [...log.values()],
    });
    driver = hosted.driver;
    front = await serve_folder(BUILD, forward_api(`http://${NETNS_ADDRESS}:${hosted.status.port}`), NETNS_ADDRESS);
    base = front.url.replace(/\/$/, '');
    const rotated = await driver.call<LocalServerStatus>('local_server_rotate_codes', { role: 'referee', officialId: RITA.id });
    code = rotated.refereeCodes![RITA.id];
    browser = await chromium.launch({
      executablePath: hosted.chromium,
      headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    const context = await browser.newContext({ locale: 'en-GB', viewport: { width: 375, height: 667 }, hasTouch: true, isMobile: true });
    page = await context.newPage();
    page.setDefaultTimeout(10_000);
    page.on('pageerror', (e) => failures.push(String(e)));
    // The server's event stream and each write bring the log; no polling meanwhile.
    await page.addInitScript(() => ((globalThis as T).vantoSyncMs = 600_000));
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await front?.close();
    await driver?.call('local_server_stop').catch(() => {});
    await driver?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const section = (name: string) => page.locator('section.job').filter({ has: page.getByRole('heading', { level: 2, name }) });
  const sheet = (b: { sides: { name: string }[] }) => page.getByRole('region', { name: `${b.sides[0].name} against ${b.sides[1].name}` });

  it('joins with the referee’s code, scores a pool bout with a yellow card, and the host has both', async () => {
    await page.goto(`${base}/join`);
    await page.getByRole('heading', { level: 1, name: 'Hall Open' }).waitFor();
    expect(await page.evaluate(() => window.isSecureContext)).toBe(false);
    await page.getByLabel('Join code').fill(code);
    await page.getByLabel("This device's name").fill('Rita’s phone');
    await page.getByRole('button', { name: 'Connect' }).tap();
    await page.waitForURL((url) => url.pathname === `/referee/${C}`);
    await page.getByRole('heading', { level: 1, name: 'Hall Open' }).waitFor();
    await page.getByRole('status').getByText('Refereeing as Rita Ref. Everything is sent.').waitFor();
    await expect.poll(() => page.title()).toBe('Refereeing · Hall Open');
    // The pool and the final by official id, both semi-finals by the referee text alone.
    await expect
      .poll(() => page.locator('section.job h2').allTextContents())
      .toEqual(['Pool 1 · piste 1', 'Semi-finals, bout 1 · piste 4', 'Semi-finals, bout 2 · piste 4', 'Final · piste 5']);
    await check('bout list');

    const first = pool.bouts[0];
    await section('Pool 1 · piste 1').getByRole('button', { name: 'Start the bout' }).tap();
    const s = sheet(first);
    await s.getByRole('heading', { name: 'Bout 1 of 3 · to 5 hits' }).waitFor();
    await s.getByRole('button', { name: `Card · ${first.sides[0].name}` }).tap();
    const dialog = page.getByRole('dialog', { name: `Card for ${first.sides[0].name}` });
    await dialog.getByText('No cards in this bout yet.').waitFor();
    await check('card dialog');
    await dialog.getByRole('button', { name: /^Yellow/ }).tap();
    await s.getByText('Yellow', { exact: true }).waitFor();
    await check('scoring sheet');

    const hit = s.getByRole('button', { name: `Hit for ${first.sides[1].name}` });
    for (let i = 0; i < 5; i++) {
      await hit.tap();
      // Two taps within 300 ms are one hit.
      await page.waitForTimeout(350);
    }
    await s.getByRole('button', { name: `Send it: ${first.sides[1].name} won 5–0` }).tap();
    await section('Pool 1 · piste 1').getByText(' · 1 of 3 fenced', { exact: false }).waitFor();

    // The pool bout's result is right first: the right fencer (side 1) won 5–0.
    await expect.poll(() => values(first.matchId)).toEqual([{ hits: [5, 0], winner: 0 }]);
    const cards = [...(await host_log()).entries()].filter(([k]) => k.startsWith(card_prefix(POOLS_EVENT)));
    expect(cards.map(([, h]) => h[0].value)).toEqual([{ fencer: first.sides[0].id, colour: 'yellow', at: 'Pool 1, bout 1', by: 'Rita Ref' }]);
    expect(await page.evaluate((id) => localStorage.getItem(`vanto-bout-${id}`), first.id)).toBeNull();
  });

  it('scores a table bout on the result form, and the host has the record top first', async () => {
    await section('Semi-finals, bout 1 · piste 4').getByRole('button', { name: 'Start the bout' }).tap();
    const s = sheet(de);
    await s.getByRole('heading', { name: 'Semi-finals, bout 1 · to 15 hits' }).waitFor();
    await s.getByRole('button', { name: `Hit for ${de.sides[0].name}` }).tap();
    await s.getByRole('button', { name: 'End the bout' }).tap();
    await s.getByRole('heading', { name: 'Result' }).waitFor();
    expect(await s.getByLabel(de.sides[0].name).inputValue()).toBe('1');
    await s.getByLabel(de.sides[0].name).fill('15');
    await s.getByLabel(de.sides[1].name).fill('');
    await s.getByText('Type both scores.').waitFor();
    await check('result form');
    await s.getByLabel(de.sides[1].name).fill('9');
    await s.getByRole('button', { name: `Send it: ${de.sides[0].name} won 15–9` }).tap();
    const job = section('Semi-finals, bout 1 · piste 4');
    await job.getByText('1 fenced: correct it').tap();
    await job.getByRole('button', { name: 'Correct' }).waitFor();
    // Side 0 is the bottom fencer: the record is written top first.
    await expect.poll(() => values(DE_BOUT)).toEqual([{ fencers: [de.sides[1].id, de.sides[0].id], hits: [9, 15], winner: 1 }]);
  });

  it('scores a relay leg on the relay sheet, and the host takes it under the match’s prefix', async () => {
    await section('Final · piste 5').getByRole('button', { name: 'Start the bout' }).tap();
    const s = page.getByRole('region', { name: 'Team One against Team Two' });
    await s.getByText('Leg 1 of 9 · to 5 (3–6)').waitFor();
    const pad = s.getByRole('button', { name: /^#3 · Team One/ });
    for (let i = 0; i < 5; i++) {
      await pad.tap();
      await page.waitForTimeout(350);
    }
    await s.getByRole('button', { name: 'Save leg & next' }).tap();
    await s.getByText('Leg 1 ended 5–0').waitFor();
    await s.getByText('Leg 2 of 9 · to 10 (1–5)').waitFor();
    await check('relay sheet');
    await expect.poll(() => values(leg_key(RELAY_EVENT, RELAY_MATCH, 1))).toEqual([{ cumulative: [5, 0], endedBy: 'target' }]);
    await s.getByRole('button', { name: 'Back to your bouts' }).tap();
  });

  it('reopens the bout it had open after a reload, with its hits and its running clock', async () => {
    const second = pool.bouts[1];
    await section('Pool 1 · piste 1').getByRole('button', { name: 'Start the bout' }).tap();
    const s = sheet(second);
    await s.getByRole('heading', { name: 'Bout 2 of 3 · to 5 hits' }).waitFor();
    await s.getByRole('button', { name: `Hit for ${second.sides[0].name}` }).tap();
    await page.waitForTimeout(350);
    await s.getByRole('button', { name: `Hit for ${second.sides[1].name}` }).tap();
    await s.getByRole('button', { name: 'Allez' }).tap();
    await page.waitForTimeout(1200);

    await page.reload();
    await s.getByRole('heading', { name: 'Bout 2 of 3 · to 5 hits' }).waitFor();
    expect(await s.locator('.score strong').textContent()).toBe('1 – 1');
    await s.getByRole('button', { name: 'Halt' }).waitFor();
    await expect.poll(() => s.locator('.time').textContent()).toMatch(/^2:5\d$/);
    await s.getByRole('button', { name: 'Halt' }).tap();
    await s.getByRole('button', { name: 'Back to your bouts' }).first().tap();
    await section('Pool 1 · piste 1').getByText('In progress').waitFor();
    await section('Pool 1 · piste 1').getByRole('button', { name: 'Carry on with the bout' }).waitFor();
  });

  it('has a score refused once the host takes the bout away, keeps it on the phone, and says why the bout went', async () => {
    const second = pool.bouts[1];
    // The host no longer lets Rita write the pool's bouts, though the log still gives her the pool.
    const log = hosted_log().read();
    const narrowed = referee_permissions_for(
      log,
      EVENTS.map((e) => e.id),
      OFFICIALS,
    );
    narrowed.r1.exact = narrowed.r1.exact.filter((k) => !pool.bouts.some((b) => b.matchId === k));
    await driver.call('local_server_set_permissions', { competitionId: C, permissions: narrowed });

    await section('Pool 1 · piste 1').getByRole('button', { name: 'Carry on with the bout' }).tap();
    const s = sheet(second);
    const hit = s.getByRole('button', { name: `Hit for ${second.sides[0].name}` });
    for (let i = 0; i < 4; i++) {
      await hit.tap();
      await page.waitForTimeout(350);
    }
    await s.getByRole('button', { name: `Send it: ${second.sides[0].name} won 5–1` }).tap();
    await page
      .getByRole('status')
      .getByText('Something you sent wasn’t accepted, because the bout is no longer yours. Give the score to the bout committee.')
      .waitFor();
    expect(await values(second.matchId)).toEqual([]);

    // The refused score stays on the phone, after a reload too.
    await page.reload();
    await page.getByRole('status').getByText('Something you sent wasn’t accepted', { exact: false }).waitFor();
    await section('Pool 1 · piste 1').getByText(' · 2 of 3 fenced', { exact: false }).waitFor();

    // The third bout is open when the bout committee gives the pool to another referee.
    const third = pool.bouts[2];
    await section('Pool 1 · piste 1').getByRole('button', { name: 'Start the bout' }).tap();
    await sheet(third)
      .getByRole('button', { name: `Hit for ${third.sides[0].name}` })
      .tap();
    const at = new Date().toISOString().slice(0, 19) + 'Z';
    const entry: Entry = {
      id: 'local.host0001/000001',
      key: where_key(POOLS_EVENT, POOL),
      value: { piste: '1', referee: 'Bob Ref', official: 'r2' },
      replaces: [],
      at,
    };
    const heads = (await host_log()).get(entry.key) ?? [];
    entry.replaces = heads.map((h) => h.id);
    await driver.call('vault_log_append', { competitionId: C, entries: [entry] });
    await page
      .getByRole('alert')
      .getByText('The pool you had open has been given to Bob Ref. If you had a score that wasn’t sent, give it to the bout committee.')
      .waitFor();
    await check('lost bout');
    // What was typed for it is still on the phone.
    expect(await page.evaluate((id) => JSON.parse(localStorage.getItem(`vanto-bout-${id}`) ?? '[]'), third.id)).toEqual([{ hit: 0 }]);
    await page.getByRole('button', { name: 'OK' }).tap();
    await page.getByText('No pools or bouts assigned yet.', { exact: false }).waitFor({ state: 'detached' });
    await expect
      .poll(() => page.locator('section.job h2').allTextContents())
      .toEqual(['Semi-finals, bout 1 · piste 4', 'Semi-finals, bout 2 · piste 4', 'Final · piste 5']);
    expect(failures).toEqual([]);
    expect(a11y).toEqual([]);
  });
});
