// A relay match as the sheet shows it: its settings, line-ups and legs read
// from the log and evaluated against the format, the final score quick-filled
// into legs, and the batches the sheet writes (each one batch, every other
// field of a rewritten record kept). A complete match is written back as its
// bout's result, so pools, tables and results take it like any other bout.
import type { Json, LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import type { Said } from '../pools/texts';
import { leg_key, lineup_key, match_meta_key } from './keys';
import {
  NO_MATCH_META,
  read_leg,
  read_lineup,
  read_match_meta,
  stored_object,
  match_meta,
  type EndedBy,
  type LegValue,
  type Lineup,
  type MatchMeta,
  type Substitution,
  type TerminationReason,
} from './kinds';
import {
  check_leg,
  check_lineup,
  check_substitution,
  leg_members,
  leg_target,
  match_target,
  min_starters,
  NINE_LEGS,
  side_sub,
  starter_index,
  type RelayFormat,
} from './relay';

export type MatchStatus = 'pending' | 'live' | 'complete' | 'invalid';
export type DecidedBy = EndedBy | TerminationReason | 'incomplete';

export interface LegEvaluation extends LegValue {
  leg: number;
  target: number;
  /** Touches scored in the leg, per side. */
  delta: [number, number];
  slots: [number, number];
  members: [string | null, string | null];
  isReserve: [boolean, boolean];
}

export interface MatchEvaluation {
  status: MatchStatus;
  legs: LegEvaluation[];
  score: [number, number];
  winner: 0 | 1 | null;
  decidedBy: DecidedBy | null;
  loserKeepsPlacement: boolean;
  pCards: number;
  errors: Said[];
  warnings: Said[];
}

export type Lineups = readonly [Lineup | null, Lineup | null];

/** The most legs any format has: what "Clear legs" clears and what is read, so a leg beyond a shorter format is reported. */
export const MAX_LEGS = 9;

/** The match's state and result from its settings, line-ups and recorded legs. */
export function evaluate_relay_match(settings: MatchMeta | null, lineups: Lineups, legs: ReadonlyMap<number, LegValue>, format: RelayFormat): MatchEvaluation {
  const meta = settings ?? NO_MATCH_META;
  const errors: Said[] = [];
  const warnings: Said[] = [];
  const min = min_starters(format);
  lineups.forEach((lineup, side) => {
    if (lineup === null) return;
    for (const problem of check_lineup(lineup, undefined, { minStarters: min, slotGenders: format.slotGenders })) {
      errors.push({ key: 'relay_side_problem', params: { value1: side + 1, value2: problem } });
    }
  });
  const numbers = [...legs.keys()].sort((a, b) => a - b);
  for (const side of [0, 1] as const) {
    const sub = side === 0 ? meta.sub0 : meta.sub1;
    if (sub === undefined) continue;
    if (sub.side !== side) {
      errors.push({ key: 'relay_sub_side', params: { value1: side, value2: sub.side } });
      continue;
    }
    const checked = check_substitution(sub, lineups[side], numbers.filter((n) => n < sub.fromLeg).length, format.legs);
    errors.push(...checked.errors);
    warnings.push(...checked.warnings);
  }

  const out: LegEvaluation[] = [];
  let previous: [number, number] = [0, 0];
  let pCards = 0;
  let endedByBlack = false;
  let expected = 1;
  for (const n of numbers) {
    const leg = legs.get(n)!;
    if (n > format.legs) {
      errors.push({ key: 'relay_leg_beyond', params: { value1: n, value2: format.legs } });
      continue;
    }
    if (endedByBlack) {
      errors.push({ key: 'relay_leg_after_black', params: { value1: n } });
      continue;
    }
    if (n > expected) errors.push({ key: 'relay_leg_missing', params: { value1: expected, value2: n } });
    // A leg's own P-red before its P-black counts as the card before it.
    const earlier = leg.pRed === true ? 1 : 0;
    for (const problem of check_leg(n, leg, previous, format, pCards + earlier)) errors.push(problem);
    const who = leg_members(meta, lineups, n, format.legs, format.order);
    const evaluated: LegEvaluation = {
      cumulative: leg.cumulative,
      endedBy: leg.endedBy,
      leg: n,
      target: leg_target(format, n),
      delta: [leg.cumulative[0] - previous[0], leg.cumulative[1] - previous[1]],
      slots: who.slots,
      members: who.members,
      isReserve: who.isReserve,
    };
    if (leg.priority !== undefined) evaluated.priority = leg.priority;
    if (leg.pCard !== undefined) evaluated.pCard = leg.pCard;
    if (leg.pRed === true) evaluated.pRed = true;
    if (leg.penaltyOverTarget !== undefined) evaluated.penaltyOverTarget = leg.penaltyOverTarget;
    out.push(evaluated);
    if (leg.pCard !== undefined) pCards += 1 + earlier;
    if (leg.pCard === 'p-black' || leg.endedBy === 'p_black') endedByBlack = true;
    previous = [leg.cumulative[0], leg.cumulative[1]];
    expected = n + 1;
  }

  const result: MatchEvaluation = {
    status: 'live',
    legs: out,
    score: previous,
    winner: null,
    decidedBy: null,
    loserKeepsPlacement: true,
    pCards,
    errors,
    warnings,
  };
  const ahead = (): 0 | 1 | null => (previous[0] > previous[1] ? 0 : previous[1] > previous[0] ? 1 : null);
  const last = out.at(-1);
  if (meta.terminated !== undefined) {
    const t = meta.terminated;
    result.decidedBy = t.reason;
    result.loserKeepsPlacement = t.reason !== 'excluded';
    if (errors.length > 0) result.status = 'invalid';
    else {
      result.status = 'complete';
      result.winner = t.loser === 0 ? 1 : 0;
    }
  } else if (errors.length > 0) result.status = 'invalid';
  else if (last === undefined) result.status = 'pending';
  else if (endedByBlack) {
    result.status = 'complete';
    result.winner = ahead() ?? meta.pBlackAdvantage;
    result.decidedBy = 'p_black';
  } else if (last.leg === format.legs) {
    result.status = 'complete';
    result.winner = last.endedBy === 'overtime_priority' ? (last.priority ?? null) : ahead();
    result.decidedBy = last.endedBy === 'forfeit' ? 'incomplete' : last.endedBy;
  }
  return result;
}

export interface RelayMatch {
  settings: MatchMeta;
  lineups: [Lineup | null, Lineup | null];
  legs: Map<number, LegValue>;
  evaluation: MatchEvaluation;
}

/** A match read from the log (legs 1..9 whatever the format) and evaluated with the format (nine legs by default). */
export function read_relay_match(log: LogState, eventId: string, matchId: string, format: RelayFormat = NINE_LEGS): RelayMatch {
  const settings = read_match_meta(log, eventId, matchId);
  const lineups: [Lineup | null, Lineup | null] = [read_lineup(log, eventId, matchId, 0), read_lineup(log, eventId, matchId, 1)];
  const legs = new Map<number, LegValue>();
  for (let n = 1; n <= Math.max(MAX_LEGS, format.legs); n++) {
    const leg = read_leg(log, eventId, matchId, n);
    if (leg !== null) legs.set(n, leg);
  }
  return { settings, lineups, legs, evaluation: evaluate_relay_match(settings, lineups, legs, format) };
}

const half_up = (score: number, k: number, legs: number): number => Math.floor((2 * score * k + legs) / (2 * legs));

/**
 * Legs for a final score: each earlier leg at the score's share of the legs
 * so far (half up), never above the leg's target nor below the leg before.
 * Refused (null) unless both are whole numbers ≥ 0 and differ; the caller
 * still checks that the legs evaluate complete.
 */
export function quick_fill_legs(finalScore: readonly [number, number], prioritySide: 0 | 1, f: RelayFormat): LegValue[] | null {
  const [a, b] = finalScore;
  if (![a, b].every((x) => Number.isInteger(x) && x >= 0) || a === b) return null;
  const legs: LegValue[] = [];
  let previous: [number, number] = [0, 0];
  const d = match_target(f);
  for (let k = 1; k <= f.legs; k++) {
    if (k === f.legs) {
      const endedBy: EndedBy = a === b ? 'overtime_priority' : (a === d || b === d) && a !== b ? 'target' : 'time';
      legs.push(endedBy === 'overtime_priority' ? { cumulative: [a, b], endedBy, priority: prioritySide } : { cumulative: [a, b], endedBy });
      break;
    }
    const u = leg_target(f, k);
    const at = (score: number, i: 0 | 1) => Math.max(previous[i], Math.min(u, half_up(score, k, f.legs)));
    const cumulative: [number, number] = [at(a, 0), at(b, 1)];
    legs.push({ cumulative, endedBy: cumulative[0] >= u || cumulative[1] >= u ? 'target' : 'time' });
    previous = cumulative;
  }
  return legs;
}

// The sheet's writes.
type Writes = [string, Json][];

const EMPTY_LINEUP: Lineup = { starters: ['', '', ''], reserve: null };

/** One line-up field changed: the side's whole line-up rewritten (three starters, reserve or null), `locked` kept. */
export function lineup_writes(log: LogState, eventId: string, matchId: string, side: 0 | 1, field: 0 | 1 | 2 | 'reserve', memberId: string): Writes {
  const key = lineup_key(eventId, matchId, side);
  const current = read_lineup(log, eventId, matchId, side) ?? EMPTY_LINEUP;
  const starters: [string, string, string] = [...current.starters];
  let reserve = current.reserve;
  if (field === 'reserve') reserve = memberId === '' ? null : memberId;
  else starters[field] = memberId;
  const value: Record<string, Json> = { ...((stored_object(log, key) ?? {}) as Record<string, Json>), starters, reserve };
  if (current.locked !== undefined) value.locked = current.locked;
  return [[key, value]];
}

/** The stored settings with a change, every other field kept; absent settings start from the defaults. */
function settings_writes(
  log: LogState,
  eventId: string,
  matchId: string,
  change: (meta: MatchMeta, raw: Record<string, Json>) => Record<string, Json>,
): Writes {
  const key = match_meta_key(eventId, matchId);
  const raw = stored_object(log, key);
  const read = raw === null ? NOTHING : match_meta(raw);
  const meta = read === NOTHING ? NO_MATCH_META : read;
  // Whatever else the stored record holds stays, even when it does not read.
  const base: Record<string, Json> = { ...((raw ?? {}) as Record<string, Json>), slots123: meta.slots123, pBlackAdvantage: meta.pBlackAdvantage };
  return [[key, change(meta, base)]];
}

/** "Swap 1–2–3 / 4–5–6". */
export const swap_slots_writes = (log: LogState, eventId: string, matchId: string): Writes =>
  settings_writes(log, eventId, matchId, (meta, raw) => ({ ...raw, slots123: meta.slots123 === 0 ? 1 : 0 }));

/** "P-black tie-break advantage". */
export const advantage_writes = (log: LogState, eventId: string, matchId: string, side: 0 | 1): Writes =>
  settings_writes(log, eventId, matchId, (_meta, raw) => ({ ...raw, pBlackAdvantage: side }));

/** "Undo sub": the settings without that side's substitution; the other side's and any termination stay. */
export const undo_sub_writes = (log: LogState, eventId: string, matchId: string, side: 0 | 1): Writes =>
  settings_writes(log, eventId, matchId, (_meta, raw) => {
    const { [side === 0 ? 'sub0' : 'sub1']: _gone, ...rest } = raw;
    return rest;
  });

export const SUB_REFUSED: Said = { key: 'relay_sub_refused' };

/**
 * "Sub R": a tactical substitution of the starter in that leg's slot, from
 * that leg. Only while the match is not complete, for a leg not recorded
 * yet, when the side has a reserve and no substitution. Gives the writes, or
 * the text to show.
 */
export function sub_r(log: LogState, eventId: string, matchId: string, match: RelayMatch, side: 0 | 1, leg: number, f: RelayFormat): Writes | Said {
  const lineup = match.lineups[side];
  if (match.evaluation.status === 'complete' || match.legs.has(leg) || lineup?.reserve == null || side_sub(match.settings, side) !== null) return SUB_REFUSED;
  const slot = leg_members(match.settings, match.lineups, leg, f.legs, f.order).slots[side];
  if (slot === 0) return SUB_REFUSED;
  const sub: Substitution = { side, replacedIndex: starter_index(slot), fromLeg: leg, reason: 'tactical' };
  const recordedBefore = [...match.legs.keys()].filter((n) => n < leg).length;
  const checked = check_substitution(sub, lineup, recordedBefore, f.legs);
  if (checked.errors.length > 0) return checked.errors[0];
  return settings_writes(log, eventId, matchId, (_meta, raw) => ({ ...raw, [side === 0 ? 'sub0' : 'sub1']: sub as unknown as Json }));
}

/** "Clear legs": null to every leg 1..9 that holds a value. */
export function clear_legs_writes(log: LogState, eventId: string, matchId: string): Writes {
  const out: Writes = [];
  for (let n = 1; n <= MAX_LEGS; n++) {
    const key = leg_key(eventId, matchId, n);
    if ((log.get(key) ?? []).some((h) => h.value !== null)) out.push([key, null]);
  }
  return out;
}

export type LegEntry = { kind: 'wait' } | { kind: 'clear' } | { kind: 'problem'; problem: Said } | { kind: 'write'; value: LegValue };

const read_field = (text: string): number | null | 'bad' => {
  const t = text.trim();
  if (t === '') return null;
  return /^\d+$/.test(t) ? Number(t) : 'bad';
};

/**
 * A leg typed on the sheet: both fields empty clears it; a field that is not
 * a whole number ≥ 0 is refused with its text; one empty waits. Ended by the
 * choice, else as stored, else "target" when a side reached the leg's
 * target, else "time"; the stored priority and cards stay.
 */
export function leg_entry(n: number, texts: readonly [string, string], choice: EndedBy | '', stored: LegValue | null, f: RelayFormat): LegEntry {
  const a = read_field(texts[0]);
  const b = read_field(texts[1]);
  if (a === 'bad' || b === 'bad') return { kind: 'problem', problem: { key: 'relay_leg_whole', params: { value1: n } } };
  if (a === null && b === null) return stored !== null ? { kind: 'clear' } : { kind: 'wait' };
  if (a === null || b === null) return { kind: 'wait' };
  const u = leg_target(f, n);
  const endedBy: EndedBy = choice !== '' ? choice : (stored?.endedBy ?? (a >= u || b >= u ? 'target' : 'time'));
  const value: LegValue = { cumulative: [a, b], endedBy };
  if (stored?.priority !== undefined) value.priority = stored.priority;
  if (stored?.pCard !== undefined) value.pCard = stored.pCard;
  if (stored?.penaltyOverTarget !== undefined) value.penaltyOverTarget = stored.penaltyOverTarget;
  if (endedBy === 'p_black') value.pCard = 'p-black';
  return { kind: 'write', value };
}

/** The entry's writes: the leg's stored record rewritten with the typed fields (any other field kept), or null. */
export function leg_writes(log: LogState, eventId: string, matchId: string, n: number, entry: LegEntry): Writes {
  const key = leg_key(eventId, matchId, n);
  if (entry.kind === 'clear') return [[key, null]];
  if (entry.kind !== 'write') return [];
  return [[key, { ...((stored_object(log, key) ?? {}) as Record<string, Json>), ...(entry.value as unknown as Record<string, Json>) }]];
}

/** "Priority:" on the last leg: the side with priority, ended in overtime by priority when level, else by a hit. */
export function priority_leg(stored: LegValue, side: 0 | 1): LegValue {
  const level = stored.cumulative[0] === stored.cumulative[1];
  return { ...stored, priority: side, endedBy: level ? 'overtime_priority' : 'overtime_hit' };
}

/** Whether the last leg offers "Priority:": it is tied or ended in overtime. */
export const offers_priority = (leg: LegValue | undefined): boolean =>
  leg !== undefined && (leg.cumulative[0] === leg.cumulative[1] || leg.endedBy === 'overtime_hit' || leg.endedBy === 'overtime_priority');

/** The "Ended by" choices of a leg: the overtime ones only on the last. */
export function ended_by_choices(n: number, f: RelayFormat): EndedBy[] {
  return n === f.legs ? ['target', 'time', 'overtime_hit', 'overtime_priority', 'p_black'] : ['target', 'time', 'p_black'];
}
export const ENDED_BY_KEYS: Record<EndedBy, string> = {
  target: 'relay_ended_target',
  time: 'relay_ended_time',
  overtime_hit: 'relay_ended_ot_hit',
  overtime_priority: 'relay_ended_ot_priority',
  p_black: 'relay_ended_p_black',
  forfeit: 'relay_ended_forfeit',
};

export const QUICK_FILL_REFUSED: Said = { key: 'relay_quick_fill_refused' };

/**
 * "Fill legs & save": the legs of the final score, written only when they
 * evaluate complete (else the first problem, or the refusal), with any stored
 * leg beyond the format cleared. The caller adds the bout's write-back.
 */
export function quick_fill(
  log: LogState,
  eventId: string,
  matchId: string,
  score: readonly [number, number],
  prioritySide: 0 | 1,
  f: RelayFormat,
): { writes: Writes; evaluation: MatchEvaluation } | Said {
  const legs = quick_fill_legs(score, prioritySide, f);
  if (legs === null) return QUICK_FILL_REFUSED;
  const evaluation = evaluate_relay_match(null, [null, null], new Map(legs.map((leg, i) => [i + 1, leg])), f);
  if (evaluation.status !== 'complete' || evaluation.winner === null) return evaluation.errors[0] ?? QUICK_FILL_REFUSED;
  const writes: Writes = legs.map((leg, i) => [leg_key(eventId, matchId, i + 1), leg as unknown as Json]);
  for (let n = f.legs + 1; n <= MAX_LEGS; n++) {
    const key = leg_key(eventId, matchId, n);
    if ((log.get(key) ?? []).some((h) => h.value !== null)) writes.push([key, null]);
  }
  return { writes, evaluation };
}

/** "Complete: {team} wins {a}–{b}", the winner's score first. */
export const complete_text = (ev: MatchEvaluation, names: readonly [string, string]): Said | null =>
  ev.status === 'complete' && ev.winner !== null
    ? { key: 'relay_complete', params: { value1: names[ev.winner], value2: ev.score[ev.winner], value3: ev.score[1 - ev.winner] } }
    : null;
