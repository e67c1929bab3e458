// The competition page in Chromium, in local mode: events added, renamed and
// removed, a refused form that keeps what was typed, a timetable read from
// the places in the log, and a venue whose pistes and screen are set up.
import { existsSync } from 'node:fs';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { TestEvent } from '../../test/competition_event';
import { start_fake_service, type FakeService } from '../../test/fake_service';
import { pool_place, where_key } from '../../src/lib/competition/dispatch/keys';
import { write_pool_score } from '../../src/lib/competition/pools/pool_scores';
import type { Entry } from '../../src/lib/log/entry';
import { forward_api } from '../support/chromium';
import { keep_local_competitions, local_competition, open_website, type Website } from '../support/local_app';
import { seed_log } from '../support/seed_log';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const C = '7c3e4f5a-6b7c-4d8e-9f0a-1b2c3d4e5f6a';
const E = '8d4f5a6b-7c8d-4e9f-8a1b-2c3d4e5f6a7b';

/** A foil event of 7 in two pools, the first scored, both placed on pistes with times. */
function timetable_log(): Entry[] {
  const e = new TestEvent(
    [
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 15 },
    ],
    7,
    { eventId: E },
  );
  const drawn = e.draw_pools(1, [4, 3]);
  e.write([
    [where_key(E, pool_place(drawn.id, 1)), { piste: '2', referee: 'Ann Ref', time: '09:00' }],
    [where_key(E, pool_place(drawn.id, 2)), { piste: '10', referee: 'Bob Ref', time: '09:30' }],
  ]);
  for (const b of drawn.pools[0].bouts) e.write([write_pool_score(E, drawn.id, b.right, b.left, { hits: [5, 2], winner: 'right' })]);
  return e.register.entries;
}

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('the competition page in local mode', () => {
  let service: FakeService;
  let app: Website;
  let page: Page;
  let origin: string;

  beforeAll(async () => {
    service = await start_fake_service();
    app = await open_website(forward_api(service.origin));
    ({ page, origin } = app);
    // British English: pistes are pistes.
    await page.addInitScript(() => Object.defineProperty(navigator, 'language', { get: () => 'en-GB' }));
    const event = { id: E, weapon: 'foil', gender: 'men', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' };
    await keep_local_competitions(page, [local_competition({ id: C, venue: 'Dock Hall', events: [event] })]);
    // The event's log, as this browser keeps it.
    await page.goto(`${origin}/competitions`);
    await seed_log(page, C, timetable_log());
  }, 60_000);

  afterAll(async () => {
    await app?.close();
    await service?.close();
  });

  const events = () => page.getByRole('region', { name: /^Events/ });
  const addForm = () => page.getByRole('region', { name: 'Add an event' });

  it('adds an event, and a refused duplicate keeps what was typed', async () => {
    await page.goto(`${origin}/competitions/${C}`);
    await page.getByRole('heading', { level: 1, name: 'Harbour Cup' }).waitFor();
    // Computed from the log: no answer of this device's carries it pre-made.
    await events().getByText('Pools: 6 of 9 bouts in').waitFor();
    await addForm().getByLabel('Weapon').selectOption({ label: 'Épée' });
    await addForm().getByLabel('Gender').selectOption({ label: 'Women' });
    await addForm().getByRole('combobox', { name: 'Age category' }).fill('Veteran');
    await addForm().getByRole('button', { name: 'Add event' }).click();
    await page.getByRole('status').filter({ hasText: 'Added.' }).waitFor();
    await events().getByRole('link', { name: 'Veteran Women’s Épée' }).waitFor();
    expect(await addForm().getByRole('combobox', { name: 'Age category' }).inputValue()).toBe('Senior');

    await addForm().getByLabel('Weapon').selectOption({ label: 'Épée' });
    await addForm().getByLabel('Gender').selectOption({ label: 'Women' });
    await addForm().getByRole('combobox', { name: 'Age category' }).fill('Veteran');
    await addForm().getByRole('button', { name: 'Add event' }).click();
    await page.getByRole('alert').filter({ hasText: 'This competition already has Veteran Women’s Épée.' }).waitFor();
    expect(await addForm().getByRole('combobox', { name: 'Age category' }).inputValue()).toBe('Veteran');
    expect(await addForm().getByLabel('Weapon').inputValue()).toBe('epee');
  });

  it('renames an event; an event removed meanwhile is a problem, not the list', async () => {
    const row = events().getByRole('listitem').filter({ hasText: 'Veteran Women’s Épée' });
    await row.getByText('Rename').click();
    await row.getByRole('combobox', { name: 'New category' }).fill('Cadet');
    await row.getByRole('button', { name: 'Save changes' }).click();
    await events().getByRole('link', { name: 'Cadet Women’s Épée' }).waitFor();

    // Another tab removes it while this one still shows it.
    await page.evaluate((e) => {
      const list = JSON.parse(localStorage.getItem('vanto-local')!);
      list[0].events = list[0].events.filter((x: { id: string }) => x.id === e);
      localStorage.setItem('vanto-local', JSON.stringify(list));
    }, E);
    const stale = events().getByRole('listitem').filter({ hasText: 'Cadet Women’s Épée' });
    await stale.getByText('Rename').click();
    await stale.getByRole('combobox', { name: 'New category' }).fill('Junior');
    await stale.getByRole('button', { name: 'Save changes' }).click();
    await page.getByRole('alert').filter({ hasText: 'That event is no longer in this competition.' }).waitFor();
    expect(new URL(page.url()).pathname).toBe(`/competitions/${C}`);
    await events().getByRole('link', { name: 'Senior Men’s Foil' }).waitFor();
  });

  it('shows the timetable from the places in the log, on one day without a Date column', async () => {
    await page.getByRole('navigation', { name: 'On this page' }).getByRole('link', { name: 'Timetable' }).click();
    expect(new URL(page.url()).hash).toBe('#timetable');
    const table = page.getByRole('table', { name: 'Timetable' });
    await table.waitFor();
    expect(await table.getByRole('columnheader').allTextContents()).toEqual(['Time', 'Piste', 'Event', 'Round', 'Detail', 'Referee', 'Status']);
    const rows = await table.getByRole('row').allTextContents();
    expect(rows.slice(1)).toEqual(['09:002Senior Men’s FoilPool 14 fencersAnn RefDone', '09:3010Senior Men’s FoilPool 23 fencersBob RefScheduled']);
    await page.getByRole('button', { name: 'Print timetable' }).waitFor();
  });

  it('asks before removing an event with fencers in it, then removes it', async () => {
    await page.getByRole('navigation', { name: 'On this page' }).getByRole('link', { name: 'Events' }).click();
    const row = events().getByRole('listitem').filter({ hasText: 'Senior Men’s Foil' });
    await row.getByRole('button', { name: 'Remove Senior Men’s Foil' }).click();
    await row.getByText('This event has fencers or scores in it.', { exact: false }).click();
    await row.getByRole('button', { name: 'Yes, remove it' }).click();
    await page.getByRole('status').filter({ hasText: 'Removed. Add the same event again' }).waitFor();
    await events().getByText('No events yet. Add the first one below.').waitFor();
  });

  it('saves the venue, then gives it pistes 1-40 and a screen', async () => {
    await page.goto(`${origin}/competitions/${C}#venue`);
    await page.getByRole('button', { name: 'Save “Dock Hall” as a reusable venue' }).click();
    await page.getByRole('heading', { level: 2, name: 'Dock Hall' }).getByRole('link').click();
    await page.waitForURL((url) => url.pathname.startsWith('/venues/'));
    const first = page.getByLabel('First piste number');
    // Typed in and cleared: empty again, so its proposal counts.
    await first.fill('7');
    await first.fill('');
    await page.getByLabel('Last piste number').fill('40');
    await page.getByRole('group', { name: 'Pistes' }).getByRole('button', { name: 'Add', exact: true }).first().click();
    await page.getByText('40 pistes', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.getByText('40 pistes · 1-40').waitFor();

    await page.getByRole('button', { name: '+ Add screen' }).click();
    await page.getByLabel('Screen name').fill('Wall TV 1');
    await page.getByLabel('Pistes on this screen').fill('1-4');
    await page.getByLabel('Mirror left and right').check();
    await page.getByRole('button', { name: 'Add screen', exact: true }).click();
    await page.getByRole('status').filter({ hasText: 'Screen added.' }).waitFor();
    await page.getByText('1-4 · Mirror sides').waitFor();
    // Signed out there is no all-pistes link, so no board link either.
    expect(await page.getByRole('link', { name: 'Open' }).count()).toBe(0);
  });
});
