// An event's stages, derived from its rounds and what the log holds for each.
// The draws, barrages and tables are read by the concepts that own them; they
// are handed in so this module stays the one place the stages are walked.
import type { LogState } from '../../log/entry';
import { event_rounds, type CutRound, type DeRound, type PoolsRound, type RoundSpec } from './rounds';
import type { Barrage } from '../pools/barrage';
import type { DrawnPools, PoolOut } from '../pools/drawn_pools';
import type { CountedBout } from '../pools/standings';
import { EVENT_STAGES } from '../tableau/stage_readers';
import type { DeTable } from '../tableau/tableau';

/** What a drawn round of pools shows to the stages after it and to the entries list. */
export interface DrawnPoolsView {
  /** The draw id. */
  id: string;
  /** Every fencer of the drawn round. */
  fencers: readonly string[];
  /** The seeded entry order of the round. */
  order: readonly string[];
  exempt: readonly string[];
  /** Fencers added after the draw. */
  late: readonly string[];
}

/** What a drawn direct-elimination table shows. */
export interface TableView {
  id: string;
  fencers: readonly string[];
  exempt: readonly string[];
  /** The table's seed slots in order; "" for an empty one. */
  seeds: readonly { id: string }[];
}

export interface RankingRow {
  id: string;
  place: number;
}

/** What a drawn stage hands to the next one. */
export interface StageHandover {
  draw: string;
  from: 'pools' | 'de';
  complete: boolean;
  remaining: number;
  ranking: readonly RankingRow[];
  cut: CutRound | null;
  counted: readonly CountedBout[];
  exempt: readonly string[];
  lateIds: readonly string[];
  bypassed: readonly string[];
  eliminated: readonly string[];
  unplaced: readonly { id: string; note: string }[];
  poolOut: readonly PoolOut[];
}

interface StageCommon {
  /** 1-based among the non-cut rounds. */
  stage: number;
  /** 1-based among the rounds of the same kind. */
  ordinal: number;
  before: StageHandover | null;
}
export interface PoolsStage<P extends DrawnPoolsView = DrawnPoolsView, B = unknown> extends StageCommon {
  kind: 'pools';
  spec: PoolsRound;
  cut: CutRound | null;
  drawn: P | null;
  barrage: B | null;
}
export interface DeStage<T extends TableView = TableView> extends StageCommon {
  kind: 'de';
  spec: DeRound;
  table: T | null;
}
export type Stage<P extends DrawnPoolsView = DrawnPoolsView, B = unknown, T extends TableView = TableView> = PoolsStage<P, B> | DeStage<T>;

/** How the concepts that own draws read them from the log. */
export interface StageReaders<P extends DrawnPoolsView = DrawnPoolsView, B = unknown, T extends TableView = TableView> {
  pools(log: LogState, eventId: string, ordinal: number, spec: PoolsRound, before: StageHandover | null): P | null;
  barrage(log: LogState, eventId: string, drawn: P, cut: CutRound): B | null;
  pools_handover(log: LogState, eventId: string, drawn: P, barrage: B | null, cut: CutRound | null, before: StageHandover | null): StageHandover;
  /** `earlier` are the stages before this one. */
  table(log: LogState, eventId: string, ordinal: number, spec: DeRound, before: StageHandover | null, earlier: readonly Stage<P, B, T>[]): T | null;
  table_handover(log: LogState, eventId: string, table: T, before: StageHandover | null): StageHandover;
}

const never = (): never => {
  throw new Error('Nothing is drawn without a reader of draws');
};

/** Reads no draw: every stage shows undrawn. */
export const NO_DRAWS: StageReaders = {
  pools: () => null,
  barrage: () => null,
  pools_handover: never,
  table: () => null,
  table_handover: never,
};

/**
 * One stage per non-cut round. A stage is looked up only when it is the first
 * or the stage before it handed over, so a stage behind an undrawn one shows
 * undrawn whatever its key holds. Every draw is read by default.
 */
export function derive_stages<P extends DrawnPoolsView = DrawnPools, B = Barrage, T extends TableView = DeTable>(
  log: LogState,
  eventId: string,
  readers: StageReaders<P, B, T> = EVENT_STAGES as unknown as StageReaders<P, B, T>,
  rounds: readonly RoundSpec[] = event_rounds(log, eventId),
): Stage<P, B, T>[] {
  const out: Stage<P, B, T>[] = [];
  let before: StageHandover | null = null;
  let poolsOrdinal = 0;
  let deOrdinal = 0;
  rounds.forEach((spec, i) => {
    if (spec.kind === 'cut') return;
    const stage = out.length + 1;
    const open = stage === 1 || before !== null;
    if (spec.kind === 'pools') {
      poolsOrdinal++;
      const next = rounds[i + 1];
      const cut = next?.kind === 'cut' ? next : null;
      const drawn = open ? readers.pools(log, eventId, poolsOrdinal, spec, before) : null;
      const barrage = drawn !== null && cut !== null ? readers.barrage(log, eventId, drawn, cut) : null;
      out.push({ kind: 'pools', stage, ordinal: poolsOrdinal, spec, cut, drawn, barrage, before });
      before = drawn !== null ? readers.pools_handover(log, eventId, drawn, barrage, cut, before) : null;
    } else {
      deOrdinal++;
      const table = open ? readers.table(log, eventId, deOrdinal, spec, before, out) : null;
      out.push({ kind: 'de', stage, ordinal: deOrdinal, spec, table, before });
      before = table !== null ? readers.table_handover(log, eventId, table, before) : null;
    }
  });
  return out;
}

export const is_drawn = (stage: Stage): boolean => (stage.kind === 'pools' ? stage.drawn !== null : stage.table !== null);
export const any_drawn = (stages: readonly Stage[]): boolean => stages.some(is_drawn);

/** The fencers of every drawn stage. */
export function fencers_in_draws(stages: readonly Stage[]): Set<string> {
  const out = new Set<string>();
  for (const s of stages) {
    const drawn = s.kind === 'pools' ? s.drawn : s.table;
    if (drawn) for (const id of drawn.fencers) out.add(id);
  }
  return out;
}
