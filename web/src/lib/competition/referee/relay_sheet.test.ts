import { describe, expect, it } from 'vitest';

import type { Json } from '../../log/entry';
import { fixture_register, RELAY_EVENT, RELAY_TABLE } from '../../../../test/apparatus_fixture';
import { leg_key, lineup_key, match_meta_key } from '../teams/keys';
import { read_relay_match } from '../teams/relay_match';
import { relay_format_for_target } from '../teams/relay';
import type { Writes } from './jobs';
import { end_leg_writes, fresh_leg, relay_action, relay_undo, relay_view, start_overtime, substitution, type LegState, type RelayAction } from './relay_sheet';

const MATCH = `${RELAY_TABLE}/2/1`;
const INPUT = {
  eventId: RELAY_EVENT,
  matchId: MATCH,
  teams: [
    { id: 't1000001', name: 'Team One', nation: 'HUN' },
    { id: 't2000002', name: 'Team Two', nation: 'POL' },
  ] as const,
  target: 45,
  epee: false,
};
const FORMAT = relay_format_for_target(45);

/** The log with legs 1..n recorded at these cumulative scores. */
function with_legs(legs: [number, number][], more: (w: (k: string, v: Json) => void) => void = () => {}) {
  const r = fixture_register();
  legs.forEach((c, i) => r.write(leg_key(RELAY_EVENT, MATCH, i + 1), { cumulative: c, endedBy: 'target' }));
  more((k, v) => r.write(k, v));
  return r;
}

const act = (state: LegState, actions: RelayAction[]): LegState => actions.reduce((s, a, i) => relay_action(s, a, 10_000 + i * 1000), state);
const send_team = (hits: readonly [number, number], winner: 0 | 1): Writes => [['result', { hits: [hits[0], hits[1]], winner }]];

describe('relay sheet', () => {
  it('score the leg on top of the legs before, to five a leg', () => {
    const log = with_legs([
      [5, 3],
      [8, 10],
    ]).read();
    const state = act(fresh_leg(FORMAT), [{ side: 0 }, { side: 0 }, { side: 1 }]);
    const view = relay_view(log, INPUT, state);
    expect([view.leg, view.target, view.carried, view.score, view.slots]).toEqual([3, 15, [8, 10], [10, 11], [2, 4]]);
    expect(view.fencers).toEqual(['#2', '#4']);
    expect(view.lastLeg).toEqual({ leg: 2, score: [8, 10] });
    expect(relay_view(log, INPUT, relay_undo(state)).score).toEqual([10, 10]);
  });

  it('count a tap on the same pad within 300 ms once', () => {
    const once = relay_action(fresh_leg(FORMAT), { side: 1 }, 1000);
    expect(relay_action(once, { side: 1 }, 1200).actions).toHaveLength(1);
    expect(relay_action(once, { side: 1 }, 1300).actions).toHaveLength(2);
  });

  it('give a hit to each side for the first P-card, then end the match by P-black with the second, in a later leg', () => {
    let log = with_legs([]).read();
    let state = act(fresh_leg(FORMAT), [{ side: 0 }, { pRed: true }]);
    let view = relay_view(log, INPUT, state);
    expect(view.score).toEqual([2, 1]);
    expect(view.pCard.label.key).toBe('relay_sheet_p_black');
    const leg1 = end_leg_writes(view, INPUT, state, 'time', send_team);
    expect(leg1).toEqual([[leg_key(RELAY_EVENT, MATCH, 1), { cumulative: [2, 1], endedBy: 'time', pCard: 'p-red' }]]);

    const r = with_legs([]);
    for (const [k, v] of leg1) r.write(k, v);
    log = r.read();
    state = act(fresh_leg(FORMAT), [{ side: 1 }]);
    view = relay_view(log, INPUT, state);
    expect([view.leg, view.pCards, view.pCard.ends]).toEqual([2, 1, true]);
    const writes = end_leg_writes(view, INPUT, state, 'p_black', send_team);
    expect(writes).toEqual([
      [leg_key(RELAY_EVENT, MATCH, 2), { cumulative: [2, 2], endedBy: 'p_black', pCard: 'p-black' }],
      // Level: the side holding the P-black advantage wins.
      ['result', { hits: [2, 2], winner: 0 }],
    ]);
  });

  it('write a P-red and a P-black in one leg as the P-black marked with the earlier P-red, which the match counts as two cards', () => {
    const state = act(fresh_leg(FORMAT), [{ side: 0 }, { pRed: true }]);
    const view = relay_view(with_legs([]).read(), INPUT, state);
    const writes = end_leg_writes(view, INPUT, state, 'p_black', send_team);
    expect(writes[0]).toEqual([leg_key(RELAY_EVENT, MATCH, 1), { cumulative: [2, 1], endedBy: 'p_black', pCard: 'p-black', pRed: true }]);
    expect(writes[1]).toEqual(['result', { hits: [2, 1], winner: 0 }]);
    const r = with_legs([]);
    r.write(writes[0][0], writes[0][1]);
    const ev = read_relay_match(r.read(), RELAY_EVENT, MATCH, FORMAT).evaluation;
    expect([ev.status, ev.pCards, ev.winner]).toEqual(['complete', 2, 0]);
  });

  const sides = (...list: (0 | 1)[]): RelayAction[] => list.map((side) => ({ side }));
  it.each<[string, number, RelayAction[], boolean]>([
    ['at 44–44 the P-card is disabled', 8, sides(0, 0, 0, 0, 1, 1, 1, 1), true],
    ['once the target is reached too', 2, sides(0, 0, 0, 0, 0), true],
    ['below it, it is offered', 2, sides(0), false],
  ])('%s', (_name, recorded, actions, disabled) => {
    // Legs before at 5 × n all: 40–40 after eight, 10–10 after two.
    const log = with_legs(Array.from({ length: recorded }, (_, i) => [5 * (i + 1), 5 * (i + 1)] as [number, number])).read();
    expect(relay_view(log, INPUT, act(fresh_leg(FORMAT), actions)).pCard.disabled).toBe(disabled);
  });

  it('on leg 9 at equal scores keep the pads, offer the priority minute and refuse ending on time', () => {
    const eight = Array.from({ length: 8 }, (_, i) => [5 * (i + 1) - 1, 5 * (i + 1) - 1] as [number, number]);
    const log = with_legs(eight).read();
    const level = act(fresh_leg(FORMAT), [{ side: 0 }, { side: 1 }, { side: 0 }, { side: 1 }]);
    let view = relay_view(log, INPUT, level);
    expect([view.leg, view.score, view.action.endedBy]).toEqual([9, [41, 41], 'overtime']);
    const atTarget = act(
      fresh_leg(FORMAT),
      [0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1].map((s) => ({ side: s as 0 | 1 })),
    );
    view = relay_view(log, INPUT, atTarget);
    expect([view.score, view.reached, view.padsDisabled, view.action.endedBy]).toEqual([[45, 45], true, false, 'overtime']);

    const ot = start_overtime(level, () => 0.7);
    expect([ot.overtime, ot.priority, ot.clock.left]).toEqual([true, 1, 60_000]);
    view = relay_view(log, INPUT, ot);
    expect(view.action).toMatchObject({ endedBy: 'overtime_priority', label: { params: { value1: 'Team Two' } } });
    expect(view.pCard.disabled).toBe(true);
    expect(end_leg_writes(view, INPUT, ot, 'overtime_priority', send_team)).toEqual([
      [leg_key(RELAY_EVENT, MATCH, 9), { cumulative: [41, 41], endedBy: 'overtime_priority', priority: 1 }],
      ['result', { hits: [41, 41], winner: 1 }],
    ]);
    const timeOnly = relay_view(with_legs(eight).read(), INPUT, act(fresh_leg(FORMAT), [{ side: 0 }]));
    expect(timeOnly.action).toMatchObject({ endedBy: 'time', disabled: false });
  });

  it('bring a reserve in on the second press, and not offer one to a side that already has its substitution', () => {
    const lineup = { starters: ['t1m1', 't1m2', 't1m3'], reserve: 't1m4' };
    const r = with_legs([[5, 2]], (w) => {
      w(lineup_key(RELAY_EVENT, MATCH, 0), lineup);
      w(lineup_key(RELAY_EVENT, MATCH, 1), { starters: ['t2m1', 't2m2', 't2m3'], reserve: 't2m4' });
      w(match_meta_key(RELAY_EVENT, MATCH), { slots123: 0, pBlackAdvantage: 0, sub1: { side: 1, replacedIndex: 0, fromLeg: 2, reason: 'tactical' } });
    });
    const log = r.read();
    const state = fresh_leg(FORMAT);
    const view = relay_view(log, INPUT, state);
    expect(view.subs).toEqual(['Mem4 ONE4', null]);
    const asked = substitution(log, view, INPUT, state, 0);
    expect([asked.state.confirmSub, asked.writes]).toEqual([0, []]);
    const done = substitution(log, view, INPUT, asked.state, 0);
    expect(done.writes).toEqual([
      [
        match_meta_key(RELAY_EVENT, MATCH),
        expect.objectContaining({ sub0: { side: 0, replacedIndex: 0, fromLeg: 2, reason: 'tactical' }, sub1: expect.anything() }),
      ],
    ]);
    // A hit in between closes the question.
    expect(relay_action(asked.state, { side: 1 }, 5000).confirmSub).toBeNull();
  });

  it('show a complete match with its winner instead of the sheet', () => {
    const nine = Array.from({ length: 9 }, (_, i) => [5 * (i + 1), 5 * i + 3] as [number, number]);
    const view = relay_view(with_legs(nine).read(), INPUT, fresh_leg(FORMAT));
    expect(view.complete).toEqual({ winner: 0, score: [45, 43] });
    expect(view.lastLeg).toBeNull();
  });
});
