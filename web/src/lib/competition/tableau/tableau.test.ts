// Tables through the real register: made, scored, swapped, re-scored, thrown
// away and brought back, read back the way every device reads them.
import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { derive_stages } from '../event/stages';
import { entry_lookup } from '../pools/pool_draw';
import { say } from '../pools/texts';
import { de_key, swap_key, tableau_key } from './keys';
import { EVENT_STAGES } from './stage_readers';
import type { BoutView, DeTable } from './tableau';
import {
  dependent_scores_question,
  discard_tableau_writes,
  hold_writes,
  make_tableau_writes,
  no_bout_writes,
  restore_tableau_writes,
  score_writes,
  swap_writes,
  undo_swap_writes,
} from './tableau_actions';
import { late_arrivals, tableau_plan } from './tableau_draw';

const E = 'ev';
const tr = make_translator('en', 'en-GB', null, ENGLISH);
const id = (i: number) => `f${String(i).padStart(2, '0')}`;

/** A DE-only event of n fencers, ranked 1..n, all here. */
function event(n: number, de: Json = { kind: 'de', hits: 15, third: false }): LogRegister {
  const r = new LogRegister('t.1');
  r.write(...key_value_pair('rounds', E, [de]));
  for (let i = 1; i <= n; i++) {
    r.write(...key_value_pair('fencer', E, id(i), { given: 'Ann', family: `Fam${i}`, club: '', nation: '', licence: '', rank: i }));
    r.write(...key_value_pair('present', E, id(i), true));
  }
  return r;
}

const apply = (r: LogRegister, writes: [string, Json][]) => writes.forEach(([k, v]) => r.write(k, v));
const stage = (r: LogRegister) => {
  const s = derive_stages(r.read(), E, EVENT_STAGES)[0];
  if (s.kind !== 'de') throw new Error('not a DE');
  return s;
};
const table = (r: LogRegister): DeTable => stage(r).table!;

let ids = 0;
function make(r: LogRegister, tableId = `t${++ids}`): DeTable {
  const s = stage(r);
  apply(
    r,
    make_tableau_writes(tr, {
      eventId: E,
      stage: s,
      plan: tableau_plan({ log: r.read(), eventId: E, stages: [s], stage: s, random: () => 0.5 }),
      new_id: () => tableId,
    }),
  );
  return table(r);
}

const bout = (t: DeTable, key: string): BoutView => [...t.tables, ...t.placements].flatMap((x) => x.bouts).find((b) => b.key === key)!;
const who = (b: BoutView) => `${b.top?.fencer.id ?? '-'} ${b.bottom?.fencer.id ?? '-'}${b.winner ? ` ${b.winner}` : ''}`;

/** Scores a bout the top fencer (or the bottom one) wins 15–n. */
function win(r: LogRegister, key: string, side: 'top' | 'bottom' = 'top'): void {
  apply(r, score_writes(tr, E, table(r), key, side === 'top' ? [15, 7] : [7, 15], side === 'top' ? 0 : 1));
}

describe('a table through the log', () => {
  it('seeds 13 into a table of 16: seeds 1-3 have byes, five bouts, then the table of 8', () => {
    const r = event(13);
    const s = stage(r);
    const plan = tableau_plan({ log: r.read(), eventId: E, stages: [s], stage: s, random: () => 0.5 });
    expect([plan.bracket, plan.byes, plan.firstBouts, plan.nextTable]).toEqual([16, 3, 5, 8]);
    expect(plan.explained.map((x) => say(tr, x))).toEqual([
      'All 13 fencers here go into the tableau, seeded by their rankings.',
      'That makes a table of 16 with 3 byes: 5 bouts, then the table of 8.',
    ]);
    const t = make(r);
    expect(t.tables.map((x) => x.name)).toEqual(['Table of 16', 'Table of 8', 'Semi-finals', 'Final']);
    expect(t.tables[0].bouts.filter((b) => b.bye).map((b) => b.top?.seed ?? b.bottom?.seed)).toEqual([1, 3, 2]);
    expect(t.ready.map(who)).toEqual(['f09 f08', 'f05 f12', 'f13 f04', 'f11 f06', 'f07 f10']);
    expect(bout(t, '8/1').top?.fencer.id).toBe('f01');
    expect(bout(t, '8/1').bottom).toBeNull();

    win(r, '16/2', 'bottom');
    expect(who(bout(table(r), '8/1'))).toBe('f01 f08');
    expect(table(r).remaining).toBe(12 - 1);
  });

  it('asks for a snapshot before the draw and makes the table even when the snapshot fails', () => {
    const r = event(5);
    const s = stage(r);
    const reasons: string[] = [];
    const snapshot = (reason: string) => {
      reasons.push(reason);
      throw new Error('no vault');
    };
    const plan = tableau_plan({ log: r.read(), eventId: E, stages: [s], stage: s, random: () => 0.5 });
    apply(r, make_tableau_writes(tr, { eventId: E, stage: s, plan, new_id: () => 'snap0001', snapshot }));
    expect([reasons, table(r).id]).toEqual([['pre-de-draw'], 'snap0001']);
  });

  it('counts a record only while its pair stands: swapped away it is ignored, swapped back it counts again', () => {
    const r = event(16);
    make(r);
    win(r, '16/3'); // f05 beats f12
    expect(() => apply(r, swap_writes(tr, r.read(), E, table(r), 'f05', 'f06'))).toThrow('Cannot swap a fencer who already has a recorded DE bout.');
    // Another device swapped the two before it saw the score.
    r.write(swap_key(E, table(r).id), [{ pair: ['f05', 'f06'], reason: 'same club' }]);
    expect(who(bout(table(r), '16/3'))).toBe('f06 f12');
    expect(table(r).manualSwaps).toEqual([{ index: 0, pair: ['f05', 'f06'], reason: 'same club', seedA: 6, seedB: 5, fenced: false }]);
    apply(r, undo_swap_writes(tr, r.read(), E, table(r), 0));
    expect(r.read().get(swap_key(E, table(r).id))?.[0].value).toBeNull();
    expect(who(bout(table(r), '16/3'))).toBe('f05 f12 top');
    // A swap of two who have not fenced is recorded with its trimmed reason.
    apply(r, swap_writes(tr, r.read(), E, table(r), 'f07', 'f08', '  same club  '));
    expect(r.read().get(swap_key(E, table(r).id))?.[0].value).toEqual([{ pair: ['f07', 'f08'], reason: 'same club' }]);
    expect(who(bout(table(r), '16/2'))).toBe('f09 f07');
  });

  it('re-scoring an earlier bout unpairs the records after it without deleting them', () => {
    const r = event(4);
    make(r);
    win(r, '4/1'); // f01 v f04
    win(r, '4/2'); // f03 v f02
    win(r, '2/1'); // f01 v f03
    expect(table(r).finished).toBe(true);
    expect(dependent_scores_question(table(r), '4/1')).toEqual({ key: 'de_dependent_scores', params: { value1: 'Ann FAM1', value2: 'Ann FAM4' } });
    expect(dependent_scores_question(table(r), '2/1')).toBeNull();
    win(r, '4/1', 'bottom');
    const t = table(r);
    expect(who(bout(t, '2/1'))).toBe('f04 f03');
    expect(t.finished).toBe(false);
    expect(r.read().get(de_key(E, t.id, '2/1'))?.[0].value).toMatchObject({ fencers: ['f01', 'f03'] });
    win(r, '4/1');
    expect(who(bout(table(r), '2/1'))).toBe('f01 f03 top');
  });

  it('throws a table away, brings it back, and makes it again without its old scores', () => {
    const r = event(4);
    const first = make(r, 'aaaa0001');
    win(r, '4/1');
    apply(r, discard_tableau_writes(E, 1));
    expect(stage(r).table).toBeNull();
    apply(r, restore_tableau_writes(r.read(), E, 1, entry_lookup(r.entries)));
    expect(table(r).id).toBe(first.id);
    expect(bout(table(r), '4/1').winner).toBe('top');
    expect(restore_tableau_writes(r.read(), E, 1, entry_lookup(r.entries))).toEqual([]);

    apply(r, discard_tableau_writes(E, 1));
    const again = make(r, 'bbbb0002');
    expect(again.fencedIds).toEqual([]);
    expect(r.read().get(de_key(E, first.id, '4/1'))?.[0].value).not.toBeNull();
  });

  it('holds and releases a table, keeping what else the record holds', () => {
    const r = event(4);
    make(r);
    apply(r, hold_writes(r.read(), E, table(r), true));
    expect(table(r).held).toBe(true);
    apply(r, hold_writes(r.read(), E, table(r), false));
    expect(table(r).held).toBe(false);
    expect(r.read().get(tableau_key(E, 1))?.[0].value).toEqual({ id: table(r).id, pools: '', seeds: ['f01', 'f02', 'f03', 'f04'], exempt: [] });
  });

  it('writes a bout not fenced with the opponent through, and refuses scores the target rules out', () => {
    const r = event(4);
    make(r);
    apply(r, no_bout_writes(E, table(r), '4/1', 'bottom', 'withdrew'));
    expect(r.read().get(de_key(E, table(r).id, '4/1'))?.[0].value).toEqual({ fencers: ['f01', 'f04'], hits: null, winner: 0, out: 'withdrew' });
    expect(bout(table(r), '2/1').top?.fencer.id).toBe('f01');
    expect(() => score_writes(tr, E, table(r), '4/2', [16, 3], 0)).toThrow('This bout is to 15 hits.');
    expect(() => score_writes(tr, E, table(r), '4/2', [15, 15], 0)).toThrow('A bout to 15 hits can’t end 15–15.');
    const before = r.entries.length;
    expect(() => apply(r, swap_writes(tr, r.read(), E, table(r), 'f02', 'f02'))).toThrow();
    expect(r.entries.length).toBe(before);
  });

  it('reads unreadable records as absent and ignores optional fields of the wrong type', () => {
    const r = event(4);
    r.write(tableau_key(E, 1), { pools: '', seeds: ['f01', 'f02', 'f03', 'f04'] });
    expect(stage(r).table).toBeNull();
    r.write(tableau_key(E, 1), { id: 'tx', pools: '', seeds: ['f01', 'f02', 'f03', 'f04'], to: 'eight', held: 1, exempt: [] });
    expect([table(r).to, table(r).held]).toEqual([1, false]);
    const t = table(r);
    r.write(de_key(E, t.id, '4/1'), { fencers: ['f01', 'f04'], hits: [15], winner: 0 });
    r.write(de_key(E, t.id, '4/2'), { fencers: ['f03', 'f02'], hits: null, winner: 1, out: 'fainted' });
    r.write(swap_key(E, t.id), [{ pair: ['f01', 'f03'] }, { pair: ['f02'] }]);
    expect(bout(table(r), '4/1').winner).toBeNull();
    expect([bout(table(r), '4/2').winner, bout(table(r), '4/2').out]).toEqual(['bottom', null]);
    expect(table(r).manualSwaps).toEqual([]);
    // A table made after a draw that is no longer the stage before's counts as not made.
    r.write(tableau_key(E, 1), { id: 'ty', pools: 'other', seeds: ['f01', 'f02'] });
    expect(stage(r).table).toBeNull();
  });

  it('keeps the slot of a seeded fencer no longer entered, so later seeds and results stay paired', () => {
    const r = event(8);
    make(r);
    win(r, '8/2'); // f05 v f04
    apply(r, [[key_value_pair('fencer', E, 'f01', null)[0], null]]);
    const t = table(r);
    expect(t.seeds[0]).toEqual({ seed: 1, id: '', fencer: null });
    expect(bout(t, '8/1').bye).toBe(true);
    expect(who(bout(t, '8/2'))).toBe('f05 f04 top');
    expect(who(bout(t, '4/1'))).toBe('f08 f05');
  });

  it('flags a fencer who arrives late and offers to make the table again until a bout is fenced', () => {
    const r = event(4);
    make(r);
    r.write(...key_value_pair('fencer', E, 'late', { given: 'Lee', family: 'Late', club: '', nation: '', licence: '', rank: null }));
    r.write(...key_value_pair('present', E, 'late', true));
    const late = () => late_arrivals(r.read(), E, stage(r), table(r));
    expect(late().notices.map((x) => say(tr, x))).toEqual(['Lee LATE is here, and isn’t in the tableau.', 'Make the tableau again with Lee LATE']);
    win(r, '4/1');
    expect(late().remake).toBe(false);
    expect(say(tr, late().notices[1])).toBe('Bouts have been fenced, so they can’t be added without throwing the tableau away.');
  });
});
