import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { EnteredFencer } from '../entries/entries';
import { PRESETS, type CutRound, type RoundSpec } from '../event/rounds';
import type { Stage, StageHandover } from '../event/stages';
import { DEFAULT_SEEDING } from '../seeding/seeding';
import { say } from '../pools/texts';
import {
  absent_exempt_notice,
  draw_form_heading,
  exempt_notice,
  exempt_now,
  first_later_exempt,
  is_stale,
  stage_entry_order,
  stale_notice,
} from './stage_progression';

const tr = make_translator('en', 'en-GB', null, ENGLISH);
const rounds_of = (id: string) => PRESETS.find((p) => p.id === id)!.rounds as RoundSpec[];
const entered = (id: string, rank: number | null): EnteredFencer => ({
  id,
  given: id,
  family: id,
  club: '',
  nation: '',
  licence: '',
  rank,
  name: id,
  present: true,
});
const placed = (...places: number[]) => places.map((place, i) => ({ id: `r${i + 1}`, place }));
const handover = (more: Partial<StageHandover>): StageHandover => ({
  draw: 'd1',
  from: 'pools',
  complete: true,
  remaining: 0,
  ranking: [],
  cut: null,
  counted: [],
  exempt: [],
  lateIds: [],
  bypassed: [],
  eliminated: [],
  unplaced: [],
  poolOut: [],
  ...more,
});
const stage = (s: Partial<Stage> & Pick<Stage, 'kind'>): Stage =>
  ({
    stage: 2,
    ordinal: 2,
    spec: { kind: s.kind, hits: 5, third: false },
    cut: null,
    drawn: null,
    barrage: null,
    table: null,
    before: null,
    ...s,
  }) as unknown as Stage;

describe('exempt fencers', () => {
  it('skip the rounds before the one that names them, best ranked first', () => {
    expect(first_later_exempt(rounds_of('zavoda_rivorer'))).toBe(20);
    expect(first_later_exempt(rounds_of('fie_world_cup'))).toBe(16);
    expect(first_later_exempt(rounds_of('standard'))).toBe(0);
    const field = [entered('z', 3), entered('b', 1), entered('a', 3), entered('u', null), entered('c', 2), entered('zero', 0)];
    const rounds: RoundSpec[] = [
      { kind: 'pools', hits: 5 },
      { kind: 'pools', hits: 5, exempt: 3 },
      { kind: 'de', hits: 15, third: false },
    ];
    expect(exempt_now(field, rounds)).toEqual(['b', 'c', 'a']);
    expect(exempt_now(field, rounds_of('standard'))).toEqual([]);
  });

  it('join first in the round that names them when here; the others wait', () => {
    const before = handover({ exempt: ['x1', 'x2', 'x3'], ranking: placed(1, 2, 2, 4), cut: { kind: 'cut', keep: 2 } });
    const joining = stage({ kind: 'pools', spec: { kind: 'pools', hits: 5, exempt: 3 }, before });
    const here = ['x1', 'x3', 'r1', 'r2'].map((id) => entered(id, null));
    const lots = [0.9, 0.2, 0.1];
    let i = 0;
    const got = stage_entry_order(joining, here, [], () => lots[i++] ?? 0, [], DEFAULT_SEEDING);
    expect(got).toEqual({ order: ['x1', 'x3', 'r1', 'r3', 'r2'], throughCount: 3, joining: ['x1', 'x3'], absentExempt: ['x2'], exempt: [], bypassed: [] });
    expect(say(tr, absent_exempt_notice(['Ben LEE'])!)).toBe('1 exempt fencer hasn’t checked in yet and won’t join unless ticked in: Ben LEE.');
    expect(say(tr, draw_form_heading(joining, got))).toBe('5 fencers fence this round: 3 through, and the 2 exempt first. How many pools?');

    const carried = stage_entry_order(stage({ kind: 'pools', before }), here, [], () => 0, [], DEFAULT_SEEDING);
    expect([carried.joining, carried.exempt, carried.order]).toEqual([[], ['x1', 'x2', 'x3'], ['r1', 'r2', 'r3']]);
    expect(say(tr, draw_form_heading(stage({ kind: 'pools', before }), carried))).toBe('3 fencers go through. How many pools?');
  });

  it('leave the first stage, and a qualifying DE sets the top qualifiers aside to bypass it', () => {
    const first = stage({ kind: 'pools', stage: 1, ordinal: 1 });
    const here = ['a', 'b', 'c', 'd'].map((id, i) => entered(id, i + 1));
    const got = stage_entry_order(first, here, ['a'], () => 0, [], DEFAULT_SEEDING);
    expect([got.order, got.exempt, got.throughCount]).toEqual([['b', 'c', 'd'], ['a'], 3]);
    expect(say(tr, draw_form_heading(first, got))).toBe('3 fencers fence the pools. How many pools?');
    expect(say(tr, exempt_notice(rounds_of('fie_world_cup'), ['Ada OKAFOR', 'Ben LEE'])!)).toBe(
      'Exempt from the pools, and seeded first in the tableau: Ada OKAFOR, Ben LEE.',
    );
    expect(say(tr, exempt_notice(rounds_of('zavoda_rivorer'), ['Ada OKAFOR'])!)).toBe(
      'Exempt from the first round of pools, and seeded first in a later one: Ada OKAFOR.',
    );

    const prelim = stage({ kind: 'de', spec: { kind: 'de', hits: 15, third: false, to: 32, bypass: 2 }, before: handover({ ranking: placed(1, 2, 3, 4) }) });
    const de = stage_entry_order(prelim, [], [], () => 0, [], DEFAULT_SEEDING);
    expect([de.bypassed, de.order, de.throughCount]).toEqual([['r1', 'r2'], ['r3', 'r4'], 2]);
  });
});

describe('a later round goes stale', () => {
  const cut: CutRound = { kind: 'cut', keep: 3 };
  const previous = placed(1, 2, 3, 3, 5);
  // [case, previous ranking, this round's ids (joiners left out), cut, late ids of the round before, stale]
  it.each([
    ['the same qualifiers in the same places', previous, ['r1', 'r2', 'r3', 'r4'], cut, [], false],
    ['level qualifiers drawn the other way round', previous, ['r1', 'r2', 'r4', 'r3'], cut, [], false],
    ['a fencer who would now be out', placed(1, 2, 3, 4, 5), ['r1', 'r2', 'r3', 'r4'], cut, [], true],
    ['a fencer in another place', placed(1, 3, 2, 4), ['r1', 'r2', 'r3'], cut, [], true],
    ['everybody through, one since withdrawn', placed(1, 2, 3), ['r1', 'r2', 'r3', 'r4'], null, [], true],
    ['everybody through, a late fencer of the round before left out', placed(1, 2, 3), ['r1', 'r2'], { kind: 'cut', keep: null }, ['r3'], true],
  ] as [string, { id: string; place: number }[], string[], CutRound | null, string[], boolean][])('%s', (_, ranking, ids, c, late, stale) => {
    expect(is_stale(ranking, ids, c, late)).toBe(stale);
  });

  it('says which round changed', () => {
    const stages = [stage({ kind: 'pools', stage: 1, ordinal: 1 }), stage({ kind: 'pools' })];
    expect(say(tr, stale_notice(stages, stages[1]))).toBe(
      'Round 1’s scores have changed since this round was drawn, and it would now be drawn differently. Throw this draw away and make it again.',
    );
    const afterDe = [stage({ kind: 'de', stage: 1, ordinal: 1 }), stage({ kind: 'pools', ordinal: 1 })];
    expect(say(tr, stale_notice(afterDe, afterDe[1]))).toBe('Scores in the stage before this changed after these pools were drawn.');
  });
});
