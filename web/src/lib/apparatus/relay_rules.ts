// The relay rules the apparatus needs of a team match: its format, settings,
// line-ups, the members fencing a leg and the legs recorded so far. Read here
// from the team kinds, through their keys, so the engines can offer relay
// legs while the team concept's own readers are still to come.
import type { Json, LogState } from '../log/entry';
import { NOTHING } from '../log/readers';
import { fencer_value } from '../competition/event/kinds';
import { default_lineup_key, leg_key, lineup_key, match_meta_key, member_key, team_key } from '../competition/teams/keys';

export interface RelayFormat {
  legs: number;
  step: number;
  /** Slot pairs in leg order: the slot of the side on 1-2-3 first, then the one on 4-5-6. */
  order: readonly (readonly [number, number])[];
}

const NINE: readonly (readonly [number, number])[] = [
  [3, 6],
  [1, 5],
  [2, 4],
  [1, 6],
  [3, 4],
  [2, 5],
  [1, 4],
  [2, 6],
  [3, 5],
];
const FOUR: readonly (readonly [number, number])[] = [
  [2, 5],
  [1, 4],
  [1, 5],
  [2, 4],
];

export function relay_format_for_target(target: number): RelayFormat {
  if (target === 20) return { legs: 4, step: 5, order: FOUR };
  const legs = target === 40 ? 8 : target === 30 ? 6 : 9;
  return { legs, step: 5, order: NINE.slice(0, legs) };
}

export interface Substitution {
  side: 0 | 1;
  replacedIndex: 0 | 1 | 2;
  fromLeg: number;
  reason: 'tactical' | 'medical';
}
export interface MatchSettings {
  slots123: 0 | 1;
  pBlackAdvantage: 0 | 1;
  sub0?: Substitution;
  sub1?: Substitution;
  terminated?: { loser: 0 | 1; reason: string; atLeg?: number };
}
export interface Lineup {
  starters: [string, string, string];
  reserve: string | null;
}
export interface LegRecord {
  cumulative: [number, number];
  endedBy: 'target' | 'time' | 'overtime_hit' | 'overtime_priority' | 'p_black' | 'forfeit';
  priority?: 0 | 1;
  pCard?: 'p-red' | 'p-black';
  penaltyOverTarget?: boolean;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const is_side = (v: unknown): v is 0 | 1 => v === 0 || v === 1;
const whole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;
const head = (log: LogState, key: string): unknown => log.get(key)?.[0]?.value ?? null;

function read_sub(v: unknown, side: 0 | 1): Substitution | undefined {
  if (!isObject(v) || v.side !== side || ![0, 1, 2].includes(v.replacedIndex as number) || !whole(v.fromLeg)) return undefined;
  return { side, replacedIndex: v.replacedIndex as 0 | 1 | 2, fromLeg: v.fromLeg, reason: v.reason === 'medical' ? 'medical' : 'tactical' };
}

/** The stored settings of a match as they stand, every field kept, so a rewrite loses nothing. */
export function stored_settings(log: LogState, eventId: string, matchId: string): Record<string, Json> {
  const v = head(log, match_meta_key(eventId, matchId));
  return isObject(v) ? { slots123: 0, pBlackAdvantage: 0, ...(v as Record<string, Json>) } : { slots123: 0, pBlackAdvantage: 0 };
}

export function read_settings(log: LogState, eventId: string, matchId: string): MatchSettings {
  const v = stored_settings(log, eventId, matchId);
  const out: MatchSettings = { slots123: is_side(v.slots123) ? v.slots123 : 0, pBlackAdvantage: is_side(v.pBlackAdvantage) ? v.pBlackAdvantage : 0 };
  const sub0 = read_sub(v.sub0, 0);
  const sub1 = read_sub(v.sub1, 1);
  if (sub0) out.sub0 = sub0;
  if (sub1) out.sub1 = sub1;
  const t = v.terminated;
  if (isObject(t) && is_side(t.loser) && typeof t.reason === 'string') out.terminated = { loser: t.loser, reason: t.reason };
  return out;
}

function read_lineup_value(v: unknown): Lineup | null {
  if (!isObject(v) || !Array.isArray(v.starters) || v.starters.length !== 3 || !v.starters.every((s) => typeof s === 'string')) return null;
  return { starters: v.starters as [string, string, string], reserve: typeof v.reserve === 'string' && v.reserve !== '' ? v.reserve : null };
}

/** The match's line-up of a side, else its team's default line-up, else none. */
export function read_side_lineup(log: LogState, eventId: string, matchId: string, side: 0 | 1, teamId: string): Lineup | null {
  return read_lineup_value(head(log, lineup_key(eventId, matchId, side))) ?? read_lineup_value(head(log, default_lineup_key(eventId, teamId)));
}

export function read_leg_record(log: LogState, eventId: string, matchId: string, n: number): LegRecord | null {
  const v = head(log, leg_key(eventId, matchId, n));
  if (!isObject(v) || !Array.isArray(v.cumulative) || v.cumulative.length !== 2 || !v.cumulative.every(whole)) return null;
  const endings = ['target', 'time', 'overtime_hit', 'overtime_priority', 'p_black', 'forfeit'];
  if (typeof v.endedBy !== 'string' || !endings.includes(v.endedBy)) return null;
  const out: LegRecord = { cumulative: [v.cumulative[0], v.cumulative[1]] as [number, number], endedBy: v.endedBy as LegRecord['endedBy'] };
  if (is_side(v.priority)) out.priority = v.priority;
  if (v.pCard === 'p-red' || v.pCard === 'p-black') out.pCard = v.pCard;
  if (v.penaltyOverTarget === true) out.penaltyOverTarget = true;
  return out;
}

export interface RelayState {
  /** Legs recorded in a row from leg 1 (a gap or a leg after a P-black ends the run). */
  legs: LegRecord[];
  complete: boolean;
  winner: 0 | 1 | null;
  score: [number, number];
}

/** The legs of a match as they count, and whether they decide it. */
export function relay_state(log: LogState, eventId: string, matchId: string, format: RelayFormat, settings: MatchSettings): RelayState {
  const legs: LegRecord[] = [];
  for (let n = 1; n <= format.legs; n++) {
    const leg = read_leg_record(log, eventId, matchId, n);
    if (leg === null) break;
    legs.push(leg);
    if (leg.endedBy === 'p_black') break;
  }
  const last = legs.at(-1);
  const score: [number, number] = last ? [last.cumulative[0], last.cumulative[1]] : [0, 0];
  const ahead = (tie: 0 | 1 | null): 0 | 1 | null => (score[0] > score[1] ? 0 : score[1] > score[0] ? 1 : tie);
  if (settings.terminated) return { legs, complete: true, winner: settings.terminated.loser === 0 ? 1 : 0, score };
  if (last?.endedBy === 'p_black') return { legs, complete: true, winner: ahead(settings.pBlackAdvantage), score };
  if (last !== undefined && legs.length === format.legs) {
    const winner = last.endedBy === 'overtime_priority' ? (last.priority ?? null) : ahead(last.priority ?? null);
    return { legs, complete: winner !== null, winner, score };
  }
  return { legs, complete: false, winner: null, score };
}

/** The slot each side fences leg `leg` in: side `slots123` takes the 1-2-3 number. */
export function leg_slot_pair(slots123: 0 | 1, leg: number, format: RelayFormat): [number, number] {
  const [low, high] = format.order[(leg - 1) % format.order.length];
  return slots123 === 0 ? [low, high] : [high, low];
}

/** The member of a side fencing in a slot: its starter, or the reserve once a substitution of that starter applies. */
export function slot_member(lineup: Lineup | null, sub: Substitution | undefined, slot: number, leg: number): { id: string; reserve: boolean } | null {
  if (lineup === null) return null;
  const index = (slot - 1) % 3;
  if (sub !== undefined && sub.replacedIndex === index && leg >= sub.fromLeg && lineup.reserve !== null) return { id: lineup.reserve, reserve: true };
  const id = lineup.starters[index];
  return id === '' ? null : { id, reserve: false };
}

/** The line-up index the slot of a leg stands for: slots 1 and 4 give 0, 2 and 5 give 1, 3 and 6 give 2. */
export const slot_index = (slot: number): 0 | 1 | 2 => ((slot - 1) % 3) as 0 | 1 | 2;

export interface MemberOfTeam {
  id: string;
  given: string;
  family: string;
  name: string;
  nation: string;
}

/** A member of a team's roster; null when it is not on it. */
export function read_member(
  log: LogState,
  eventId: string,
  teamId: string,
  memberId: string,
  display: (v: { given: string; family: string }) => string,
): MemberOfTeam | null {
  const v = head(log, member_key(eventId, teamId, memberId));
  const read = v === null ? NOTHING : fencer_value(v);
  if (read === NOTHING) return null;
  return { id: memberId, given: read.given, family: read.family, name: display(read), nation: read.nation };
}

/** Whether a team record holds the id (team events enter teams). */
export const is_team = (log: LogState, eventId: string, teamId: string): boolean => isObject(head(log, team_key(eventId, teamId)));
