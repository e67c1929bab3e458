// Repêchage and placement bouts through the register: the blocks of places
// each round gives, waiting rounds, repeat bouts avoided, and the sub-tables
// for exact places.
import { describe, expect, it } from 'vitest';

import { bout_of, fencer_id, TestEvent, tr } from '../../../../test/competition_event';
import { say } from '../pools/texts';
import { table_sections, type DeTable } from './tableau';
import { auto_swap_line } from './tableau_actions';

const de = (more: object = {}) => ({ kind: 'de', hits: 15, third: false, ...more });
const sorted = (t: DeTable) => t.places.map((p) => p.place);
const block = (t: DeTable, ids: readonly string[]) =>
  t.places
    .filter((p) => ids.includes(p.id))
    .map((p) => p.place)
    .sort((a, b) => a - b);
const losers = (t: DeTable, id: string) =>
  t.repechage
    .find((r) => r.id === id)!
    .bouts.filter((b) => !b.bye)
    .map((b) => (b.winner === 'top' ? b.bottom : b.top)!.fencer.id);

describe('repêchage', () => {
  it('places each repêchage round’s losers in its block: 25-32, 17-24, 13-16, 9-12, then the final of 8', () => {
    const ev = new TestEvent([de({ repechage: 32 })], 32);
    ev.make_table(1);
    const t = ev.play(1);
    expect(t.finished).toBe(true);
    expect(t.repechageFrom).toBe(32);
    expect(t.tables.map((r) => r.name)).toEqual(['Table of 32', 'Table of 16', 'Table of 8']);
    expect(t.repechage.map((r) => `${r.name}: ${r.bouts.length}`)).toEqual([
      'Repêchage round 1: 8',
      'Repêchage round 2: 8',
      'Repêchage round 3: 4',
      'Repêchage round 4: 4',
    ]);
    expect(t.final.map((r) => r.bouts.map((b) => b.key).join(' '))).toEqual(['f/8/1 f/8/2 f/8/3 f/8/4', 'f/4/1 f/4/2', 'f/2/1']);
    expect(block(t, losers(t, 'r-1'))).toEqual([25, 26, 27, 28, 29, 30, 31, 32]);
    expect(block(t, losers(t, 'r-2'))).toEqual([17, 18, 19, 20, 21, 22, 23, 24]);
    expect(block(t, losers(t, 'r-3'))).toEqual([13, 14, 15, 16]);
    expect(block(t, losers(t, 'r-4'))).toEqual([9, 10, 11, 12]);
    expect(sorted(t).slice(0, 8)).toEqual([1, 2, 3, 3, 5, 6, 7, 8]);
    expect(table_sections(t).map((x) => x.heading)).toEqual(['de_heading_main', 'de_heading_repechage', 'de_heading_final_of_8']);
    // The final of 8 seeds the main qualifiers first, then the repêchage's.
    expect(bout_of(t, 'f/8/1').top!.fencer.id).toBe(fencer_id(1));
  });

  it('fences a table of 64 first when 40 fencers come to a repêchage from 32', () => {
    const ev = new TestEvent([de({ repechage: 32 })], 40);
    const t = ev.make_table(1);
    expect(t.tables[0].name).toBe('Table of 64');
    expect(t.tables[0].bouts.filter((b) => !b.bye)).toHaveLength(8);
    const done = ev.play(1);
    const lostIn64 = done.tables[0].bouts.filter((b) => !b.bye).map((b) => (b.winner === 'top' ? b.bottom : b.top)!.fencer.id);
    expect(block(done, lostIn64)).toEqual([33, 34, 35, 36, 37, 38, 39, 40]);
    expect(sorted(done)).toEqual([1, 2, 3, 3, ...Array.from({ length: 36 }, (_, i) => i + 5)]);
  });

  it('advances the 16 winners of the table of 32 and the 16 survivors of two repêchage rounds when the table stops at 32', () => {
    const ev = new TestEvent([de({ to: 32, repechage: 64 }), de()], 64);
    ev.make_table(1);
    const t = ev.play(1);
    expect(t.repechage.map((r) => r.bouts.length)).toEqual([16, 16]);
    expect(t.advancing).toHaveLength(32);
    const mainWinners = t.tables[1].bouts.map((b) => (b.winner === 'top' ? b.top : b.bottom)!.fencer.id);
    expect(t.advancing.slice(0, 16).map((a) => a.id)).toEqual([...mainWinners].sort());
    expect(t.advancing.map((a) => a.seed).slice(16)).toEqual([...t.advancing.map((a) => a.seed).slice(16)].sort((a, b) => a - b));
    expect(block(t, losers(t, 'r-1'))).toEqual(Array.from({ length: 16 }, (_, i) => 49 + i));
    expect(block(t, losers(t, 'r-2'))).toEqual(Array.from({ length: 16 }, (_, i) => 33 + i));
    expect(ev.make_table(2).seeds.map((s) => s.id)).toEqual(t.advancing.map((a) => a.id));
  });

  it('shows a repêchage round whose main round is not complete as waiting, with empty bouts, placing nobody', () => {
    const ev = new TestEvent([de({ repechage: 32 })], 32);
    let t = ev.make_table(1);
    for (const b of t.tables[0].bouts) ev.decide(1, b, 'top');
    t = ev.table(1);
    const [first, second] = t.repechage;
    expect(first.waiting).toBe(false);
    expect(first.bouts.every((b) => b.top !== null && b.bottom !== null)).toBe(true);
    expect(second.waiting).toBe(true);
    expect(second.bouts.filter((b) => b.top === null && b.bottom === null)).toHaveLength(8);
    expect(t.finalWaiting).toBe(true);
    expect(t.places).toEqual([]);
  });

  it('exchanges repêchage winners so that nobody meets a fencer they met before', () => {
    const ev = new TestEvent([de({ repechage: 32 })], 32);
    ev.make_table(1);
    const t = ev.play(1);
    const met = new Set(
      [...t.tables, t.repechage[0]].flatMap((r) => r.bouts.filter((b) => !b.bye).map((b) => [b.top!.fencer.id, b.bottom!.fencer.id].sort().join(' '))),
    );
    const round2 = t.repechage[1].bouts.map((b) => [b.top!.fencer.id, b.bottom!.fencer.id].sort().join(' '));
    expect(round2.filter((pair) => met.has(pair))).toEqual([]);
    expect(t.swaps.length).toBeGreaterThan(0);
    const name = (id: string) => id;
    expect(say(tr, auto_swap_line(t.swaps[0], name))).toBe(
      `Repêchage round 2: ${t.swaps[0].moved} swapped with ${t.swaps[0].swappedWith} to avoid a repeat bout`,
    );
    // The better seeds win throughout: seed 9 lost to 8 in the table of 16 after beating 24, who then won repêchage round 1.
    expect(t.swaps[0]).toMatchObject({ moved: fencer_id(24), swappedWith: fencer_id(22) });
  });
});

describe('placement bouts', () => {
  it('fences every place down to 8, with a bye in 5th–8th for the opponent of an empty slot', () => {
    const ev = new TestEvent([de({ third: true, placement: 8 })], 7);
    const t = ev.make_table(1);
    expect(t.placements.map((p) => `${p.id} ${p.name}`)).toEqual([
      '3 Third place',
      'p-5-8-4 5th–8th semi-finals',
      'p-5-6-2 5th–6th place',
      'p-7-8-2 7th–8th place',
    ]);
    const done = ev.play(1);
    expect(bout_of(done, 'p/5-8/4/1').bye).toBe(true);
    expect(bout_of(done, 'p/5-8/4/1').bottom).not.toBeNull();
    expect(sorted(done)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(done.finished).toBe(true);
  });

  it('names the sub-tables of places 9-16 and 17-32 and places all 32', () => {
    const ev = new TestEvent([de({ third: true, placement: 32 })], 32);
    ev.make_table(1);
    const t = ev.play(1);
    expect(t.placements.map((p) => p.name)).toContain('17th–32nd round');
    expect(t.placements.map((p) => p.name)).toContain('9th–16th quarter-finals');
    expect(t.placements.map((p) => p.name)).toContain('21st–22nd place');
    expect(sorted(t)).toEqual(Array.from({ length: 32 }, (_, i) => i + 1));
  });
});
