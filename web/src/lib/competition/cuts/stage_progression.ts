// From one stage to the next: what a drawn round of pools hands on, who
// enters the next stage and in which order (exempt fencers joining first),
// when a later stage must wait, and when a drawn one has gone stale.
import { compare_ids, type LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { entered_fencers, type EnteredFencer } from '../entries/entries';
import type { Said } from '../pools/texts';
import { read_kind } from '../event/kinds';
import { event_rounds, type CutRound, type RoundSpec } from '../event/rounds';
import type { Stage, StageHandover } from '../event/stages';
import type { Barrage } from '../pools/barrage';
import type { DrawnPools } from '../pools/drawn_pools';
import { event_seeding, seeded_order, type Seedable, type Seeding } from '../seeding/seeding';
import { cut_count, qualifiers_by_lot } from './cuts';

export type { StageHandover } from '../event/stages';

/** What a drawn round of pools hands to the stage after it. */
export function pools_handover(drawn: DrawnPools, barrage: Barrage | null, cut: CutRound | null): StageHandover {
  const fenced = drawn.bouts > 0 && drawn.fenced === drawn.bouts;
  return {
    draw: drawn.id,
    from: 'pools',
    complete: fenced && (barrage === null || barrage.complete),
    remaining: drawn.bouts - drawn.fenced + (barrage?.remaining ?? 0),
    ranking: barrage?.resolved ?? drawn.ranking.map((r) => ({ id: r.id, place: r.place })),
    cut,
    counted: drawn.counted,
    exempt: drawn.exempt,
    lateIds: drawn.late,
    bypassed: [],
    eliminated: drawn.eliminated,
    unplaced: drawn.unplaced,
    poolOut: drawn.out,
  };
}

/** The exempt value of the first round after the first that has one, else 0. */
export function first_later_exempt(rounds: readonly RoundSpec[]): number {
  const stages = rounds.filter((r) => r.kind !== 'cut');
  for (const r of stages.slice(1)) if ((r.kind === 'pools' || r.kind === 'de') && (r.exempt ?? 0) > 0) return r.exempt!;
  return 0;
}

const has_rank = (f: { rank: number | null }) => f.rank !== null && f.rank !== 0;

/** The best-ranked fencers who skip the rounds before the one that names them, here or not; lowest rank first, ties by id. */
export function exempt_now(entered: readonly EnteredFencer[], rounds: readonly RoundSpec[]): string[] {
  const r = first_later_exempt(rounds);
  if (r <= 0 || rounds.filter((x) => x.kind !== 'cut').length < 2) return [];
  return entered
    .filter(has_rank)
    .sort((a, b) => a.rank! - b.rank! || compare_ids(a.id, b.id))
    .slice(0, r)
    .map((f) => f.id);
}

export interface StageEntry {
  order: string[];
  /** How many came through from the stage before (or everybody, in the first). */
  throughCount: number;
  /** Exempt fencers who join this stage, here. */
  joining: string[];
  /** Exempt fencers who would join but are not here. */
  absentExempt: string[];
  /** Still exempt after this stage. */
  exempt: string[];
  /** Set aside from a qualifying DE. */
  bypassed: string[];
}

const EMPTY: StageEntry = { order: [], throughCount: 0, joining: [], absentExempt: [], exempt: [], bypassed: [] };

/**
 * The seeded entry order of a stage: the first from the entries, a later one
 * from the stage before: exempt joiners first, those who bypassed the stage
 * before, then the qualifiers by place (ties by lot, drawn afresh each time).
 */
export function stage_entry_order(
  stage: Stage,
  here: readonly Seedable[],
  exemptNow: readonly string[],
  lot: () => number,
  source: readonly string[],
  seeding: Seeding,
): StageEntry {
  if (stage.stage === 1) {
    const exempt = new Set(exemptNow);
    const order = seeded_order(
      here.filter((f) => !exempt.has(f.id)),
      lot,
      source,
      seeding,
    );
    return { ...EMPTY, order, throughCount: order.length, exempt: [...exemptNow] };
  }
  const before = stage.before;
  if (before === null) return { ...EMPTY };
  let qualifiers =
    before.from === 'pools' ? qualifiers_by_lot(before.ranking, cut_count(before.cut, before.ranking.length), lot) : before.ranking.map((r) => r.id);
  let bypassed: string[] = [];
  if (stage.kind === 'de' && before.from === 'pools' && stage.spec.to !== undefined && (stage.spec.bypass ?? 0) > 0) {
    bypassed = qualifiers.slice(0, Math.min(stage.spec.bypass!, qualifiers.length));
    qualifiers = qualifiers.slice(bypassed.length);
  }
  const hereIds = new Set(here.map((f) => f.id));
  const joins = (stage.spec.exempt ?? 0) > 0;
  const joining = joins ? before.exempt.filter((id) => hereIds.has(id)) : [];
  const absentExempt = joins ? before.exempt.filter((id) => !hereIds.has(id)) : [];
  return {
    order: [...joining, ...before.bypassed, ...qualifiers],
    throughCount: before.bypassed.length + qualifiers.length,
    joining,
    absentExempt,
    exempt: joins ? [] : [...before.exempt],
    bypassed,
  };
}

/** The entry order of a stage as the log has it now. */
export function round_entry(log: LogState, eventId: string, stage: Stage, lot: () => number): StageEntry {
  const entered = entered_fencers(log, eventId);
  const rounds = event_rounds(log, eventId);
  const source = read_kind(log, 'source', eventId);
  return stage_entry_order(
    stage,
    entered.filter((f) => f.present),
    stage.stage === 1 ? exempt_now(entered, rounds) : [],
    lot,
    source === NOTHING ? [] : source.order,
    event_seeding(log, eventId),
  );
}

/** Without a keep (or with 0) the cut sends everybody through. */
export const keeps_everybody = (cut: CutRound | null | undefined): boolean => !cut || cut.keep === null || cut.keep <= 0;

/**
 * Whether the stage before would now send other fencers, or the same ones
 * from other places: qualifiers recomputed without lots, compared place by
 * place with this round's order (its exempt joiners left out).
 */
export function is_stale(
  previous: readonly { id: string; place: number }[],
  ids: readonly string[],
  cut: CutRound | null,
  lateIds: readonly string[],
): boolean {
  const everybody = keeps_everybody(cut);
  const k = everybody ? ids.length : cut_count(cut, previous.length);
  const qualifiers = qualifiers_by_lot(previous, k, () => 0);
  if (qualifiers.length !== ids.length) return true;
  const placeOf = new Map(previous.map((r) => [r.id, r.place]));
  if (ids.some((id, i) => placeOf.get(id) !== placeOf.get(qualifiers[i]))) return true;
  if (everybody) {
    const inRound = new Set(ids);
    return lateIds.some((id) => placeOf.has(id) && !inRound.has(id));
  }
  return false;
}

/** Why a later stage cannot be drawn yet, or null. */
export function stage_waiting(stages: readonly Stage[], stage: Stage): Said | null {
  if (stage.stage === 1) return null;
  const previous = stages[stage.stage - 2];
  if (previous === undefined) return null;
  const before = stage.before;
  if (before === null) {
    return previous.kind === 'pools' ? { key: 'stage_wait_round_drawn', params: { value1: previous.ordinal } } : { key: 'stage_wait_de_drawn' };
  }
  if (before.complete) return null;
  return previous.kind === 'pools'
    ? { key: 'stage_wait_round_fenced', params: { value1: previous.ordinal, value2: before.remaining } }
    : { key: 'stage_wait_de_fenced', params: { value1: before.remaining } };
}

/** The banner of a stale round. */
export function stale_notice(stages: readonly Stage[], stage: Stage): Said {
  const previous = stages[stage.stage - 2];
  return previous?.kind === 'pools' ? { key: 'stage_stale_pools', params: { value1: previous.ordinal } } : { key: 'stage_stale_other' };
}

/** "Exempt from …: names." on the first pools stage; null without exempt fencers. */
export function exempt_notice(rounds: readonly RoundSpec[], names: readonly string[]): Said | null {
  if (names.length === 0) return null;
  const poolsJoin = rounds.slice(1).some((r) => r.kind === 'pools' && (r.exempt ?? 0) > 0);
  return { key: 'exempt_from', params: { value1: { key: poolsJoin ? 'exempt_from_pools_round' : 'exempt_from_pools' }, value2: names.join(', ') } };
}

export const absent_exempt_notice = (names: readonly string[]): Said | null =>
  names.length === 0 ? null : { key: 'exempt_absent', params: { count: names.length, value2: names.join(', ') } };

/** "{n} fencers … How many pools?" above the draw form. */
export function draw_form_heading(stage: Stage, entry: StageEntry): Said {
  const count = entry.order.length;
  let how: Said;
  if (entry.joining.length > 0) how = { key: 'draw_form_joining', params: { value1: entry.throughCount, value2: entry.joining.length } };
  else if (stage.stage > 1) how = { key: 'draw_form_through' };
  else if (entry.exempt.length > 0) how = { key: 'draw_form_fence_pools' };
  else how = { key: 'draw_form_here' };
  return { key: 'draw_form_heading', params: { count, value2: how } };
}
