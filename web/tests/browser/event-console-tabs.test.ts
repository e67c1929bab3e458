// Every tab of the console under axe-core in Chromium, in local mode: a
// two-round event with pools, a tableau under way, a card and results; a team
// event with its pools drawn; an event before its draw; open sparring; the
// forms and dialogs as they open. The two-round event also opens at
// #ranking-2, the second round's ranking.

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { TestEvent } from '../../test/competition_event';
import { card_key } from '../../src/lib/competition/cards/keys';
import { present_key } from '../../src/lib/competition/entries/keys';
import { PRESETS, TEAM_PRESETS } from '../../src/lib/competition/event/rounds';
import { sparring_key } from '../../src/lib/competition/sparring/keys';
import { member_key, member_present_key, team_key } from '../../src/lib/competition/teams/keys';
import type { Entry, Json } from '../../src/lib/log/entry';
import { axe_violations } from '../support/axe';
import { local_competition, open_website, type Website } from '../support/local_app';
import { seed_log } from '../support/seed_log';
import { has_web_build } from '../support/web_build';

vi.setConfig({ testTimeout: 60_000 });

const C = '9a4b5c6d-7e8f-4a0b-9c1d-2e3f4a5b6c7d';
const TWO = '0b5c6d7e-8f9a-4b1c-8d2e-3f4a5b6c7d8e';
const TEAM = '1c6d7e8f-9a0b-4c2d-9e3f-4a5b6c7d8e9f';
const FRESH = '2d7e8f9a-0b1c-4d3e-8f4a-5b6c7d8e9f0a';
const SPARRING = '3e8f9a0b-1c2d-4e4f-9a5b-6c7d8e9f0a1b';

const rounds = (id: string) => [...PRESETS, ...TEAM_PRESETS].find((p) => p.id === id)!.rounds;

/** The events' entries, as one log of the competition; each event's register writes as a device of its own. */
function competition_log(): Entry[] {
  const two = new TestEvent(rounds('two_pools'), 12, { eventId: TWO });
  two.draw_pools(1, [6, 6]);
  two.score_pools(1);
  two.draw_pools(2, [6, 6]);
  two.score_pools(2);
  two.make_table(3);
  two.play(3, undefined, 4);
  two.write([[card_key(TWO, '2026-06-06T10:00:00.000Z-0a1b2c3d'), { fencer: 'f001', colour: 'yellow', at: 'Pool 1, bout 4', by: '' }]]);

  const team = new TestEvent(rounds('team_pools_de_8'), 0, { eventId: TEAM });
  for (let t = 1; t <= 4; t++) {
    const id = `t${t}`;
    team.write([
      [team_key(TEAM, id), { name: `Team ${t}`, club: `Club ${t}`, nation: 'FRA', rank: t }],
      [present_key(TEAM, id), true],
    ]);
    for (let m = 1; m <= 3; m++)
      team.write([
        [member_key(TEAM, id, `m${t}${m}`), { given: `Ann${m}`, family: `Team${t}`, club: `Club ${t}`, nation: 'FRA', licence: '', rank: null } as Json],
        [member_present_key(TEAM, id, `m${t}${m}`), true],
      ]);
  }
  team.draw_pools(1, [4]);

  // Everyone here, nothing drawn: the draw form.
  const fresh = new TestEvent(rounds('standard'), 9, { eventId: FRESH });

  const sparring = new TestEvent([], 3, { eventId: SPARRING });
  sparring.write([[sparring_key(SPARRING, '0a1b2c3d'), { a: 'f001', b: 'f002', hits: [5, 3], winner: 0, at: '2026-06-06T10:00:00Z', target: 5 }]]);

  const device = (ev: TestEvent, name: string) => {
    const as = (id: string) => id.replace(/^[^/]*\//, `${name}/`);
    return ev.register.entries.map((e) => ({ ...e, id: as(e.id), replaces: e.replaces.map(as) }));
  };
  return [...device(two, 'dev.two'), ...device(team, 'dev.team'), ...device(fresh, 'dev.fresh'), ...device(sparring, 'dev.sparring')];
}

const event = (id: string, weapon: string, participants: string) => ({
  ...{ id, weapon, gender: 'women', category: 'Senior', mode: 'standing', participants },
  format: participants === 'team' ? 'relay' : 'standard',
});
const COMPETITION = local_competition({
  id: C,
  events: [
    event(TWO, 'foil', 'individual'),
    event(TEAM, 'epee', 'team'),
    event(FRESH, 'sabre', 'individual'),
    { ...event(SPARRING, 'epee', 'individual'), format: 'sparring' },
  ],
});

describe.skipIf(!has_web_build())('the console’s tabs', () => {
  let app: Website;
  let page: Page;
  let origin: string;

  beforeAll(async () => {
    // A blank page of the same origin seeds the browser's store before the application opens it.
    app = await open_website((req, res) => {
      if (req.url !== '/seed.html') return false;
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end('<!doctype html><meta charset="utf-8"><title>seed</title>');
      return true;
    });
    ({ page, origin } = app);
    await page.goto(`${origin}/seed.html`);
    await page.evaluate((list) => localStorage.setItem('vanto-local', list), JSON.stringify([COMPETITION]));
    await seed_log(page, C, competition_log());
  }, 60_000);

  afterAll(async () => {
    await app?.close();
  });

  const tabs = () => page.getByRole('navigation', { name: 'Parts of this event' });

  const violations = () => axe_violations(page);

  /** Opens every tab of the event in turn and runs axe on each; `more` looks inside a tab before its check. */
  async function check_every_tab(eventId: string, want: string[], more: Record<string, () => Promise<void>> = {}) {
    await page.goto(`${origin}/competitions/${C}/events/${eventId}#entries`);
    await page.getByRole('heading', { level: 2 }).first().waitFor();
    const names = (await tabs().getByRole('link').allTextContents()).map((s) => s.trim());
    expect(names).toEqual(want);
    const found: string[] = [];
    for (const name of names) {
      await tabs().getByRole('link', { name, exact: true }).click();
      // A tab's heading starts with its name ("Results (so far)").
      await page.getByRole('heading', { level: 2, name: new RegExp(`^${name}`) }).waitFor();
      found.push(...(await violations()).map((v) => `${name}: ${v}`));
      if (more[name]) {
        await more[name]();
        found.push(...(await violations()).map((v) => `${name}, inside: ${v}`));
      }
    }
    expect(found).toEqual([]);
  }

  it('opens a two-round event at #ranking-2 on the second round’s ranking', async () => {
    await page.goto(`${origin}/competitions/${C}/events/${TWO}#ranking-2`);
    const heading = page.locator('#ranking-2-heading');
    await heading.waitFor();
    expect(await heading.textContent()).toContain('Ranking after round 2');
    expect(await tabs().getByRole('link', { name: 'Round 2' }).getAttribute('aria-current')).toBe('page');
    expect(await page.locator('#ranking-heading').count()).toBe(0);
    await expect.poll(() => heading.evaluate((h) => h.getBoundingClientRect().top < window.innerHeight)).toBe(true);
  });

  it('finds nothing on any tab of a two-round event', async () => {
    await check_every_tab(TWO, ['Fencers', 'Format', 'Round 1', 'Round 2', 'Direct elimination', 'Cards', 'Results']);
  });

  it('finds nothing in the console’s forms and dialogs as they open', async () => {
    const found: string[] = [];
    const check = async (what: string) => found.push(...(await violations()).map((v) => `${what}: ${v}`));
    const dialog = () => page.getByRole('dialog');

    await page.goto(`${origin}/competitions/${C}/events/${TWO}#entries`);
    await tabs().getByRole('link', { name: 'Fencers', exact: true }).click();
    await page.getByRole('button', { name: 'Add one fencer' }).click();
    await page.getByLabel('Add one fencer').getByRole('button', { name: 'Add one fencer' }).waitFor();
    await check('fencer form');
    await page.getByText('Import fencers', { exact: true }).click();
    await page.getByRole('tab', { name: 'Paste a list' }).click();
    await check('import');
    await tabs().getByRole('link', { name: 'Format', exact: true }).click();
    for (const more of await page.getByText('More', { exact: true }).all()) await more.click();
    await check('round options');

    await tabs().getByRole('link', { name: 'Round 2', exact: true }).click();
    await page.getByRole('button', { name: 'Discard draw' }).click();
    await dialog().waitFor();
    await check('discard draw');
    await dialog().getByRole('button', { name: 'Keep it' }).last().click();
    await page.getByText('Schedule & reports', { exact: true }).click();
    await page.getByLabel('Wave interval (min)').waitFor();
    await check('schedule panel');
    await page.getByRole('button', { name: 'Create event from this round' }).click();
    await dialog().waitFor();
    await check('derive dialog');
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });

    // Round 2 is drawn: changing a score of round 1 asks, and "Cancel" leaves the log's score in its fields.
    await tabs().getByRole('link', { name: 'Round 1', exact: true }).click();
    const field = page.getByRole('textbox', { name: /’s hits against / }).first();
    const [a, b] = (await field.getAttribute('aria-label'))!.split('’s hits against ');
    const box = page.getByRole('textbox', { name: `${a} against ${b}`, exact: true });
    await page.getByText('Move a fencer to another pool', { exact: true }).click();
    await page.getByRole('button', { name: 'Move them' }).waitFor();
    await check('hand move form');
    const before = [await field.inputValue(), await box.inputValue()];
    await field.fill('4');
    await page.keyboard.press('Tab');
    await dialog().getByText(`A later round is already drawn. Changing ${a} vs ${b} will make it stale.`).waitFor();
    await check('stale score question');
    await dialog().getByRole('button', { name: 'Cancel' }).last().click();
    await dialog().waitFor({ state: 'detached' });
    expect([await field.inputValue(), await box.inputValue()]).toEqual(before);

    await tabs().getByRole('link', { name: 'Direct elimination', exact: true }).click();
    // American English says "Strip".
    await page
      .getByText(/^(Piste|Strip), referee, or no bout$/)
      .first()
      .click();
    await page.getByRole('combobox', { name: 'No bout' }).first().waitFor();
    await check('bout editor');
    // Seed 8 goes on to win the next round; changing their first bout then asks, and "Cancel" shows the log's score again.
    await page.getByLabel('Ann FAM2’s hits against Ann FAM7').fill('15');
    await page.getByLabel('Ann FAM7’s hits against Ann FAM2').fill('9');
    await page.keyboard.press('Tab');
    await page.getByRole('button', { name: 'Undo the last tableau score' }).waitFor();
    const top = page.getByLabel('Ann FAM8’s hits against Ann FAM7');
    const bottom = page.getByLabel('Ann FAM7’s hits against Ann FAM8');
    const stored = [await top.inputValue(), await bottom.inputValue()];
    await top.fill('15');
    await bottom.fill('2');
    await page.keyboard.press('Tab');
    await dialog().getByText('Later bouts already have scores. Changing Ann FAM8 vs Ann FAM7 will clear dependent scores.').waitFor();
    await check('score change question');
    await dialog().getByRole('button', { name: 'Cancel' }).last().click();
    await dialog().waitFor({ state: 'detached' });
    expect([await top.inputValue(), await bottom.inputValue()]).toEqual(stored);
    await page.getByRole('button', { name: /^Assign (pistes|strips)$/ }).click();
    await page.getByRole('group', { name: /^Assign (pistes|strips)$/ }).waitFor();
    await check('sections panel');
    // Seeds 5 and 6 have fenced their first bouts: the refusal is said beside the swap form, and nothing is written.
    await page.getByText('Swap two fencers', { exact: true }).click();
    const swap = page.getByRole('form', { name: 'Swap two fencers' });
    await swap.getByLabel('First fencer').selectOption({ index: 5 });
    await swap.getByLabel('Second fencer').selectOption({ index: 6 });
    await swap.getByRole('button', { name: 'Swap fencers' }).click();
    const refusal = page.locator('details:has(> form) + [role=alert]');
    expect(await refusal.textContent()).toBe('Cannot swap a fencer who already has a recorded DE bout.');
    expect(await page.getByText(/^Swapped /).count()).toBe(0);
    await check('swap form');
    await page.getByRole('button', { name: 'Discard tableau' }).click();
    await dialog().waitFor();
    await check('discard tableau');
    await dialog().getByRole('button', { name: 'Keep it' }).last().click();
    await dialog().waitFor({ state: 'detached' });

    expect(found).toEqual([]);
  });

  it('finds nothing on any tab of an event before its draw', async () => {
    await check_every_tab(FRESH, ['Fencers', 'Format', 'Pools', 'Cards']);
  });

  it('finds nothing on any tab of an open sparring event', async () => {
    await check_every_tab(SPARRING, ['Fencers', 'Bouts', 'Cards', 'Results']);
  });

  it('finds nothing on any tab of a team event, its matches panel included', async () => {
    await check_every_tab(TEAM, ['Teams', 'Format', 'Pools', 'Direct elimination', 'Cards'], {
      Teams: () => page.getByRole('tab', { name: 'Matches' }).click(),
    });
  });
});
