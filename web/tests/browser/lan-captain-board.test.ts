// A captain's phone and a venue display on the venue network: the vault
// driver hosts a relay event inside a network namespace this suite makes
// (see tests/support/netns.ts), and Chromium opens the captain page at
// 375×667 with touch and the piste board at 1920×1080, both served by the
// driver's LAN server on a private address.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { match_cards } from '../../src/lib/competition/captain/captain';
import { captain_permissions_for } from '../../src/lib/competition/permissions';
import { team_link } from '../../src/lib/competition/teams/captain_access';
import { default_lineup_key, leg_key, lineup_key, member_key, member_present_key, team_key } from '../../src/lib/competition/teams/keys';
import { where_key } from '../../src/lib/competition/dispatch/keys';
import type { Entry } from '../../src/lib/log/entry';
import { key_value_pair } from '../../src/lib/log/keys';
import { LogRegister } from '../../src/lib/log/register';
import '../../src/lib/competition/tableau/kinds';
import { axe_violations } from '../support/axe';
import { INNER, NETNS_ADDRESS, host_in_namespace, namespace_flags, run_inside, type LanDriver } from '../support/netns';
import { find_vault_driver } from '../support/vault-driver';

const DRIVER = find_vault_driver();
const THIS_FILE = fileURLToPath(import.meta.url);
const flags = INNER ? [] : namespace_flags();
const cannot = Array.isArray(flags) ? null : flags.problem;

type Suite = (name: string, body: () => void) => void;
const unregistered: Suite = () => {};
const outer: Suite = INNER ? unregistered : describe.skipIf(DRIVER === null || cannot !== null);
outer(`a captain’s phone and a display on a private address${cannot ? ` (skipped: ${cannot})` : ''}`, () => {
  it(
    'lock line-ups and follow the pistes through the driver’s LAN server inside a network namespace',
    () => run_inside(THIS_FILE, flags as string[], DRIVER!),
    180_000,
  );
});

const C = '7a3e2f10-4b5c-4d6e-8f70-8192a3b4c5d6';
const EVENT = '8b4f3021-5c6d-4e7f-9081-92a3b4c5d6e7';
const TEAMS = [
  ['t1', 'Team One', 'Club A', 'AB12'],
  ['t2', 'Team Two', '', 'CD34'],
  ['t3', 'Team Three', '', 'EF56'],
] as const;

// One pool of three relay teams on piste 1, each with four members and a default order.
function fixture(): LogRegister {
  const r = new LogRegister('host.fixture');
  r.write(...key_value_pair('rounds', EVENT, [{ kind: 'pools', hits: 45 }]));
  for (const [id, name, club, code] of TEAMS) {
    r.write(team_key(EVENT, id), { name, club, nation: '', rank: null, captainCode: code });
    const members = [1, 2, 3, 4].map((n) => `${id}m${n}`);
    members.forEach((m, i) => r.write(member_key(EVENT, id, m), { given: `M${i + 1}`, family: name.split(' ')[1], club, nation: '', licence: '', rank: null }));
    r.write(default_lineup_key(EVENT, id), { starters: members.slice(0, 3), reserve: members[3] });
  }
  const order = TEAMS.map((t) => t[0]);
  r.write(...key_value_pair('pools', EVENT, { id: 'tp', sizes: [3], order, made: { pools: [order], moves: [], clashes: [] }, exempt: [] }));
  r.write(where_key(EVENT, 'pool/tp/1'), { piste: '1', referee: '' });
  return r;
}

const at = () => new Date().toISOString().slice(0, 19) + 'Z';
const side = (name: string, score = '') => ({ name, nation: '', score, status: '', yellow: false, red: false, light: false, white: false, pcard: '' });
const record = (piste: string, right: string, left: string, score = '') => ({
  piste,
  state: 'F',
  weapon: 'S',
  stopwatch: '2:41',
  priority: '',
  context: 'Pool 1 · 1/3',
  right: side(right, score),
  left: side(left, score),
  source: 'machine',
  updatedAt: Date.now(),
});

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const inner: Suite = INNER ? describe : unregistered;
inner('inside the namespace: a captain’s phone and a venue display', () => {
  vi.setConfig({ testTimeout: 40_000 });
  let dir: string;
  let driver: LanDriver;
  let browser: Browser;
  let base: string;
  const failures: string[] = [];
  // axe's findings over every state the suite passes through.
  const a11y: string[] = [];
  const check = async (page: Page, what: string) => {
    a11y.push(...(await axe_violations(page, what)));
  };

  const host_log = async () => {
    const r = new LogRegister('host.reader');
    r.merge(await driver.call<Entry[]>('vault_log_all', { competitionId: C }));
    return r;
  };
  // What the host page does on every change of the log: the captains' keys again.
  const refresh_permissions = async () => {
    const log = (await host_log()).read();
    await driver.call('local_server_set_permissions', { competitionId: C, permissions: {}, captainPermissions: captain_permissions_for(log, [EVENT]) });
  };

  beforeAll(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-captain-inner-'));
    const log = fixture();
    const events = [{ id: EVENT, weapon: 'sabre', gender: 'men', category: 'Senior', mode: 'standing', participants: 'team', format: 'relay' }];
    const hosted = await host_in_namespace(DRIVER, dir, {
      competitionId: C,
      name: 'Hall Open',
      events,
      captainPermissions: captain_permissions_for(log.read(), [EVENT]),
      initialEntries: [...log.values()],
    });
    driver = hosted.driver;
    const status = hosted.status;
    const executable = hosted.chromium;
    base = `http://${NETNS_ADDRESS}:${status.port}`;
    await driver.call('local_server_toggle_display_public', { public: true });
    browser = await chromium.launch({
      executablePath: executable,
      headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await driver?.call('local_server_stop').catch(() => {});
    await driver?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  async function phone(): Promise<Page> {
    const context = await browser.newContext({ locale: 'en-GB', viewport: { width: 375, height: 667 }, hasTouch: true, isMobile: true });
    const page = await context.newPage();
    page.setDefaultTimeout(10_000);
    page.on('pageerror', (e) => failures.push(String(e)));
    // Syncs come with each write; the phone hears nothing else, so what the host does meanwhile is news to it.
    await page.addInitScript(() => ((globalThis as T).vantoSyncMs = 600_000));
    await page.route('**/stream?**', (route) => route.abort());
    return page;
  }

  it('unlocks with the team code, locks a line-up, and has a later change refused once the match has started', async () => {
    const page = await phone();
    await page.goto(`${base}/captain/${C}`);
    await page.getByRole('heading', { level: 1, name: 'Team captain check-in' }).waitFor();
    expect(await page.evaluate(() => window.isSecureContext)).toBe(false);
    const team = page.getByLabel('Your team');
    expect(await team.locator('option').first().textContent()).toBe('Select your team…');
    await check(page, 'picker');
    await team.selectOption({ label: 'Team One (Club A)' });
    const code = page.getByLabel('4-character team code');
    await code.fill('zz-99');
    await page.getByRole('button', { name: 'Open team lineups' }).tap();
    await page.getByRole('alert').filter({ hasText: 'That code does not match this team. Check with the bout committee.' }).waitFor();
    await check(page, 'wrong code');

    await code.fill('ab-12');
    expect(await code.inputValue()).toBe('AB12');
    await page.getByRole('button', { name: 'Open team lineups' }).tap();
    await page.getByRole('heading', { level: 1, name: 'Team One' }).waitFor();
    await page.getByText('Code AB12').waitFor();

    const cards = match_cards(fixture().read(), EVENT, 't1');
    expect(cards).toHaveLength(2);
    const [first, second] = cards;
    const card = (id: string) => page.locator(`article[data-match="${id}"]`);
    await card(first.matchId).getByText('Pre-filled from your default order.', { exact: false }).waitFor();
    await expect.poll(() => card(first.matchId).locator('h2').textContent()).toBe('Pool 1 · Piste 1');
    await check(page, 'match cards');

    // One starter changed: the whole line-up goes, then the lock.
    await card(first.matchId).locator('select').first().selectOption('t1m4');
    // The reserve now also starts: a problem, and no lock until it is mended.
    await expect.poll(() => card(first.matchId).getByRole('button', { name: 'Confirm & lock lineup' }).isDisabled()).toBe(true);
    await card(first.matchId).locator('select').nth(3).selectOption('t1m1');
    await page.getByText('Connected. Lineups sync straight to the DT and piste.').waitFor();
    await card(first.matchId).getByRole('button', { name: 'Confirm & lock lineup' }).tap();
    await card(first.matchId).getByText('Lineup confirmed and locked.').waitFor();
    await check(page, 'locked card');
    await expect
      .poll(async () => (await host_log()).heads(lineup_key(EVENT, first.matchId, first.side)).map((e) => e.value))
      .toEqual([{ starters: ['t1m4', 't1m2', 't1m3'], reserve: 't1m1', locked: true }]);
    expect(await card(first.matchId).locator('select:disabled').count()).toBe(4);
    await refresh_permissions();

    // The bout committee starts the second match; the phone has not heard yet and changes its line-up.
    await driver.call('vault_log_append', {
      competitionId: C,
      entries: [
        { id: 'local.host0001/000001', key: leg_key(EVENT, second.matchId, 1), value: { cumulative: [5, 2], endedBy: 'target' }, replaces: [], at: at() },
      ],
    });
    await refresh_permissions();
    await card(second.matchId).locator('select').nth(1).selectOption('t1m1');
    await page.getByRole('alert').filter({ hasText: 'Something you sent wasn’t accepted, because the bout is no longer yours.' }).waitFor();
    await card(second.matchId).getByText('Match started; lineup locked.').waitFor();
    expect((await host_log()).heads(lineup_key(EVENT, second.matchId, second.side))).toEqual([]);

    // A reload keeps the captain in, from the stored session.
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Team One' }).waitFor();
    expect(failures).toEqual([]);
    expect(a11y).toEqual([]);
  });

  it('opens from a team’s link at once, and after the code is rotated shows the picker with the notice', async () => {
    const page = await phone();
    const link = team_link(base, C, EVENT, 't2', 'CD34');
    await page.goto(link);
    await page.getByRole('heading', { level: 1, name: 'Team Two' }).waitFor();
    await page.getByText('Code CD34').waitFor();
    await page.getByRole('status').filter({ hasText: 'Connected. Lineups sync straight to the DT and piste.' }).waitFor();
    expect(await page.getByRole('heading', { level: 1, name: 'Team captain check-in' }).count()).toBe(0);

    // The session works: a member ticked here reaches the host.
    await page.getByText('Squad check-in & default order').tap();
    await page.getByRole('checkbox', { name: 'M2 Two' }).tap();
    await check(page, 'squad');
    await expect.poll(async () => (await host_log()).heads(member_present_key(EVENT, 't2', 't2m2')).map((e) => e.value)).toEqual([true]);

    // The bout committee rotates the code: the old link no longer opens, and the stored session is gone with it.
    const rotated = { name: 'Team Two', club: '', nation: '', rank: null, captainCode: 'GH78' };
    await driver.call('vault_log_append', {
      competitionId: C,
      entries: [
        {
          id: 'local.host0001/000101',
          key: team_key(EVENT, 't2'),
          value: rotated,
          replaces: (await host_log()).heads(team_key(EVENT, 't2')).map((e) => e.id),
          at: at(),
        },
      ],
    });
    await page.goto(link);
    await page.getByRole('heading', { level: 1, name: 'Team captain check-in' }).waitFor();
    await page.getByRole('status').filter({ hasText: 'Your previous link expired or the team code was rotated.' }).waitFor();
    await check(page, 'expired');
    await page.goto(`${base}/captain/${C}?event=${EVENT}`);
    await page.getByRole('heading', { level: 1, name: 'Team captain check-in' }).waitFor();

    // The new link opens again.
    await page.goto(team_link(base, C, EVENT, 't2', 'GH78'));
    await page.getByRole('heading', { level: 1, name: 'Team Two' }).waitFor();
    await page.getByText('Code GH78').waitFor();
    expect(failures).toEqual([]);
    expect(a11y).toEqual([]);
  });

  it('shows the standby, follows pushes from the stream without polling, and shows the reconnect notice when the server goes', async () => {
    const context = await browser.newContext({ locale: 'en-GB', viewport: { width: 1920, height: 1080 } });
    const page = await context.newPage();
    page.setDefaultTimeout(10_000);
    page.on('pageerror', (e) => failures.push(String(e)));
    const feeds: string[] = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname.endsWith('/pistes')) feeds.push(r.url());
    });

    await page.goto(`${base}/pistes/${C}?kiosk=1`);
    await page.getByText('No active pistes yet.').waitFor();
    await page.getByText('Live bouts appear here automatically as scoring machines connect.').waitFor();
    // No wake lock on plain http: the board runs without one.
    expect(await page.evaluate(() => 'wakeLock' in navigator)).toBe(false);
    await check(page, 'board standby');

    await driver.call('local_server_push_pistes', {
      competitionId: C,
      title: 'Hall Open',
      pistes: [record('1', 'Right One', 'Left One'), record('2', 'Right Two', 'Left Two')],
    });
    await page.getByRole('heading', { level: 2, name: 'Piste 1' }).waitFor();
    await expect.poll(() => page.title()).toBe('Live pistes · Hall Open');
    const strip = page.locator('li.strip[data-piste="1"]');
    await strip.getByText('Right One').waitFor();
    await check(page, 'board live');
    // The red side on the left shows the left fencer.
    expect(await strip.locator('.side').first().locator('.name').textContent()).toBe('Left One');
    const polled = feeds.length;

    await driver.call('local_server_push_pistes', { competitionId: C, title: 'Hall Open', pistes: [record('1', 'Right One', 'Left One', '4')] });
    await expect.poll(() => strip.locator('.score').first().textContent()).toBe('4');
    await expect.poll(() => page.locator('li.strip').count()).toBe(1);
    await new Promise((r) => setTimeout(r, 2500));
    expect(feeds.length).toBe(polled);

    // A screen for an idle piste shows the standby with the clock.
    await page.goto(`${base}/pistes/${C}?pistes=7`);
    await page.getByText('No active pistes yet.').waitFor();
    expect(await page.locator('.clock').textContent()).toMatch(/^\d\d:\d\d$/);

    await driver.call('local_server_stop');
    await page.getByText('Reconnecting to local server…').waitFor({ timeout: 15_000 });
    await check(page, 'board reconnect');
    expect(failures).toEqual([]);
    expect(a11y).toEqual([]);
  });
});
