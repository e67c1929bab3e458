// The value shapes of teams, members, line-ups, match settings, relay legs,
// team bouts, fixtures, approvals and the league, registered as the kinds'
// readers when this module loads. Every module that reads these kinds reads
// through here. A value that misses a required field or holds one of the
// wrong type reads as absent; a wrong optional field is dropped.
import type { LogState } from '../../log/entry';
import { count, flag, list_of, NOTHING, number, one_of, pair_of, read_value, record, set_reader, side, text, type Read, type Reader } from '../../log/readers';
import type { FencerValue } from '../entries/entries';
import { fencer_value, FURTHER_RANKS } from '../event/kinds';

const isPlainObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export interface TeamValue {
  name: string;
  club: string;
  nation: string;
  rank: number | null;
  second?: number;
  third?: number;
  fourth?: number;
  fifth?: number;
  captainCode?: string;
  captainMemberId?: string;
  captainAccountId?: string;
  hidden?: true;
}

/** A team record: a name is required; club and nation default to "", rank to none. */
export const team_value: Reader<TeamValue> = (v) => {
  if (!isPlainObject(v) || typeof v.name !== 'string') return NOTHING;
  const str = (x: unknown) => (typeof x === 'string' ? x : '');
  const out: TeamValue = { name: v.name, club: str(v.club), nation: str(v.nation), rank: finite(v.rank) ? v.rank : null };
  for (const field of FURTHER_RANKS) if (finite(v[field])) out[field] = v[field] as number;
  if (typeof v.captainCode === 'string' && v.captainCode.trim() !== '') out.captainCode = v.captainCode.trim().toUpperCase();
  for (const field of ['captainMemberId', 'captainAccountId'] as const) if (typeof v[field] === 'string') out[field] = v[field] as string;
  if (v.hidden === true) out.hidden = true;
  return out;
};

export const WEAPONS = ['foil', 'epee', 'sabre'] as const;
export type Weapon = (typeof WEAPONS)[number];

export interface MemberValue extends FencerValue {
  weapons?: Weapon[];
  verified?: true;
}

/** A member: a fencer record, with the weapons they fence and whether they were verified. */
export const member_value: Reader<MemberValue> = (v) => {
  const fencer = fencer_value(v);
  if (fencer === NOTHING || !isPlainObject(v)) return NOTHING;
  const out: MemberValue = fencer;
  const weapons = list_of(one_of(WEAPONS))(v.weapons);
  if (weapons !== NOTHING) out.weapons = weapons;
  if (v.verified === true) out.verified = true;
  return out;
};

export interface Lineup {
  /** Three member ids, "" for an empty slot. */
  starters: [string, string, string];
  reserve: string | null;
  /** The captain confirmed it. */
  locked?: boolean;
}

const three_texts: Reader<[string, string, string]> = (v) => {
  const list = list_of(text)(v);
  return list !== NOTHING && list.length === 3 ? (list as [string, string, string]) : NOTHING;
};

/** A line-up; a missing or unreadable reserve counts as none. */
export const lineup_value: Reader<Lineup> = (v) => {
  if (!isPlainObject(v)) return NOTHING;
  const starters = three_texts(v.starters);
  if (starters === NOTHING) return NOTHING;
  const out: Lineup = { starters, reserve: typeof v.reserve === 'string' && v.reserve !== '' ? v.reserve : null };
  if (typeof v.locked === 'boolean') out.locked = v.locked;
  return out;
};

export const SUB_REASONS = ['tactical', 'medical'] as const;
export interface Substitution {
  side: 0 | 1;
  /** The starter replaced: 0, 1 or 2. */
  replacedIndex: 0 | 1 | 2;
  fromLeg: number;
  reason: (typeof SUB_REASONS)[number];
}
export const TERMINATIONS = ['withdrew', 'excluded', 'incomplete', 'walkover'] as const;
export type TerminationReason = (typeof TERMINATIONS)[number];
export interface Termination {
  loser: 0 | 1;
  reason: TerminationReason;
  atLeg?: number;
}
export interface MatchMeta {
  /** The side that takes slots 1-2-3. */
  slots123: 0 | 1;
  /** The side that wins a match ended by P-black at equal scores. */
  pBlackAdvantage: 0 | 1;
  sub0?: Substitution;
  sub1?: Substitution;
  terminated?: Termination;
}

// fromLeg is read as any whole number so that a leg out of range is reported, not lost.
const substitution = record({
  side,
  replacedIndex: one_of([0, 1, 2] as const),
  fromLeg: count,
  reason: one_of(SUB_REASONS),
}) as Reader<Substitution>;
const termination = record({ loser: side, reason: one_of(TERMINATIONS) }, { atLeg: count }) as Reader<Termination>;
export const match_meta: Reader<MatchMeta> = record(
  { slots123: side, pBlackAdvantage: side },
  { sub0: substitution, sub1: substitution, terminated: termination },
);
/** What absent settings read as. */
export const NO_MATCH_META: MatchMeta = { slots123: 0, pBlackAdvantage: 0 };

export const ENDED_BY = ['target', 'time', 'overtime_hit', 'overtime_priority', 'p_black', 'forfeit'] as const;
export type EndedBy = (typeof ENDED_BY)[number];
export const P_CARDS = ['p-red', 'p-black'] as const;
export type PCard = (typeof P_CARDS)[number];

export interface LegValue {
  /** The match score at the end of the leg, side 0 first. */
  cumulative: [number, number];
  endedBy: EndedBy;
  /** The side holding priority in overtime. */
  priority?: 0 | 1;
  pCard?: PCard;
  /** A P-red given earlier in a leg that ended with a P-black: the match's first card. */
  pRed?: boolean;
  penaltyOverTarget?: boolean;
}
const ENDED_BY_SET: ReadonlySet<unknown> = new Set(ENDED_BY);
const whole = (x: unknown): x is number => typeof x === 'number' && Number.isInteger(x) && x >= 0;
// Written out rather than composed: every sheet and every evaluation reads nine of these per match.
export const leg_value: Reader<LegValue> = (v) => {
  if (!isPlainObject(v)) return NOTHING;
  const c = v.cumulative;
  if (!Array.isArray(c) || c.length !== 2 || !whole(c[0]) || !whole(c[1]) || !ENDED_BY_SET.has(v.endedBy)) return NOTHING;
  const out: LegValue = { cumulative: [c[0], c[1]], endedBy: v.endedBy as EndedBy };
  if (v.priority === 0 || v.priority === 1) out.priority = v.priority;
  if (v.pCard === 'p-red' || v.pCard === 'p-black') out.pCard = v.pCard;
  if (v.pRed === true && out.pCard === 'p-black') out.pRed = true;
  if (typeof v.penaltyOverTarget === 'boolean') out.penaltyOverTarget = v.penaltyOverTarget;
  return out;
};

/** One individual bout of a best-of-9 match. */
export interface BoutLegValue {
  hits: [number, number];
  winner: 0 | 1;
}
export const bout_leg_value: Reader<BoutLegValue> = record({ hits: pair_of(count), winner: side }) as Reader<BoutLegValue>;

export const FIXTURE_KINDS = ['bucs_135', 'winton_6w'] as const;
export const OVERRIDE_KINDS = ['walkover_home', 'walkover_away', 'void', 'incomplete_claim'] as const;
export interface FixtureValue {
  home: string;
  away: string;
  kind: (typeof FIXTURE_KINDS)[number];
  /** Weapon label → match id. */
  weaponMatches: Record<string, string>;
  weaponOrder?: string[];
  outcomeOverride?: { kind: (typeof OVERRIDE_KINDS)[number]; awardedHits?: [number, number]; note?: string };
  round?: number;
  scheduledAt?: string;
}
const text_map: Reader<Record<string, string>> = (v) => {
  if (!isPlainObject(v)) return NOTHING;
  for (const x of Object.values(v)) if (typeof x !== 'string') return NOTHING;
  return { ...(v as Record<string, string>) };
};
export const fixture_value: Reader<FixtureValue> = record(
  { home: text, away: text, kind: one_of(FIXTURE_KINDS), weaponMatches: text_map },
  {
    weaponOrder: list_of(text),
    outcomeOverride: record({ kind: one_of(OVERRIDE_KINDS) }, { awardedHits: pair_of(count), note: text }),
    round: count,
    scheduledAt: text,
  },
) as Reader<FixtureValue>;

export interface ApprovalValue {
  approvedByName: string;
  approvedAt: string;
  approvedByAccountId?: string;
  disputeNote?: string;
}
export const approval_value: Reader<ApprovalValue> = record(
  { approvedByName: text, approvedAt: text },
  { approvedByAccountId: text, disputeNote: text },
) as Reader<ApprovalValue>;

export const TIE_BREAKERS = ['points', 'wins', 'weapons_won', 'indicator', 'scored', 'head_to_head'] as const;
export interface LeagueValue {
  meetings: 1 | 2;
  points: { win: number; draw: number; loss: number; walkoverWin: number; walkoverLoss: number; voidMatch: number };
  tieBreakers: (typeof TIE_BREAKERS)[number][];
}
export const league_value: Reader<LeagueValue> = record({
  meetings: one_of([1, 2] as const),
  points: record({ win: number, draw: number, loss: number, walkoverWin: number, walkoverLoss: number, voidMatch: number }),
  tieBreakers: list_of(one_of(TIE_BREAKERS)),
}) as Reader<LeagueValue>;

export const READERS = {
  team: team_value,
  member: member_value,
  memberPresent: flag,
  defaultLineup: lineup_value,
  lineup: lineup_value,
  matchMeta: match_meta,
  leg: leg_value,
  boutLeg: bout_leg_value,
  fixture: fixture_value,
  approval: approval_value,
  league: league_value,
} as const;

for (const [kind, reader] of Object.entries(READERS)) set_reader(kind as keyof typeof READERS, reader as Reader<unknown>);

type Readers = typeof READERS;
type ValueOf<K extends keyof Readers> = Readers[K] extends Reader<infer T> ? T : never;

/** The current value of one of these kinds' keys, read with its reader. */
export function read_team_kind<K extends keyof Readers>(log: LogState, kind: K, eventId: string, ...parts: (string | number)[]): Read<ValueOf<K>> {
  return read_value(log, kind, eventId, ...parts) as Read<ValueOf<K>>;
}

export const read_match_meta = (log: LogState, eventId: string, matchId: string): MatchMeta => {
  const v = read_team_kind(log, 'matchMeta', eventId, matchId);
  return v === NOTHING ? NO_MATCH_META : v;
};
export const read_lineup = (log: LogState, eventId: string, matchId: string, side: 0 | 1): Lineup | null => {
  const v = read_team_kind(log, 'lineup', eventId, matchId, side);
  return v === NOTHING ? null : v;
};
export const read_leg = (log: LogState, eventId: string, matchId: string, n: number): LegValue | null => {
  const v = read_team_kind(log, 'leg', eventId, matchId, n);
  return v === NOTHING ? null : v;
};

/** The stored head value of a key as an object, when it is one; what rewrites start from so no field is lost. */
export function stored_object(log: LogState, key: string): Record<string, unknown> | null {
  const v = log.get(key)?.[0]?.value;
  return isPlainObject(v) ? v : null;
}
