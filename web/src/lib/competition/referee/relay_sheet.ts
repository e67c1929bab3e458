// The relay sheet of a team match on a referee's phone: one leg at a time
// against the cumulative target, the P-card steps of the relay, the
// priority overtime of the last leg and the reserve coming in. Legs and the
// settings are read from the log; the leg under way lives in the sheet.
import type { Json, LogState } from '../../log/entry';
import type { Said } from '../pools/texts';
import { leg_key } from '../teams/keys';
import { leg_members, relay_format_for_target, type RelayFormat } from '../teams/relay';
import { read_relay_match, sub_r, type RelayMatch } from '../teams/relay_match';
import type { EndedBy } from '../teams/kinds';
import { member_list } from '../teams/teams';
import type { BoutFencer, Writes } from './jobs';
import { DOUBLE_TAP_MS, type Clock } from './sheet';

export type Side = 0 | 1;
export type RelayAction = { side: Side } | { both: true } | { pRed: true };

export const OVERTIME_MS = 60_000;

/** The sheet's own state of the leg under way. */
export interface LegState {
  actions: RelayAction[];
  overtime: boolean;
  priority: Side | null;
  clock: Clock;
  /** The side whose reserve waits for its confirmation. */
  confirmSub: Side | null;
  error: Said | null;
  lastAt: number;
}

export const fresh_leg = (format: RelayFormat): LegState => ({
  actions: [],
  overtime: false,
  priority: null,
  clock: { left: format.legSeconds * 1000, since: 0 },
  confirmSub: null,
  error: null,
  lastAt: 0,
});

export interface RelayInput {
  eventId: string;
  matchId: string;
  /** Side 0: a pool bout's right team, a table bout's top team. */
  teams: readonly [BoutFencer, BoutFencer];
  /** The bout's target: it chooses the relay format. */
  target: number;
  epee: boolean;
}

export interface RelayView {
  format: RelayFormat;
  match: RelayMatch;
  /** Legs recorded. */
  recorded: number;
  /** The leg under way. */
  leg: number;
  last: boolean;
  target: number;
  carried: [number, number];
  slots: [number, number];
  fencers: [string, string];
  reserves: [string, string];
  score: [number, number];
  reached: boolean;
  pCards: number;
  padsDisabled: boolean;
  doubleDisabled: boolean;
  pCard: { label: Said; disabled: boolean; ends: boolean };
  action: { label: Said; endedBy: EndedBy | 'overtime' | null; disabled: boolean };
  /** The reserve each side may still bring in, by name. */
  subs: [string | null, string | null];
  lastLeg: { leg: number; score: [number, number] } | null;
  complete: { winner: Side; score: [number, number] } | null;
}

const names_of = (log: LogState, eventId: string, teamId: string): Map<string, string> => new Map(member_list(log, eventId, teamId).map((m) => [m.id, m.name]));

/** Everything the sheet shows of the match and the leg under way. */
export function relay_view(log: LogState, input: RelayInput, state: LegState): RelayView {
  const format = relay_format_for_target(input.target);
  const match = read_relay_match(log, input.eventId, input.matchId, format);
  const ev = match.evaluation;
  const recorded = ev.legs.length;
  const leg = Math.min(format.legs, recorded + 1);
  const last = leg === format.legs;
  const target = format.step * leg;
  const previous = ev.legs.at(-1)?.cumulative ?? [0, 0];
  const carried: [number, number] = [previous[0], previous[1]];
  const who = leg_members(match.settings, match.lineups, leg, format.legs, format.order);
  const names = [names_of(log, input.eventId, input.teams[0].id), names_of(log, input.eventId, input.teams[1].id)];
  const fencers = ([0, 1] as const).map((s) => (who.members[s] !== null ? (names[s].get(who.members[s]!) ?? '') : '') || `#${who.slots[s]}`) as [
    string,
    string,
  ];
  const reserves = ([0, 1] as const).map((s) => {
    const r = match.lineups[s]?.reserve ?? null;
    return (r !== null ? names[s].get(r) : undefined) || 'R';
  }) as [string, string];
  const both = state.actions.filter((a) => 'both' in a || 'pRed' in a).length;
  const score: [number, number] = [0, 1].map((s) => carried[s] + both + state.actions.filter((a) => 'side' in a && a.side === s).length) as [number, number];
  const reached = Math.max(score[0], score[1]) >= target;
  const level = score[0] === score[1];
  const hasPRed = state.actions.some((a) => 'pRed' in a);
  const pCards = ev.pCards + (hasPRed ? 1 : 0);
  const atLastPoint = score[0] === format.legs * format.step - 1 && score[1] === format.legs * format.step - 1;
  const pCard = {
    label: { key: pCards === 0 ? 'relay_sheet_p_red' : 'relay_sheet_p_black' } as Said,
    // A P-red at the target would carry the score past it.
    disabled: state.overtime || atLastPoint || reached,
    ends: pCards > 0,
  };
  let action: RelayView['action'];
  if (last && level && !state.overtime) action = { label: { key: 'relay_sheet_overtime' }, endedBy: 'overtime', disabled: false };
  else if (state.overtime && level)
    action = {
      label: { key: 'relay_sheet_finish_priority', params: { value1: input.teams[state.priority ?? 0].name } },
      endedBy: 'overtime_priority',
      disabled: false,
    };
  else if (state.overtime) action = { label: { key: 'relay_sheet_finish_match' }, endedBy: 'overtime_hit', disabled: false };
  else if (reached) action = { label: { key: last ? 'relay_sheet_finish_match' : 'relay_sheet_save_leg' }, endedBy: 'target', disabled: false };
  else action = { label: { key: last ? 'relay_sheet_finish_time' : 'relay_sheet_end_time' }, endedBy: 'time', disabled: last && level };
  const subs = ([0, 1] as const).map((s) => {
    const sub = s === 0 ? match.settings.sub0 : match.settings.sub1;
    return match.lineups[s]?.reserve != null && sub === undefined ? reserves[s] : null;
  }) as [string | null, string | null];
  const done = ev.legs.at(-1);
  return {
    format,
    match,
    recorded,
    leg,
    last,
    target,
    carried,
    slots: who.slots,
    fencers,
    reserves,
    score,
    reached,
    pCards,
    padsDisabled: reached && !(last && level),
    doubleDisabled: reached || !input.epee,
    pCard,
    action,
    subs,
    lastLeg: done !== undefined && ev.status !== 'complete' ? { leg: done.leg, score: [done.cumulative[0], done.cumulative[1]] } : null,
    complete: ev.status === 'complete' && ev.winner !== null ? { winner: ev.winner, score: [ev.score[0], ev.score[1]] } : null,
  };
}

const halted = (c: Clock, now: number): Clock => (c.since > 0 ? { left: Math.max(0, c.left - (now - c.since)), since: 0 } : c);

/** One more action of the leg: it halts the clock and closes a pending substitution; a repeat within 300 ms is ignored. */
export function relay_action(state: LegState, action: RelayAction, now: number): LegState {
  const before = state.actions.at(-1);
  if (before !== undefined && JSON.stringify(before) === JSON.stringify(action) && now - state.lastAt < DOUBLE_TAP_MS) return state;
  return { ...state, actions: [...state.actions, action], clock: halted(state.clock, now), confirmSub: null, error: null, lastAt: now };
}

export const relay_undo = (state: LegState): LegState => ({ ...state, actions: state.actions.slice(0, -1), error: null });

/** The priority overtime of the last leg: a side drawn by lot holds priority, one minute on the clock. */
export const start_overtime = (state: LegState, draw: () => number): LegState => ({
  ...state,
  overtime: true,
  priority: draw() < 0.5 ? 0 : 1,
  clock: { left: OVERTIME_MS, since: 0 },
});

/**
 * The writes that end the leg: its record and, when the match is over, the
 * match's result through `sendTeam`. A P-red and a P-black in one leg record
 * the P-black, with the P-red marked so the match counts both.
 */
export function end_leg_writes(
  view: RelayView,
  input: RelayInput,
  state: LegState,
  endedBy: EndedBy,
  sendTeam: (hits: readonly [number, number], winner: Side) => Writes,
): Writes {
  const hasPRed = state.actions.some((a) => 'pRed' in a);
  const value: Record<string, Json> = { cumulative: [view.score[0], view.score[1]], endedBy };
  if (endedBy === 'p_black') {
    value.pCard = 'p-black';
    if (hasPRed) value.pRed = true;
  } else if (hasPRed) value.pCard = 'p-red';
  if ((endedBy === 'overtime_hit' || endedBy === 'overtime_priority') && state.priority !== null) value.priority = state.priority;
  const writes: Writes = [[leg_key(input.eventId, input.matchId, view.leg), value]];
  const over = endedBy === 'p_black' || (view.last && ['target', 'time', 'overtime_hit', 'overtime_priority'].includes(endedBy));
  if (over) {
    const [a, b] = view.score;
    const tie: Side = endedBy === 'p_black' ? view.match.settings.pBlackAdvantage : (state.priority ?? 0);
    const winner: Side = a > b ? 0 : b > a ? 1 : tie;
    writes.push(...sendTeam(view.score, winner));
  }
  return writes;
}

/** The reserve's button: first asks, then writes the substitution or says why it cannot. */
export function substitution(log: LogState, view: RelayView, input: RelayInput, state: LegState, side: Side): { state: LegState; writes: Writes } {
  if (state.confirmSub !== side) return { state: { ...state, confirmSub: side, error: null }, writes: [] };
  const got = sub_r(log, input.eventId, input.matchId, view.match, side, view.leg, view.format);
  if (!Array.isArray(got)) return { state: { ...state, confirmSub: null, error: got }, writes: [] };
  return { state: { ...state, confirmSub: null, error: null }, writes: got };
}
