// An event's rounds (its format): the round records, the ready-made presets,
// the cleaning rules every stored or edited list goes through, and the
// grouping of rounds into stages.
import type { LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { read_format, read_rounds, read_targets } from './kinds';

export interface PoolsRound {
  kind: 'pools';
  hits: number;
  alone?: boolean;
  exempt?: number;
  wheelchair?: boolean;
  banded?: boolean;
}
export interface CutRound {
  kind: 'cut';
  keep: number | null;
  percent?: boolean;
  barrage?: boolean;
}
export interface DeRound {
  kind: 'de';
  hits: number;
  third: boolean;
  placement?: number;
  repechage?: number;
  exempt?: number;
  to?: number;
  bypass?: number;
  fieBands?: boolean;
  videoFrom?: number;
  callRoomFrom?: number;
  callRoomMinutes?: number;
}
export type RoundSpec = PoolsRound | CutRound | DeRound;
export type RoundKind = RoundSpec['kind'];

export const MAX_STAGES = 8;
export const MAX_POOLS_STAGES = 6;

const pools = (hits: number, more: Partial<PoolsRound> = {}): PoolsRound => ({ kind: 'pools', hits, ...more });
const cut = (keep: number | null, percent = false): CutRound => (percent ? { kind: 'cut', keep, percent } : { kind: 'cut', keep });
const de = (hits: number, more: Partial<DeRound> = {}): DeRound => ({ kind: 'de', hits, third: false, ...more });

export const DEFAULT_ROUNDS: readonly RoundSpec[] = [pools(5), de(15)];

export interface FormatPreset {
  id: string;
  country?: string;
  rounds: readonly RoundSpec[];
}

// Individual presets in the order the preset grid shows them.
export const PRESETS: readonly FormatPreset[] = [
  { id: 'standard', rounds: [pools(5), de(15)] },
  { id: 'youth_10', rounds: [pools(5), de(10)] },
  { id: 'fie_cut', rounds: [pools(5), cut(75, true), de(15)] },
  { id: 'fie_world_cup', rounds: [pools(5), cut(75, true), de(15, { to: 32, bypass: 16 }), de(15, { exempt: 16, fieBands: true })] },
  { id: 'two_pools', rounds: [pools(5), pools(5), de(15)] },
  { id: 'repechage_32', rounds: [pools(5), de(15, { repechage: 32 })] },
  { id: 'bf_format_5', country: 'GBR', rounds: [pools(5), de(15, { to: 32, repechage: 64 }), de(15, { third: true, placement: 32 })] },
  { id: 'all_places_8', rounds: [pools(5), de(15, { third: true, placement: 8 })] },
  { id: 'zavoda_rivorer', country: 'GBR', rounds: [pools(5), de(15, { to: 64 }), pools(5, { exempt: 20 }), cut(76, true), de(15)] },
  { id: 'pools_only', rounds: [pools(5)] },
  { id: 'de_only', rounds: [de(15)] },
];

export const TEAM_PRESETS: readonly FormatPreset[] = [
  { id: 'team_de_8', rounds: [de(45, { third: true, placement: 8 })] },
  { id: 'team_de_16', rounds: [de(45, { third: true, placement: 16 })] },
  { id: 'team_pools_de_8', rounds: [pools(45), de(45, { third: true, placement: 8 })] },
  { id: 'team_de_bronze', rounds: [de(45, { third: true })] },
];

const TO_SIZES = [2, 4, 8, 16, 32, 64, 128];
const REPECHAGE_SIZES = [16, 32, 64];
const PLACEMENT_SIZES = [4, 8, 16, 32];
const positive = (n: number | undefined): n is number => n !== undefined && n > 0;

/** The cleaned list: every rule a stored or edited list must keep. */
export function normalize_rounds(list: readonly RoundSpec[]): RoundSpec[] {
  const out: RoundSpec[] = [];
  let stages = 0;
  let poolsRounds = 0;
  let exemptKept = false;
  // Rule for exempt: not on the first kept round, only > 0, only once.
  const exempt_of = (value: number | undefined): number | undefined => {
    if (out.length === 0 || exemptKept || !positive(value)) return undefined;
    exemptKept = true;
    return value;
  };
  for (const round of list) {
    if (round.kind === 'cut') {
      if (out.at(-1)?.kind !== 'pools') continue;
      const kept: CutRound = { kind: 'cut', keep: round.keep };
      if (round.percent === true) kept.percent = true;
      if (round.barrage === true) kept.barrage = true;
      out.push(kept);
      continue;
    }
    if (stages >= MAX_STAGES) continue;
    if (round.kind === 'pools') {
      if (poolsRounds >= MAX_POOLS_STAGES) continue;
      const kept: PoolsRound = { kind: 'pools', hits: round.hits };
      if (round.alone === true) kept.alone = true;
      const exempt = exempt_of(round.exempt);
      if (exempt !== undefined) kept.exempt = exempt;
      if (round.wheelchair === true) kept.wheelchair = true;
      if (round.banded === true) kept.banded = true;
      out.push(kept);
      poolsRounds++;
      stages++;
      continue;
    }
    const to = round.to !== undefined && TO_SIZES.includes(round.to) ? round.to : undefined;
    const repechage =
      round.repechage !== undefined && REPECHAGE_SIZES.includes(round.repechage) && (to === undefined || to === 8 || (round.repechage === 64 && to === 32))
        ? round.repechage
        : undefined;
    let placement = to === undefined && round.placement !== undefined && PLACEMENT_SIZES.includes(round.placement) ? round.placement : undefined;
    if (repechage !== undefined && placement !== undefined && placement > 8) placement = 8;
    const kept: DeRound = { kind: 'de', hits: round.hits, third: to !== undefined ? false : placement !== undefined ? true : round.third };
    if (placement !== undefined) kept.placement = placement;
    if (repechage !== undefined) kept.repechage = repechage;
    const exempt = exempt_of(round.exempt);
    if (exempt !== undefined) kept.exempt = exempt;
    if (to !== undefined) kept.to = to;
    if (to !== undefined && positive(round.bypass)) kept.bypass = round.bypass;
    if (round.fieBands === true) kept.fieBands = true;
    if (positive(round.videoFrom)) kept.videoFrom = round.videoFrom;
    if (positive(round.callRoomFrom)) {
      kept.callRoomFrom = round.callRoomFrom;
      if (round.callRoomMinutes !== undefined) kept.callRoomMinutes = round.callRoomMinutes;
    }
    out.push(kept);
    stages++;
    // The final DE ends the event.
    if (to === undefined) break;
  }
  if (out.at(-1)?.kind === 'cut') out.pop();
  return out.length > 0 ? out : DEFAULT_ROUNDS.map((r) => ({ ...r }));
}

const n0 = (n: number | undefined) => n ?? 0;
const b = (v: boolean | undefined) => v === true;

// Equal as the preset grid sees it: wheelchair, video and call room do not count.
function same_round(x: RoundSpec, y: RoundSpec): boolean {
  if (x.kind === 'cut' && y.kind === 'cut') return x.keep === y.keep && b(x.percent) === b(y.percent);
  if (x.kind === 'pools' && y.kind === 'pools')
    return x.hits === y.hits && b(x.alone) === b(y.alone) && b(x.banded) === b(y.banded) && n0(x.exempt) === n0(y.exempt);
  if (x.kind === 'de' && y.kind === 'de') {
    return (
      x.hits === y.hits &&
      x.third === y.third &&
      x.to === y.to &&
      x.repechage === y.repechage &&
      x.placement === y.placement &&
      n0(x.exempt) === n0(y.exempt) &&
      n0(x.bypass) === n0(y.bypass) &&
      b(x.fieBands) === b(y.fieBands)
    );
  }
  return false;
}

/** The first individual preset the list matches after cleaning, else null. */
export function match_preset(list: readonly RoundSpec[]): FormatPreset | null {
  const ours = normalize_rounds(list);
  for (const preset of PRESETS) {
    const theirs = normalize_rounds(preset.rounds);
    if (theirs.length === ours.length && theirs.every((r, i) => same_round(r, ours[i]))) return preset;
  }
  return null;
}

/** The team preset whose cleaned rounds are the same JSON text as the list's. */
export function match_team_preset(list: readonly RoundSpec[]): FormatPreset | null {
  const ours = JSON.stringify(normalize_rounds(list));
  return TEAM_PRESETS.find((p) => JSON.stringify(normalize_rounds(p.rounds)) === ours) ?? null;
}

export function insert_round(list: readonly RoundSpec[], index: number, kind: RoundKind): RoundSpec[] {
  const at = Math.max(0, Math.min(list.length, Math.trunc(index) || 0));
  const round: RoundSpec = kind === 'pools' ? pools(5) : kind === 'cut' ? cut(null) : at < list.length ? de(15, { to: 16 }) : de(15);
  return normalize_rounds([...list.slice(0, at), round, ...list.slice(at)]);
}

export interface StageSpan {
  first: number;
  last: number;
}

/** Each non-cut round opens a stage; a pools round takes the cut right after it. */
export function group_stages(list: readonly RoundSpec[]): StageSpan[] {
  const out: StageSpan[] = [];
  for (let i = 0; i < list.length; i++) {
    const round = list[i];
    if (round.kind === 'cut') continue;
    const withCut = round.kind === 'pools' && list[i + 1]?.kind === 'cut';
    out.push({ first: i, last: withCut ? i + 1 : i });
    if (withCut) i++;
  }
  return out;
}

export const is_final_de = (round: RoundSpec | undefined): boolean => round?.kind === 'de' && round.to === undefined;

/**
 * Swaps the stage that starts at round `start` with the one `delta` stages
 * away, unless either is missing, a final DE or holds a locked round.
 */
export function move_stage(list: readonly RoundSpec[], start: number, delta: number, locked: readonly boolean[] = []): RoundSpec[] {
  const stages = group_stages(list);
  const from = stages.findIndex((s) => s.first === start);
  const to = from + Math.trunc(delta);
  if (from < 0 || delta === 0 || to < 0 || to >= stages.length) return normalize_rounds(list);
  const [a, z] = from < to ? [stages[from], stages[to]] : [stages[to], stages[from]];
  const span = (s: StageSpan) => list.slice(s.first, s.last + 1);
  const blocked = (s: StageSpan) => is_final_de(list[s.first]) || span(s).some((_, i) => locked[s.first + i] === true);
  if (blocked(a) || blocked(z)) return normalize_rounds(list);
  return normalize_rounds([...list.slice(0, a.first), ...span(z), ...list.slice(a.last + 1, z.first), ...span(a), ...list.slice(z.last + 1)]);
}

/** The event's rounds: the `rounds` value when it reads, else built from the older keys. */
export function event_rounds(log: LogState, eventId: string): RoundSpec[] {
  const rounds = read_rounds(log, eventId);
  if (rounds !== NOTHING) return normalize_rounds(rounds);
  const format = read_format(log, eventId);
  const targets = read_targets(log, eventId);
  const poolsCount = (format !== NOTHING ? format.pools : undefined) ?? 1;
  const withDe = (format !== NOTHING ? format.de : undefined) ?? true;
  const pool = (targets !== NOTHING ? targets.pool : undefined) ?? 5;
  const perRound = targets !== NOTHING ? targets.rounds : undefined;
  const list: RoundSpec[] = [];
  for (let i = 0; i < Math.min(poolsCount, MAX_POOLS_STAGES); i++) list.push(pools(perRound?.[i] ?? pool));
  if (withDe) list.push(de((targets !== NOTHING ? targets.de : undefined) ?? 15));
  return normalize_rounds(list);
}
