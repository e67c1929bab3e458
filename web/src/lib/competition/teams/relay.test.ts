// The relay's formats and its three checks, a row per text.
import { describe, expect, it } from 'vitest';

import english from '../../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../../i18n/translator';
import { say } from '../pools/texts';
import type { LegValue, Lineup, Substitution } from './kinds';
import { check_leg, check_lineup, check_substitution, leg_order, leg_slot_pair, NINE_LEG_ORDER, relay_format_for_target, type RelayFormat } from './relay';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const texts = (said: Parameters<typeof say>[1][]) => said.map((s) => say(tr, s));

describe('relay formats', () => {
  it('fences the team order in nine legs: 3-6, 1-5, 2-4, 1-6, 3-4, 2-5, 1-4, 2-6, 3-5', () => {
    expect(NINE_LEG_ORDER.map(([a, b]) => `${a}-${b}`).join(', ')).toBe('3-6, 1-5, 2-4, 1-6, 3-4, 2-5, 1-4, 2-6, 3-5');
  });

  it.each([
    [45, 9],
    [40, 8],
    [30, 6],
    [20, 4],
    [15, 9],
  ])('a match to %i hits has %i legs of five', (target, legs) => {
    const f = relay_format_for_target(target);
    expect([f.legs, f.step, f.legSeconds, f.allowPenaltyOverTarget, f.pCardRule]).toEqual([legs, 5, 180, true, 'fie_2026']);
  });

  it.each([9, 8, 6, 4])('in %i legs each 1-2-3 slot meets each 4-5-6 slot at most once (exactly once in 9 and 4)', (legs) => {
    const pairs = leg_order(legs).map(([a, b]) => `${a}-${b}`);
    expect(new Set(pairs).size).toBe(pairs.length);
    const slots = legs === 4 ? [1, 2] : [1, 2, 3];
    if (legs === 9 || legs === 4) expect(pairs.sort()).toEqual(slots.flatMap((a) => slots.map((b) => `${a}-${b + 3}`)).sort());
  });

  it('orients a leg’s slots to side 0 whichever side takes 1-2-3', () => {
    expect(leg_slot_pair(0, 1, 9)).toEqual([3, 6]);
    expect(leg_slot_pair(1, 1, 9)).toEqual([6, 3]);
    expect(leg_slot_pair(1, 2, 4)).toEqual([4, 1]);
    expect(leg_slot_pair(0, 10, 9)).toEqual([0, 0]);
  });
});

const lineup = (starters: [string, string, string], reserve: string | null = null): Lineup => ({ starters, reserve });

describe('line-up check', () => {
  it.each<[string, Lineup, Parameters<typeof check_lineup>[1], Parameters<typeof check_lineup>[2], string[]]>([
    ['a full line-up', lineup(['a', 'b', 'c'], 'd'), new Set(['a', 'b', 'c', 'd']), {}, []],
    ['an empty starter', lineup(['a', '', 'c']), undefined, {}, ['All three starter slots must be filled.']],
    ['two starters for four legs', lineup(['a', 'b', '']), undefined, { minStarters: 2 }, []],
    ['one starter for four legs', lineup(['a', '', '']), undefined, { minStarters: 2 }, ['First two starter slots must be filled.']],
    ['empty slots are not the same fencer', lineup(['a', '', '']), undefined, {}, ['All three starter slots must be filled.']],
    ['the reserve also starting', lineup(['a', 'b', 'c'], 'b'), undefined, {}, ['Starters and reserve must be distinct fencers.']],
    ['a fencer off the roster', lineup(['a', 'b', 'x']), new Set(['a', 'b', 'c']), {}, ['Member x is not on the eligible team roster.']],
    [
      'a slot of the wrong gender',
      lineup(['a', 'b', 'c']),
      undefined,
      { slotGenders: [null, 'women', 'men'], memberGenders: new Map([['b', 'men']]) },
      ['Starter slot 2 requires female fencer (found male).', 'Starter slot 3 requires male fencer (found unknown).'],
    ],
  ])('%s', (_name, l, roster, options, expected) => {
    expect(texts(check_lineup(l, roster, options))).toEqual(expected);
  });
});

describe('substitution check', () => {
  const sub = (fromLeg: number, reason: Substitution['reason'] = 'tactical'): Substitution => ({ side: 0, replacedIndex: 1, fromLeg, reason });
  it.each<[string, Substitution, Lineup | null, number, string[], string[]]>([
    ['a reserve in from leg 4, before it starts', sub(4), lineup(['a', 'b', 'c'], 'd'), 2, [], []],
    ['no line-up', sub(4), null, 0, ['Cannot substitute before the team lineup is set.'], []],
    ['no reserve', sub(4), lineup(['a', 'b', 'c']), 0, ['Cannot substitute: team has no nominated reserve (FIE o.99.5).'], []],
    ['a leg out of range', sub(10), lineup(['a', 'b', 'c'], 'd'), 0, ['Substitution leg 10 is out of range 1..9.'], []],
    [
      'tactical, recorded once every leg before it is in',
      sub(4),
      lineup(['a', 'b', 'c'], 'd'),
      3,
      [],
      ['Tactical substitution for leg 4 was recorded after leg 3 started (FIE o.99.5).'],
    ],
    ['medical, late', sub(4, 'medical'), lineup(['a', 'b', 'c'], 'd'), 3, [], []],
  ])('%s', (_name, s, l, before, errors, warnings) => {
    const checked = check_substitution(s, l, before, 9);
    expect([texts(checked.errors), texts(checked.warnings)]).toEqual([errors, warnings]);
  });
});

describe('leg check', () => {
  const nine = relay_format_for_target(45);
  const leg = (a: number, b: number, endedBy: LegValue['endedBy'], more: Partial<LegValue> = {}): LegValue => ({ cumulative: [a, b], endedBy, ...more });
  it.each<[string, number, LegValue, [number, number], number, RelayFormat, string[]]>([
    ['leg 3 at target', 3, leg(15, 12, 'target'), [10, 8], 0, nine, []],
    ['a fraction', 2, leg(10.5, 3, 'time'), [5, 2], 0, nine, ['Leg 2: scores must be whole numbers >= 0.']],
    ['a score that drops', 3, leg(15, 7, 'target'), [10, 8], 0, nine, ['Leg 3: cumulative score 15–7 cannot drop below previous leg 10–8 (I1).']],
    ['past the leg target', 3, leg(16, 12, 'target'), [10, 8], 0, nine, ['Leg 3: score 16–12 exceeds leg target 15 (I2).']],
    ['one past it with a penalty', 3, leg(16, 12, 'target', { penaltyOverTarget: true }), [10, 8], 0, nine, []],
    ['two past it with a penalty', 3, leg(17, 12, 'target', { penaltyOverTarget: true }), [10, 8], 0, nine, ['Leg 3: score 17–12 exceeds leg target 15 (I2).']],
    ['past the match target', 4, leg(50, 12, 'target'), [10, 8], 0, nine, ['Leg 4: score 50–12 exceeds match target 45 (I2).']],
    [
      'a card when cards are off',
      2,
      leg(10, 4, 'target', { pCard: 'p-red' }),
      [5, 2],
      0,
      { ...nine, pCardRule: 'none' },
      ['Leg 2: P-cards are disabled for this match format.'],
    ],
    [
      'a card at 44–44',
      9,
      leg(44, 44, 'overtime_priority', { pCard: 'p-red', priority: 0 }),
      [40, 40],
      0,
      nine,
      ['Leg 9: P-cards cannot be awarded at 44–44 (FIE t.124.3.a).', 'Leg 9: P-cards do not apply during overtime (FIE t.124.3.f).'],
    ],
    [
      'a P-black first',
      5,
      leg(25, 20, 'p_black', { pCard: 'p-black' }),
      [20, 18],
      0,
      nine,
      ['Leg 5: P-black requires a prior P-red card in the match (FIE t.124, 2026-27).'],
    ],
    [
      'a second P-red',
      5,
      leg(25, 20, 'target', { pCard: 'p-red' }),
      [20, 18],
      1,
      nine,
      ['Leg 5: second non-combativity sanction must be P-black, not P-red (FIE t.124, 2026-27).'],
    ],
    ['ended by P-black without the card', 5, leg(25, 20, 'p_black'), [20, 18], 1, nine, ["Leg 5: endedBy 'p_black' requires pCard === 'p-black'."]],
    ['a forfeit is not checked further', 5, leg(21, 20, 'forfeit'), [20, 18], 0, nine, []],
    [
      'a final leg at 45–45',
      9,
      leg(45, 45, 'target'),
      [40, 40],
      0,
      nine,
      ['Leg 9: a relay match cannot end 45–45 (I4).', "Leg 9: endedBy 'target' requires a unique winner reaching 45."],
    ],
    ['a final leg to target short of it', 9, leg(44, 40, 'target'), [40, 38], 0, nine, ["Leg 9: endedBy 'target' requires a unique winner reaching 45."]],
    ['a final leg level at time', 9, leg(44, 44, 'time'), [40, 40], 0, nine, ['Leg 9: tied final leg at time must go to priority overtime (t.41.5).']],
    ['a final leg at time on the target', 9, leg(45, 41, 'time'), [40, 40], 0, nine, ["Leg 9: endedBy 'time' should be 'target' when reaching 45."]],
    [
      'an overtime hit left level',
      9,
      leg(44, 44, 'overtime_hit'),
      [40, 40],
      0,
      nine,
      ['Leg 9: overtime decisive hit cannot leave scores tied.', 'Leg 9: overtime requires a drawn priority side (t.41.5).'],
    ],
    [
      'a priority win not level',
      9,
      leg(44, 43, 'overtime_priority'),
      [40, 40],
      0,
      nine,
      ['Leg 9: overtime priority win requires equal scores.', 'Leg 9: overtime priority win requires specifying the priority side.'],
    ],
    ['a priority win', 9, leg(44, 44, 'overtime_priority', { priority: 1 }), [40, 40], 0, nine, []],
    ['overtime before the last leg', 4, leg(20, 17, 'overtime_hit'), [15, 12], 0, nine, ['Leg 4: overtime only occurs on the final leg (9).']],
    ['to target short of it', 4, leg(19, 17, 'target'), [15, 12], 0, nine, ["Leg 4: endedBy 'target' requires at least one side to reach 20."]],
    ['at time on the target', 4, leg(20, 17, 'time'), [15, 12], 0, nine, ["Leg 4: endedBy 'time' cannot have a score already at target 20."]],
    ['the last of four legs', 4, leg(20, 18, 'target'), [15, 12], 0, relay_format_for_target(20), []],
  ])('%s', (_name, n, l, previous, cards, f, expected) => {
    expect(texts(check_leg(n, l, previous, f, cards))).toEqual(expected);
  });
});
