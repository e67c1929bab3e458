// Relay matches: evaluated from their records, quick-filled, edited on the
// sheet, and written back through the real register as pool and table bouts.
import { describe, expect, it } from 'vitest';

import english from '../../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { LogRegister } from '../../log/register';
import { key_value_pair } from '../../log/keys';
import { say, type Said } from '../pools/texts';
import { TestEvent } from '../../../../test/competition_event';
import { leg_key, lineup_key, match_meta_key, team_key } from './keys';
import { read_match_meta, type LegValue, type Lineup, type MatchMeta } from './kinds';
import { relay_format_for_target } from './relay';
import {
  clear_legs_writes,
  evaluate_relay_match,
  leg_entry,
  leg_writes,
  lineup_writes,
  priority_leg,
  quick_fill,
  quick_fill_legs,
  read_relay_match,
  sub_r,
  swap_slots_writes,
  undo_sub_writes,
} from './relay_match';
import { draw_sides, result_writes, team_matches, type TeamMatch } from './team_matches';
import { de_key } from '../tableau/keys';
import type { DeTable } from '../tableau/tableau';
import { scripted } from '../../../../test/random_sources';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const texts = (said: readonly Said[]) => said.map((s) => say(tr, s));
const nine = relay_format_for_target(45);
const E = 'ev';

const leg = (a: number, b: number, endedBy: LegValue['endedBy'] = 'target', more: Partial<LegValue> = {}): LegValue => ({
  cumulative: [a, b],
  endedBy,
  ...more,
});
const legs = (...list: LegValue[]) => new Map(list.map((l, i) => [i + 1, l]));
const lineups: [Lineup, Lineup] = [
  { starters: ['a1', 'a2', 'a3'], reserve: 'a4' },
  { starters: ['b1', 'b2', 'b3'], reserve: 'b4' },
];
const meta = (more: Partial<MatchMeta> = {}): MatchMeta => ({ slots123: 0, pBlackAdvantage: 0, ...more });
// A hand-made match to 45: side 0 wins, its reserve in for starter 2 from leg 4.
const FULL = [leg(5, 3), leg(10, 7), leg(15, 11), leg(20, 14), leg(23, 25), leg(30, 27), leg(35, 31), leg(40, 36), leg(45, 41)];
const SUB: MatchMeta = meta({ sub0: { side: 0, replacedIndex: 1, fromLeg: 4, reason: 'tactical' } });

describe('evaluating a relay match', () => {
  it.each<[string, MatchMeta, Map<number, LegValue>, Partial<ReturnType<typeof evaluate_relay_match>>, string[]]>([
    ['no legs', meta(), legs(), { status: 'pending', score: [0, 0], winner: null }, []],
    ['legs under way', meta(), legs(leg(5, 3), leg(8, 10)), { status: 'live', score: [8, 10], winner: null }, []],
    ['a gap', meta(), new Map([1, 2, 4].map((n) => [n, FULL[n - 1]])), { status: 'invalid', winner: null }, ['Missing leg 3 before leg 4 (I5).']],
    [
      'P-black, the side ahead wins',
      meta(),
      legs(leg(5, 3), leg(10, 7, 'target', { pCard: 'p-red' }), leg(15, 11), leg(18, 20), leg(23, 25, 'p_black', { pCard: 'p-black' })),
      { status: 'complete', winner: 1, decidedBy: 'p_black', pCards: 2 },
      [],
    ],
    [
      'P-black at equal scores, the advantage side wins',
      meta({ pBlackAdvantage: 1 }),
      legs(leg(5, 3, 'target', { pCard: 'p-red' }), leg(8, 8, 'p_black', { pCard: 'p-black' })),
      { status: 'complete', winner: 1, decidedBy: 'p_black' },
      [],
    ],
    [
      'a P-red and the P-black in one leg: the P-red is the earlier card',
      meta(),
      legs(leg(5, 3), leg(9, 8, 'p_black', { pCard: 'p-black', pRed: true })),
      { status: 'complete', winner: 0, decidedBy: 'p_black', pCards: 2 },
      [],
    ],
    [
      'a leg after P-black',
      meta(),
      legs(leg(5, 3, 'target', { pCard: 'p-red' }), leg(8, 10, 'p_black', { pCard: 'p-black' }), leg(15, 12)),
      { status: 'invalid' },
      ['Leg 3 recorded after match already ended by P-black.'],
    ],
    [
      'a termination: the other side wins',
      meta({ terminated: { loser: 0, reason: 'excluded', atLeg: 3 } }),
      legs(leg(5, 3), leg(10, 7)),
      { status: 'complete', winner: 1, decidedBy: 'excluded', loserKeepsPlacement: false },
      [],
    ],
    [
      'a priority win at 44–44',
      meta(),
      new Map([...legs(...FULL.slice(0, 8)), [9, leg(44, 44, 'overtime_priority', { priority: 1 })]]),
      { status: 'complete', winner: 1, decidedBy: 'overtime_priority', score: [44, 44] },
      [],
    ],
    [
      '44–44 at time',
      meta(),
      new Map([...legs(...FULL.slice(0, 8)), [9, leg(44, 44, 'time')]]),
      { status: 'invalid' },
      ['Leg 9: tied final leg at time must go to priority overtime (t.41.5).'],
    ],
    [
      'a substitution stored under the other side',
      meta({ sub1: { side: 0, replacedIndex: 0, fromLeg: 2, reason: 'medical' } }),
      legs(leg(5, 3)),
      { status: 'invalid' },
      ['Substitution slot sub1 has mismatched side 0.'],
    ],
  ])('%s', (_name, settings, recorded, expected, errors) => {
    const ev = evaluate_relay_match(settings, lineups, recorded, nine);
    expect(ev).toMatchObject(expected);
    expect(texts(ev.errors)).toEqual(errors);
  });

  it('completes a match to 20 hits after its fourth leg, and reports a leg beyond it', () => {
    const four = relay_format_for_target(20);
    const two: Lineups2 = [
      { starters: ['a1', 'a2', ''], reserve: null },
      { starters: ['b1', 'b2', ''], reserve: null },
    ];
    const done = legs(leg(5, 2), leg(10, 6), leg(15, 12), leg(20, 17));
    expect(evaluate_relay_match(meta(), two, done, four)).toMatchObject({ status: 'complete', winner: 0, score: [20, 17] });
    const more = new Map([...done, [5, leg(20, 19, 'time')]]);
    expect(texts(evaluate_relay_match(meta(), two, more, four).errors)).toEqual(['Leg 5 exceeds format leg count 4.']);
    // The nine-leg reading of the same legs would never end.
    expect(evaluate_relay_match(meta(), two, done, nine).status).toBe('invalid');
  });

  it('puts the reserve in for starter 2 from leg 4 on, leg by leg', () => {
    const ev = evaluate_relay_match(SUB, lineups, legs(...FULL), nine);
    expect(ev).toMatchObject({ status: 'complete', winner: 0, decidedBy: 'target', score: [45, 41] });
    expect(ev.legs.map((l) => [l.leg, l.slots.join('-'), l.members.join('-'), l.isReserve[0] ? 'R' : '', l.delta.join('/')])).toEqual([
      [1, '3-6', 'a3-b3', '', '5/3'],
      [2, '1-5', 'a1-b2', '', '5/4'],
      [3, '2-4', 'a2-b1', '', '5/4'],
      [4, '1-6', 'a1-b3', '', '5/3'],
      [5, '3-4', 'a3-b1', '', '3/11'],
      [6, '2-5', 'a4-b2', 'R', '7/2'],
      [7, '1-4', 'a1-b1', '', '5/4'],
      [8, '2-6', 'a4-b3', 'R', '5/5'],
      [9, '3-5', 'a3-b2', '', '5/5'],
    ]);
    // Recorded once legs 1-3 were in: a warning, not an error.
    expect(texts(ev.warnings)).toEqual(['Tactical substitution for leg 4 was recorded after leg 3 started (FIE o.99.5).']);
    // The sides swapped: side 0 fences 4-5-6.
    expect(evaluate_relay_match({ ...SUB, slots123: 1 }, lineups, legs(FULL[0]), nine).legs[0].slots).toEqual([6, 3]);
  });
});
type Lineups2 = [Lineup, Lineup];

describe('quick fill', () => {
  it('fills 45–38 as nine legs ending on the target', () => {
    const filled = quick_fill_legs([45, 38], 0, nine)!;
    expect(filled.map((l) => l.cumulative.join('-'))).toEqual(['5-4', '10-8', '15-13', '20-17', '25-21', '30-25', '35-30', '40-34', '45-38']);
    expect(filled.every((l) => l.endedBy === 'target')).toBe(true);
  });

  it('rounds a half up: 40–36 in eight legs starts 5–5', () => {
    const filled = quick_fill_legs([40, 36], 0, relay_format_for_target(40))!;
    expect(filled.map((l) => l.cumulative.join('-'))).toEqual(['5-5', '10-9', '15-14', '20-18', '25-23', '30-27', '35-32', '40-36']);
  });

  it.each<[string, [number, number], string]>([
    ['a level score', [45, 45], 'The final score must be two different whole numbers.'],
    ['a fraction', [44.5, 30], 'The final score must be two different whole numbers.'],
    ['a score past the target', [50, 40], 'Leg 9: score 50–40 exceeds match target 45 (I2).'],
  ])('refuses %s and writes nothing', (_name, score, text) => {
    const got = quick_fill(new Map(), E, 'm', score, 0, nine);
    expect('key' in got ? say(tr, got) : got).toBe(text);
  });

  it('gives legs that evaluate complete for every score a format accepts', () => {
    for (const target of [45, 40, 30, 20]) {
      const f = relay_format_for_target(target);
      for (let a = 0; a <= target + 1; a++) {
        for (let b = 0; b <= target + 1; b++) {
          const got = quick_fill(new Map(), E, 'm', [a, b], 0, f);
          const accepted = !('key' in got);
          expect(accepted, `${a}-${b} to ${target}`).toBe(a !== b && a <= target && b <= target);
          if (accepted) expect(got.evaluation).toMatchObject({ status: 'complete', winner: a > b ? 0 : 1 });
        }
      }
    }
  });
});

describe('the sheet’s writes', () => {
  const M = 'tab1/4/1';
  const apply = (r: LogRegister, writes: [string, Json][]) => writes.forEach(([k, v]) => r.write(k, v));

  it('rewrites a whole line-up for one field, keeping the captain’s lock', () => {
    const r = new LogRegister('d.1');
    r.write(lineup_key(E, M, 0), { starters: ['a1', 'a2', 'a3'], reserve: null, locked: true });
    apply(r, lineup_writes(r.read(), E, M, 0, 'reserve', 'a4'));
    apply(r, lineup_writes(r.read(), E, M, 0, 1, ''));
    expect(r.heads(lineup_key(E, M, 0))[0].value).toEqual({ starters: ['a1', '', 'a3'], reserve: 'a4', locked: true });
  });

  it('types a leg: ended by the choice, else as stored, else by whether the leg target is reached; cards kept', () => {
    expect(leg_entry(2, ['10', '7'], '', null, nine)).toEqual({ kind: 'write', value: leg(10, 7, 'target') });
    expect(leg_entry(2, ['9', '7'], '', null, nine)).toEqual({ kind: 'write', value: leg(9, 7, 'time') });
    const stored = leg(9, 7, 'time', { pCard: 'p-red' });
    expect(leg_entry(2, ['10', '7'], '', stored, nine)).toEqual({ kind: 'write', value: leg(10, 7, 'time', { pCard: 'p-red' }) });
    expect(leg_entry(2, ['10', '7'], 'p_black', stored, nine)).toEqual({ kind: 'write', value: leg(10, 7, 'p_black', { pCard: 'p-black' }) });
    expect(leg_entry(2, ['', ''], '', stored, nine)).toEqual({ kind: 'clear' });
    expect(leg_entry(2, ['10', ''], '', stored, nine)).toEqual({ kind: 'wait' });
    const bad = leg_entry(2, ['10', '-1'], '', stored, nine);
    expect(bad.kind === 'problem' && say(tr, bad.problem)).toBe('Leg 2: scores must be whole numbers >= 0.');
    expect(leg_writes(new Map(), E, M, 2, bad)).toEqual([]);
  });

  it('sets priority on a level last leg as a priority win, else as an overtime hit', () => {
    expect(priority_leg(leg(44, 44, 'time'), 1)).toEqual(leg(44, 44, 'overtime_priority', { priority: 1 }));
    expect(priority_leg(leg(45, 44, 'overtime_priority', { priority: 1 }), 0)).toEqual(leg(45, 44, 'overtime_hit', { priority: 0 }));
  });

  it('keeps every other setting when swapping sides, drawing sides or undoing one side’s sub', () => {
    const r = new LogRegister('d.1');
    const both: MatchMeta = meta({
      sub0: { side: 0, replacedIndex: 1, fromLeg: 4, reason: 'tactical' },
      sub1: { side: 1, replacedIndex: 2, fromLeg: 6, reason: 'medical' },
      terminated: { loser: 1, reason: 'withdrew' },
    });
    r.write(match_meta_key(E, M), both as unknown as Json);
    apply(r, swap_slots_writes(r.read(), E, M));
    apply(r, undo_sub_writes(r.read(), E, M, 0));
    const { sub0: _gone, ...rest } = both;
    expect(read_match_meta(r.read(), E, M)).toEqual({ ...rest, slots123: 1 });
  });

  it('records Sub R for a leg not fenced yet, from the starter in that leg’s slot, and refuses it otherwise', () => {
    const r = new LogRegister('d.1');
    r.write(lineup_key(E, M, 0), lineups[0] as unknown as Json);
    r.write(lineup_key(E, M, 1), { starters: ['b1', 'b2', 'b3'], reserve: null });
    for (let n = 1; n <= 2; n++) r.write(leg_key(E, M, n), FULL[n - 1] as unknown as Json);
    const match = () => read_relay_match(r.read(), E, M);
    expect(say(tr, sub_r(r.read(), E, M, match(), 0, 2, nine) as Said)).toBe('Substitution is not allowed for this leg.');
    expect(say(tr, sub_r(r.read(), E, M, match(), 1, 4, nine) as Said)).toBe('Substitution is not allowed for this leg.');
    apply(r, sub_r(r.read(), E, M, match(), 0, 6, nine) as [string, Json][]);
    // Leg 6 pairs slot 2 of side 0: its second starter goes out.
    expect(read_match_meta(r.read(), E, M).sub0).toEqual({ side: 0, replacedIndex: 1, fromLeg: 6, reason: 'tactical' });
    expect(say(tr, sub_r(r.read(), E, M, match(), 0, 7, nine) as Said)).toBe('Substitution is not allowed for this leg.');
  });

  it('clears the legs that hold a value, 1 to 9', () => {
    const r = new LogRegister('d.1');
    for (const n of [1, 2, 9]) r.write(leg_key(E, M, n), FULL[n - 1] as unknown as Json);
    r.write(leg_key(E, M, 2), null);
    expect(clear_legs_writes(r.read(), E, M).map(([k]) => k)).toEqual([leg_key(E, M, 1), leg_key(E, M, 9)]);
  });
});

function team_event(rounds: unknown[], teams: string[]): TestEvent {
  const ev = new TestEvent(rounds, 0);
  ev.write(
    teams.flatMap((id, i): [string, Json][] => [
      [team_key(ev.eventId, id), { name: `Team ${id}`, club: '', nation: '', rank: i + 1 }],
      key_value_pair('present', ev.eventId, id, true),
    ]),
  );
  return ev;
}
const record_match = (ev: TestEvent, matchId: string, settings: MatchMeta, recorded: readonly LegValue[]) => {
  ev.write([
    [match_meta_key(ev.eventId, matchId), settings as unknown as Json],
    [lineup_key(ev.eventId, matchId, 0), lineups[0] as unknown as Json],
    [lineup_key(ev.eventId, matchId, 1), lineups[1] as unknown as Json],
    ...recorded.map((l, i): [string, Json] => [leg_key(ev.eventId, matchId, i + 1), l as unknown as Json]),
  ]);
};

describe('matches of a team event, written back', () => {
  it('scores a pool bout for the winning team, hits in the order of the ids whichever side fences right', () => {
    const ev = team_event(
      [
        { kind: 'pools', hits: 45 },
        { kind: 'de', hits: 45, third: false },
      ],
      ['t3', 't1', 't2'],
    );
    ev.draw_pools(1, [3]);
    const matches = team_matches(ev.log, ev.eventId);
    expect(matches).toHaveLength(3);
    expect(say(tr, matches[0].heading)).toBe('Pool 1, bout 1');
    expect(matches.every((m) => m.format.legs === 9 && m.target.kind === 'pool')).toBe(true);
    for (const m of matches) {
      record_match(ev, m.id, SUB, FULL);
      const read = read_relay_match(ev.log, ev.eventId, m.id, m.format);
      ev.write(result_writes(ev.eventId, m, read.evaluation));
    }
    const sheets = ev.pools(1).pools[0];
    for (const b of sheets.bouts) expect(b.result).toEqual({ hits: [45, 41], winner: 'right' });
    // At least one bout had the right team under the larger id.
    expect(sheets.bouts.some((b) => b.right > b.left)).toBe(true);
    expect(sheets.bouts.some((b) => b.right < b.left)).toBe(true);
  });

  it('scores a table bout with the teams as paired, and a withdrawal or exclusion as a bout not fenced', () => {
    const ev = team_event([{ kind: 'de', hits: 20, third: false }], ['ta', 'tb', 'tc', 'td']);
    ev.make_table(1, 'tab1');
    const matches = team_matches(ev.log, ev.eventId);
    expect(matches.map((m) => [m.id, say(tr, m.heading), m.sides.join(' v '), m.format.legs])).toEqual([
      ['tab1/4/1', 'Semi-finals, bout 1', 'ta v td', 4],
      ['tab1/4/2', 'Semi-finals, bout 2', 'tc v tb', 4],
    ]);
    const [first, second] = matches;
    record_match(ev, first.id, meta(), [leg(5, 2), leg(10, 6), leg(12, 15), leg(17, 20)]);
    ev.write(result_writes(ev.eventId, first, read_relay_match(ev.log, ev.eventId, first.id, first.format).evaluation));
    ev.write([[match_meta_key(ev.eventId, second.id), meta({ terminated: { loser: 1, reason: 'excluded' } }) as unknown as Json]]);
    ev.write(result_writes(ev.eventId, second, read_relay_match(ev.log, ev.eventId, second.id, second.format).evaluation));
    const semis = ev.table(1).tables.find((r) => r.size === 4)!.bouts;
    expect(semis.map((b) => [b.winner, b.hits, b.out])).toEqual([
      ['bottom', [17, 20], null],
      ['top', null, 'excluded'],
    ]);
    // The excluded team is not ranked.
    expect(ev.table(1).unplaced.map((u) => u.id)).toEqual(['tb']);
  });

  it('writes a table match back as its DE bout: the score as paired, or no bout for a team that withdrew or was excluded', () => {
    const match: TeamMatch = {
      id: 'tab1/4/2',
      heading: { key: 'x' },
      sides: ['tc', 'tb'],
      teams: [null, null],
      format: nine,
      target: { kind: 'table', tableId: 'tab1', boutKey: '4/2', seeds: [3, 2] },
      decided: false,
      stage: 1,
    };
    const won = evaluate_relay_match(meta(), lineups, legs(...FULL), nine);
    expect(result_writes(E, match, won)).toEqual([[de_key(E, 'tab1', '4/2'), { fencers: ['tc', 'tb'], hits: [45, 41], winner: 0 }]]);
    for (const reason of ['withdrew', 'excluded'] as const) {
      const out = evaluate_relay_match(meta({ terminated: { loser: 0, reason } }), lineups, legs(leg(5, 3)), nine);
      expect(result_writes(E, match, out)).toEqual([[de_key(E, 'tab1', '4/2'), { fencers: ['tc', 'tb'], hits: null, winner: 1, out: reason }]]);
    }
    const walkover = evaluate_relay_match(meta({ terminated: { loser: 1, reason: 'walkover' } }), lineups, legs(), nine);
    expect(result_writes(E, match, walkover)).toEqual([[de_key(E, 'tab1', '4/2'), { fencers: ['tc', 'tb'], hits: [0, 0], winner: 0 }]]);
    expect(result_writes(E, match, evaluate_relay_match(meta(), lineups, legs(leg(5, 3)), nine))).toEqual([]);
  });

  it('draws the 1-2-3 side of ready matches, the advantage to the better seed, keeping stored settings', () => {
    const seat = (seed: number) => ({ seed, fencer: null });
    const bout = (n: number, top: number, bottom: number) => ({ key: `8/${n}`, top: seat(top), bottom: seat(bottom) });
    const table = {
      id: 'tab1',
      seeds: Array.from({ length: 8 }, (_, i) => ({ seed: i + 1, id: `t${i + 1}`, fencer: null })),
      ready: [bout(1, 1, 8), bout(2, 5, 4), bout(3, 3, 6), bout(4, 7, 2)],
    } as unknown as DeTable;
    const r = new LogRegister('d.1');
    const kept = meta({ pBlackAdvantage: 1, sub1: { side: 1, replacedIndex: 0, fromLeg: 3, reason: 'medical' } });
    r.write(match_meta_key(E, 'tab1/8/2'), kept as unknown as Json);
    r.write(leg_key(E, 'tab1/8/3', 1), leg(5, 3) as unknown as Json);
    const { writes, count } = draw_sides(r.read(), E, table, scripted([0.9, 0.1, 0.9]));
    expect(count).toBe(3);
    for (const [k, v] of writes) r.write(k, v);
    const after = (k: string) => read_match_meta(r.read(), E, `tab1/${k}`);
    expect(after('8/1')).toEqual(meta({ slots123: 1 }));
    expect(after('8/2')).toEqual({ ...kept, slots123: 0 });
    // Seed 7 at the top against seed 2: the bottom has the advantage.
    expect(after('8/4')).toEqual(meta({ slots123: 1, pBlackAdvantage: 1 }));
    // A match under way keeps its sides.
    expect(r.heads(match_meta_key(E, 'tab1/8/3'))).toEqual([]);
  });
});
