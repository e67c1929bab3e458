// The relay match sheet in Chromium: line-ups chosen, legs typed, a bad
// score refused, Sub R, quick fill, priority on the last leg and the saved
// result, each the one batch it should write.
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { describe, expect, it, vi } from 'vitest';

import { use_served_page } from '../support/chromium_page';
import { bundle_components } from '../support/svelte_bundle';

vi.setConfig({ testTimeout: 30_000 });

let page: Page;
use_served_page(
  () => bundle_components(fileURLToPath(new URL('relay/page.ts', import.meta.url))),
  (p) => {
    page = p;
    page.setDefaultTimeout(5000);
  },
);

const M = 'event/ev/bout/d1/ta:tb';
const batches = () => page.evaluate(() => (globalThis as unknown as { vantoSheet: { batches: unknown[] } }).vantoSheet.batches.length);
const last = () => page.evaluate(() => (globalThis as unknown as { vantoSheet: { batches: unknown[] } }).vantoSheet.batches.at(-1));
const sheet = () => page.getByRole('dialog', { name: 'Pool 1, bout 1' });
const score = (leg: number, team: string) => sheet().getByLabel(`Leg ${leg}, ${team}`);
async function type_leg(leg: number, a: string, b: string) {
  await score(leg, 'Team A').fill(a);
  await score(leg, 'Team B').fill(b);
  await score(leg, 'Team B').press('Tab');
}

describe('the relay sheet', () => {
  it('writes each line-up field as the whole line-up of its side', async () => {
    await sheet().waitFor();
    const a = sheet().getByRole('group', { name: 'Team A (1-2-3)' });
    const b = sheet().getByRole('group', { name: 'Team B (4-5-6)' });
    await a.getByText('Waiting').waitFor();
    for (const [i, name] of ['Ann', 'Bea', 'Cat'].entries()) await a.getByLabel(String(i + 1), { exact: true }).selectOption({ label: `${name} OFTA` });
    await a.getByLabel('R', { exact: true }).selectOption({ label: 'Dee OFTA' });
    expect(await last()).toEqual([[`event/ev/lineup/${M}/0`, { starters: ['ta1', 'ta2', 'ta3'], reserve: 'ta4' }]]);
    for (const [i, name] of ['Eva', 'Fay', 'Gil'].entries()) await b.getByLabel(String(i + 4), { exact: true }).selectOption({ label: `${name} OFTB` });
    expect(await last()).toEqual([[`event/ev/lineup/${M}/1`, { starters: ['tb1', 'tb2', 'tb3'], reserve: null }]]);
    await sheet().getByRole('button', { name: 'QR' }).first().click();
    expect(await last()).toBe('qr ta');
  });

  it('types a leg, refuses a score that is no whole number, and records Sub R', async () => {
    await type_leg(1, '5', '3');
    expect(await last()).toEqual([[`event/ev/leg/${M}/1`, { cumulative: [5, 3], endedBy: 'target' }]]);
    const before = await batches();
    await score(2, 'Team A').fill('7.5');
    await score(2, 'Team A').press('Tab');
    await sheet().getByText('Leg 2: scores must be whole numbers >= 0.').waitFor();
    expect(await batches()).toBe(before);
    await score(2, 'Team A').fill('');
    await sheet().getByRole('button', { name: 'Sub R for Team A from leg 2' }).click();
    // Leg 2 is 1-5: Team A's first starter goes out.
    expect(await last()).toEqual([
      [`event/ev/matchMeta/${M}`, { slots123: 0, pBlackAdvantage: 0, sub0: { side: 0, replacedIndex: 0, fromLeg: 2, reason: 'tactical' } }],
    ]);
    await sheet().getByText('Team A: Dee OFTA comes in for Ann OFTA from leg 2.').waitFor();
    expect(await sheet().getByRole('row').filter({ hasText: /^2/ }).first().textContent()).toContain('Dee OFTA R');
  });

  it('quick-fills nine legs and the bout’s result in one batch', async () => {
    await sheet().getByLabel('Team A', { exact: true }).fill('45');
    await sheet().getByLabel('Team B', { exact: true }).fill('38');
    await sheet().getByRole('button', { name: 'Fill 9 legs & save' }).click();
    const batch = (await last()) as [string, unknown][];
    expect(batch.map(([k]) => k)).toEqual([...Array.from({ length: 9 }, (_, i) => `event/ev/leg/${M}/${i + 1}`), 'event/ev/bout/d1/ta:tb']);
    expect(batch.at(-1)).toEqual(['event/ev/bout/d1/ta:tb', { hits: [45, 38], winner: 0 }]);
    await sheet().getByText('Complete: Team A wins 45–38').waitFor();
  });

  it('gives a level last leg to the team with priority and saves the result', async () => {
    await type_leg(9, '44', '44');
    await sheet().getByText("Leg 9: endedBy 'target' requires a unique winner reaching 45.").waitFor();
    await sheet().getByText('Priority:').waitFor();
    await sheet().getByRole('button', { name: 'Team B', exact: true }).click();
    expect(await last()).toEqual([[`event/ev/leg/${M}/9`, { cumulative: [44, 44], endedBy: 'overtime_priority', priority: 1 }]]);
    await sheet().getByText('Complete: Team B wins 44–44').waitFor();
    await sheet().getByRole('button', { name: 'Save match result' }).click();
    expect(await last()).toEqual([['event/ev/bout/d1/ta:tb', { hits: [44, 44], winner: 1 }]]);
    await sheet().getByRole('button', { name: 'Clear legs' }).click();
    expect(((await last()) as [string, unknown][]).map(([k, v]) => [k.split('/').at(-1), v])).toEqual(
      Array.from({ length: 9 }, (_, i) => [String(i + 1), null]),
    );
  });
});
