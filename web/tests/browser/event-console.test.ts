// Running one event on the console in Chromium, in local mode, from the
// keyboard: 24 fencers imported and checked in, a preset, the pools drawn and
// every grid score typed, the ranking and cut checked against standings this
// test works out itself, the tableau fenced to the final, undo, and a reload
// that comes back to the same tab.
import { existsSync } from 'node:fs';
import path from 'node:path';

import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { start_fake_service, type FakeService } from '../../test/fake_service';
import { forward_api } from '../support/chromium';
import { keep_local_competitions, local_competition, open_website, stored_entry_count, type Website } from '../support/local_app';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 90_000 });

const C = '5b1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';
const E = '6c2e3f4a-5b6c-4d7e-9f8a-0b1c2d3e4f5a';

const NATIONS = ['FRA', 'ITA', 'GER', 'HUN', 'USA', 'JPN'];
const FAMILIES =
  'ADLER BRUNO CARON DIAZ EKLUND FABER GARNIER HOLT IBSEN JOLY KOVACS LAINE MOREAU NAGY OKADA PERRIN QUINN ROSSI SATO TANAKA UHL VIDAL WEBER YILMAZ'.split(' ');
const FENCERS = FAMILIES.map((family, i) => ({ family, given: `Ann${i + 1}`, name: `Ann${i + 1} ${family}`, rank: i + 1 }));
const XML = [
  '<?xml version="1.0" encoding="UTF-8"?>',
  '<BaseCompetitionIndividuelle Arme="F" Sexe="F">',
  '<Tireurs>',
  ...FENCERS.map(
    (f, i) =>
      `<Tireur ID="${i + 1}" Nom="${f.family}" Prenom="${f.given}" Club="Club ${i % 6}" Nation="${NATIONS[i % 6]}" Licence="L${i + 1}" Classement="${f.rank}"/>`,
  ),
  '</Tireurs>',
  '</BaseCompetitionIndividuelle>',
].join('\n');

const rank_of = (name: string) => FENCERS.find((f) => f.name === name)!.rank;
// The bout typed level, 2–2, and won on priority: the first two of pool 2, once drawn.
let levelPair: string[] = [];

/** The pool score this test types for two fencers: the better ranked wins 5 to a few, one bout is level and won on priority. */
function score(a: string, b: string): { winner: string; hits: [number, number]; level: boolean } {
  const [ra, rb] = [rank_of(a), rank_of(b)];
  const level = levelPair.includes(a) && levelPair.includes(b) && a !== b;
  const winner = ra < rb ? a : b;
  const loserHits = level ? 2 : (ra + rb) % 5;
  const winnerHits = level ? 2 : 5;
  return { winner, hits: winner === a ? [winnerHits, loserHits] : [loserHits, winnerHits], level };
}

interface Line {
  name: string;
  v: number;
  hs: number;
  hr: number;
}

/** The ranking after the pools as the rules give it: V/M, then indicator, then hits scored; level rows share a place. */
function standings(pools: string[][]): { name: string; place: number; line: Line }[] {
  const lines = new Map<string, Line>();
  for (const pool of pools) {
    for (const name of pool) lines.set(name, { name, v: 0, hs: 0, hr: 0 });
    for (let i = 0; i < pool.length; i++)
      for (let j = i + 1; j < pool.length; j++) {
        const s = score(pool[i], pool[j]);
        const [a, b] = [lines.get(pool[i])!, lines.get(pool[j])!];
        a.hs += s.hits[0];
        a.hr += s.hits[1];
        b.hs += s.hits[1];
        b.hr += s.hits[0];
        lines.get(s.winner)!.v++;
      }
  }
  const bouts = pools[0].length - 1;
  const key = (l: Line) => [l.v / bouts, l.hs - l.hr, l.hs];
  const sorted = [...lines.values()].sort((x, y) => {
    const [kx, ky] = [key(x), key(y)];
    for (let i = 0; i < 3; i++) if (kx[i] !== ky[i]) return ky[i] - kx[i];
    return 0;
  });
  return sorted.map((line) => {
    const first = sorted.findIndex((o) => key(o).join() === key(line).join());
    return { name: line.name, place: first + 1, line };
  });
}

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('running an event on the console', () => {
  let service: FakeService;
  let app: Website;
  let page: Page;
  let origin: string;
  let pools: string[][] = [];

  beforeAll(async () => {
    service = await start_fake_service();
    app = await open_website(forward_api(service.origin));
    ({ page, origin } = app);
    const event = { id: E, weapon: 'foil', gender: 'women', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' };
    await keep_local_competitions(page, [local_competition({ id: C, events: [event] })]);
  }, 60_000);

  afterAll(async () => {
    await app?.close();
    await service?.close();
  });

  const stored = () => stored_entry_count(page, C);
  const tabs = () => page.getByRole('navigation', { name: 'Parts of this event' });
  const next = () => page.locator('p.next');
  const status = () => page.getByRole('status').first();
  const pool = (n: number) => page.getByRole('region', { name: `Pool ${n}`, exact: true });
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.id ?? '');

  it('imports the entries, checks everyone in and offers the draw once three are here', async () => {
    await page.goto(`${origin}/competitions/${C}/events/${E}`);
    await page.getByRole('heading', { level: 1, name: 'Senior Women’s Foil' }).waitFor();
    expect(await page.title()).toBe('Senior Women’s Foil · Harbour Cup');
    await next().getByText('add the fencers who’ve entered.').waitFor();
    // On this laptop only, nobody is signed in: the status line says nothing.
    expect((await status().textContent())?.trim()).toBe('');
    await page.getByLabel('Choose a file (FIE XML, FFF, CSV or text)').setInputFiles({ name: 'e.xml', mimeType: 'text/xml', buffer: Buffer.from(XML) });
    await page.getByRole('region', { name: 'Fencers in the list' }).getByRole('button', { name: 'Import' }).click();
    await page.getByText('0 here of 24 entered').waitFor();
    await next().getByText('check them in as they arrive: 24 entered.').waitFor();
    // Two here: the draw would refuse, so the bar still asks to check in; a third offers it.
    for (const f of FENCERS.slice(0, 2)) await page.getByRole('checkbox', { name: f.name }).check();
    await page.getByText('2 here of 24 entered').waitFor();
    await next().getByText('check them in as they arrive: 24 entered.').waitFor();
    await page.getByRole('checkbox', { name: FENCERS[2].name }).check();
    await next().getByText('draw the pools: 3 here.').waitFor();
    await page.getByRole('button', { name: 'Everyone is here' }).click();
    await next().getByText('draw the pools: 24 here.').waitFor();
  });

  it('takes a preset and draws the pools, its heading taking focus', async () => {
    await tabs().getByRole('link', { name: 'Format' }).click();
    await page.getByRole('button', { name: /^FIE \/ Open \(25% cut\)/ }).click();
    await expect.poll(() => page.getByRole('button', { name: /^FIE \/ Open \(25% cut\)/ }).getAttribute('aria-pressed')).toBe('true');
    await next().getByRole('link', { name: 'Pools' }).click();
    expect(new URL(page.url()).hash).toBe('#pools');
    await page.getByRole('button', { name: 'Draw the pools' }).click();
    await pool(4).waitFor();
    await expect.poll(focused).toBe('pools-heading');
    await next().getByText('60 pool bouts still to come in.').waitFor();
    pools = [];
    for (let n = 1; n <= 4; n++) pools.push(await pool(n).locator('table.grid tbody th[scope="row"]').allTextContents());
    expect(pools.flat().sort()).toEqual(FENCERS.map((f) => f.name).sort());
    levelPair = pools[1].slice(0, 2);
  });

  it('takes every grid score from the keyboard, refuses one and asks about a level score', async () => {
    for (let n = 1; n <= 4; n++) {
      const names = pools[n - 1];
      await pool(n)
        .getByRole('textbox', { name: `${names[0]} against ${names[1]}` })
        .focus();
      for (let i = 0; i < names.length; i++)
        for (let j = 0; j < names.length; j++) {
          if (i === j) continue;
          const s = score(names[i], names[j]);
          const mine = s.hits[0];
          const box = s.level ? String(mine) : s.winner === names[i] ? 'V' : `D${mine}`;
          expect(await focused()).toBe(`${names[i]} against ${names[j]}`);
          if (n === 1 && i === 0 && j === 1) {
            // Six hits in a five-hit pool: refused by its sheet, nothing written.
            const before = await stored();
            await page.keyboard.type('V6');
            await page.keyboard.press('Enter');
            await pool(1).getByRole('alert').waitFor();
            expect(await stored()).toBe(before);
            await pool(1)
              .getByRole('textbox', { name: `${names[0]} against ${names[1]}` })
              .focus();
            await page.keyboard.press('Control+a');
          }
          await page.keyboard.type(box);
          await page.keyboard.press('Enter');
          if (s.level && i > j) {
            const question = pool(n).getByRole('group', { name: 'Level at 2. Who won on priority?' });
            await question.waitFor();
            await question.getByRole('button', { name: s.winner }).click();
            await pool(n).getByText(`${s.winner} won on priority.`).waitFor();
            const after = j + 1 === i ? j + 2 : j + 1;
            if (after < names.length)
              await pool(n)
                .getByRole('textbox', { name: `${names[i]} against ${names[after]}` })
                .focus();
            else if (i + 1 < names.length)
              await pool(n)
                .getByRole('textbox', { name: `${names[i + 1]} against ${names[0]}` })
                .focus();
          }
        }
      await pool(n).getByText('All 15 bouts complete').waitFor();
    }
    await next().getByText('make the tableau.').waitFor();
  });

  it('keeps Ctrl+Z inside a score box to the box, and undoes the last pool score outside it', async () => {
    const names = pools[3];
    const box = pool(4).getByRole('textbox', { name: `${names[4]} against ${names[5]}` });
    const before = await stored();
    await box.focus();
    await page.keyboard.press('Control+z');
    await page.getByRole('heading', { level: 2, name: 'Pools' }).focus();
    expect(await stored()).toBe(before);
    await page.getByRole('button', { name: 'Undo the last pool score' }).waitFor();
    await page.keyboard.press('Control+z');
    await pool(4).getByText('14 of 15 bouts complete').waitFor();
    expect(await box.inputValue()).toBe('');
    await next().getByText('1 pool bout still to come in.').waitFor();
    const s = score(names[4], names[5]);
    await box.fill(s.winner === names[4] ? 'V' : `D${s.hits[0]}`);
    await box.press('Enter');
    await pool(4)
      .getByRole('textbox', { name: `${names[5]} against ${names[4]}` })
      .fill(s.winner === names[5] ? 'V' : `D${s.hits[1]}`);
    await page.getByRole('heading', { level: 2, name: 'Pools' }).focus();
    await pool(4).getByText('All 15 bouts complete').waitFor();
  });

  it('ranks the pools as the rules do and cuts a quarter', async () => {
    const want = standings(pools);
    const ranking = page.locator('#ranking');
    await ranking.getByRole('heading', { name: 'Ranking after the pools · complete' }).waitFor();
    const table = ranking.locator('div.no-print table').first();
    const rows = await table
      .locator('tbody tr:not(.cut)')
      .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent?.trim() ?? '')));
    expect(rows.map((r) => [Number(r[0]), r[1]])).toEqual(want.map((w) => [w.place, w.name]));
    expect(rows.map((r) => r[3])).toEqual(want.map((w) => `${w.line.v}/5`));
    // A quarter of 24 is left out: the line falls after the 18th, unless a tie at the cut takes more through.
    const through = want.filter((w) => w.place <= 18).length;
    const rowsBeforeCut = await table.locator('tbody tr').evaluateAll((trs) => trs.findIndex((tr) => tr.classList.contains('cut')));
    expect(rowsBeforeCut).toBe(through);
  });

  it('prints the open pools tab alone on Ctrl+P, lets the browser print a tab without a part, and leaves no mark', async () => {
    // The print call records what the page shows under print media.
    await page.evaluate(() => {
      const w = window as unknown as { printed: string[] };
      w.printed = [];
      window.print = () => void w.printed.push(document.body.innerText);
    });
    const printed = () => page.evaluate(() => (window as unknown as { printed: string[] }).printed);
    const marks = () => page.evaluate(() => document.querySelectorAll('[data-print-part], [data-print-target], [data-print-ancestor]').length);
    await page.emulateMedia({ media: 'print' });
    try {
      await page.locator('#pools-heading').focus();
      await page.keyboard.press('Control+p');
      await expect.poll(async () => (await printed()).length).toBe(1);
      const [pools] = await printed();
      for (let n = 1; n <= 4; n++) expect(pools).toContain(`Pool ${n}`);
      // Each pool is a sheet of its own, with its bouts; the console's header stays off them.
      expect(pools.split('Bout order').length - 1).toBe(4);
      expect(pools).not.toContain('Ranking after the pools');
      expect(pools).not.toContain('Next:');
      expect(await marks()).toBe(0);
      await page.emulateMedia({ media: 'screen' });
      await tabs().getByRole('link', { name: 'Format' }).click();
      await page.emulateMedia({ media: 'print' });
      await page.keyboard.press('Control+p');
      await expect.poll(async () => (await printed()).length).toBe(2);
      expect((await printed())[1]).toContain('FIE / Open (25% cut)');
      expect((await printed())[1]).not.toContain('Pool 1');
      expect(await marks()).toBe(0);
    } finally {
      await page.emulateMedia({ media: 'screen' });
    }
    await tabs().getByRole('link', { name: 'Pools' }).click();
  });

  it('has the printed sheets on the page when the browser itself prints, and only then', async () => {
    const sheets = () => page.evaluate(() => document.querySelectorAll('.pool-sheets, .ranking.print-only').length);
    await page.getByRole('heading', { level: 2, name: 'Pools' }).waitFor();
    expect(await sheets()).toBe(0);
    // The browser lays the page out for print as soon as its before-print event is handled.
    const during = await page.evaluate(() => {
      dispatchEvent(new Event('beforeprint'));
      return document.querySelectorAll('.pool-sheets, .ranking.print-only').length;
    });
    expect(during).toBe(2);
    await page.evaluate(() => dispatchEvent(new Event('afterprint')));
    await expect.poll(sheets).toBe(0);
  });

  it('makes the tableau and fences it to the final, with joint thirds', async () => {
    await next().getByRole('link', { name: 'Direct elimination' }).click();
    expect(await focused()).toBe('elimination-heading');
    await page.getByRole('button', { name: 'Create tableau' }).click();
    await next().getByText('fence the direct elimination.').waitFor();
    const through = standings(pools)
      .filter((w) => w.place <= 18)
      .map((w) => w.name);
    for (const round of ['Table of 32', 'Table of 16', 'Table of 8', 'Semi-finals', 'Final']) {
      const group = page.getByRole('group', { name: round, exact: true });
      await group.waitFor();
      const fields: Locator = group.getByRole('textbox', { name: /’s hits against / });
      const count = await fields.count();
      for (let k = 0; k < count; k += 2) {
        const label = (await fields.nth(k).getAttribute('aria-label'))!;
        const [a, b] = label.split('’s hits against ');
        const aWins = through.indexOf(a) < through.indexOf(b);
        await fields.nth(k).fill(aWins ? '15' : '9');
        await fields.nth(k).press('Enter');
        await page.keyboard.type(aWins ? '9' : '15');
        await page.keyboard.press('Tab');
      }
    }
    await next().getByText('it’s over: the results are ready.').waitFor();
    // Results come first once final.
    expect(await tabs().getByRole('link').first().textContent()).toBe('Results');
    await tabs().getByRole('link', { name: 'Results' }).click();
    const places = await page.locator('section[aria-labelledby="results-heading"] tbody tr td:first-child').allTextContents();
    expect(places.slice(0, 4).map((p) => p.replace(/\D/g, ''))).toEqual(['1', '2', '3', '3']);
  });

  it('undoes the final and comes back to the same tab after a reload', async () => {
    await tabs().getByRole('link', { name: 'Direct elimination' }).click();
    await page.getByRole('heading', { level: 2, name: 'Direct elimination' }).focus();
    await page.getByRole('button', { name: 'Undo the last tableau score' }).click();
    await next().getByText('fence the direct elimination.').waitFor();
    await page.reload();
    await page.getByRole('heading', { level: 2, name: 'Direct elimination' }).waitFor();
    expect(await tabs().getByRole('link', { name: 'Direct elimination' }).getAttribute('aria-current')).toBe('page');
    await next().getByText('fence the direct elimination.').waitFor();
    const final = page.getByRole('group', { name: 'Final', exact: true }).getByRole('textbox');
    expect(await final.evaluateAll((inputs) => (inputs as HTMLInputElement[]).map((i) => i.value))).toEqual(['', '']);
  });

  it('keeps a removed event’s data on show beside its notice', async () => {
    await page.evaluate((e) => {
      const list = JSON.parse(localStorage.getItem('vanto-local')!) as { events: { id: string }[] }[];
      list[0].events = list[0].events.filter((x) => x.id !== e);
      localStorage.setItem('vanto-local', JSON.stringify(list));
    }, E);
    await page.reload();
    await page.getByText('This event has been taken off the competition', { exact: false }).waitFor();
    await page.getByRole('link', { name: 'the competition’s page' }).waitFor();
    await tabs().getByRole('link', { name: 'Direct elimination' }).waitFor();
    await page.getByRole('group', { name: 'Final', exact: true }).waitFor();
  });
});
