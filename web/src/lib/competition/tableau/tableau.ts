// A made direct-elimination table as every view shows it, derived afresh
// from the log: its seeds after swaps, every section's bouts, the places they
// give, whether it is finished or stale, and what it hands to the next stage.
import type { Json, LogState } from '../../log/entry';
import { NOTHING, read_value } from '../../log/readers';
import { is_stale } from '../cuts/stage_progression';
import { de_place } from '../dispatch/keys';
import { entry_lookup, type EnteredFencer } from '../entries/entries';
import type { DeRound } from '../event/rounds';
import type { Stage, StageHandover, TableView } from '../event/stages';
import type { Said } from '../pools/texts';
import { bracket_size } from './bracket';
import { read_de_bout, read_swaps, read_tableau, type OutReason, type TableauRecord } from './kinds';
import type { KnockoutRound } from './knockout';
import { elimination_ranks, numbered } from './outside';
import type { SubTable } from './placement';
import type { AutoSwap, RepechageRound } from './repechage';
import { Resolution, is_fencer, type Played } from './resolution';
import { resolve_table, type ResolvedTable } from './resolve';
import { final_round_name, main_round_name, SECTION_HEADINGS, type RoundName } from './round_names';
import { seeds_after_swaps, tie_ranks, type AppliedSwap } from './seeds';
import { effective_settings } from './settings';

export type ResultNote = '' | OutReason | 'did_not_start' | 'did_not_finish';

export interface Seated {
  seed: number;
  fencer: EnteredFencer;
}

/** A bout's piste and referee (empty when not set) and the rest of its where record. */
export type Where = { piste: string; referee: string } & Record<string, Json>;

export interface BoutView {
  key: string;
  /** The round's English name; `label` says it in the page's language. */
  name: string;
  label: Said;
  number: number;
  top: Seated | null;
  bottom: Seated | null;
  bye: boolean;
  hits: [number, number] | null;
  winner: 'top' | 'bottom' | null;
  out: OutReason | null;
  /** `de/<tableId>/<boutKey>`: names the bout in where records, prints and exports. */
  place: string;
  where: Where;
}

export interface RoundView extends RoundName {
  id: string;
  size: number;
  bouts: BoutView[];
}
export interface RepechageRoundView extends RoundView {
  round: number;
  waiting: boolean;
}
export interface PlacementView extends RoundView {
  from: number;
  to: number;
}

export interface SeedRow {
  seed: number;
  /** "" for an empty slot. */
  id: string;
  fencer: EnteredFencer | null;
}
export interface RankedFencer {
  id: string;
  place: number;
  fencer: EnteredFencer;
}
export interface PlaceRow extends RankedFencer {
  note: ResultNote;
}
export interface UnplacedRow {
  id: string;
  fencer: EnteredFencer;
  note: ResultNote;
}
export interface ManualSwap extends AppliedSwap {
  seedA: number;
  seedB: number;
  /** Either fencer has a decided bout: the swap can no longer be undone. */
  fenced: boolean;
}
export interface AutoSwapView extends AutoSwap {
  label: Said;
}

export interface DeTable extends TableView {
  id: string;
  /** The DE stage's number among the event's DE stages, from 1. */
  ordinal: number;
  held: boolean;
  /** The target of its bouts. */
  hits: number;
  /** 1: fenced to the final. */
  to: number;
  repechageFrom: number | null;
  placement: number | null;
  seeds: SeedRow[];
  advancing: (RankedFencer & { seed: number })[];
  bypassed: RankedFencer[];
  /** Exempt fencers passing through to a later stage. */
  exempt: string[];
  /** Exempt fencers who joined in this table. */
  joined: string[];
  stale: boolean;
  tables: RoundView[];
  repechage: RepechageRoundView[];
  final: RoundView[];
  finalWaiting: boolean;
  placements: PlacementView[];
  third: BoutView | null;
  swaps: AutoSwapView[];
  manualSwaps: ManualSwap[];
  fencedIds: string[];
  ready: BoutView[];
  /** Bouts not byes and without a winner. */
  remaining: number;
  finished: boolean;
  places: PlaceRow[];
  unplaced: UnplacedRow[];
  eliminatedAll: string[];
  unplacedAll: { id: string; note: string }[];
  /** The stored record, as read. */
  record: TableauRecord;
}

/** The DE stage a table belongs to: which one, its round and the stage before it. */
export type DeStageRef = Pick<Extract<Stage, { kind: 'de' }>, 'ordinal' | 'spec' | 'before'>;

/** Entered fencers by id (the teams, in an event entered by teams), read as they are asked for; null for one no longer entered. */
export function fencer_lookup(log: LogState, eventId: string): (id: string) => EnteredFencer | null {
  return entry_lookup(log, eventId);
}

function where_of(log: LogState, eventId: string, place: string): Where {
  const v = read_value(log, 'where', eventId, place);
  const rest = v !== NOTHING && typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, Json>) : {};
  return { ...rest, piste: typeof rest.piste === 'string' ? rest.piste : '', referee: typeof rest.referee === 'string' ? rest.referee : '' };
}

/** The table's stored record, when it is made after the stage before's current draw. */
export function current_record(log: LogState, eventId: string, stage: Pick<DeStageRef, 'ordinal' | 'before'>): TableauRecord | null {
  const record = read_tableau(log, eventId, stage.ordinal);
  if (record === NOTHING || record.pools !== (stage.before?.draw ?? '')) return null;
  return record;
}

/**
 * The table of a DE stage, or null while it is not made (or made after a
 * draw of the stage before that is no longer current). `earlier` are the
 * stages before it, for the places of fencers eliminated there.
 */
export function de_table(log: LogState, eventId: string, stage: DeStageRef, earlier: readonly Stage[] = []): DeTable | null {
  const record = current_record(log, eventId, stage);
  if (record === null) return null;
  const before = stage.before;
  const fencer = fencer_lookup(log, eventId);
  const entered = (id: string) => fencer(id) !== null;
  const swapsRead = read_swaps(log, eventId, record.id);
  const { seeds, applied } = seeds_after_swaps(record.seeds, entered, swapsRead === NOTHING ? [] : swapsRead);
  const settings = effective_settings(record, stage.spec, bracket_size(seeds.length));
  const joins = (stage.spec.exempt ?? 0) > 0;
  const exemptList = (record.exempt ?? []).filter(entered);
  const joined = joins ? exemptList : [];
  const bypassIds = (record.bypass ?? []).filter(entered);

  const previous = earlier.at(-1);
  const bypassedPlaces = new Map<string, number>();
  if (previous?.kind === 'de' && previous.table !== null && 'bypassed' in previous.table) {
    for (const b of (previous.table as DeTable).bypassed) bypassedPlaces.set(b.id, b.place);
  }
  const seedPos = new Map<string, number>();
  seeds.forEach((id, i) => id !== '' && seedPos.set(id, i));
  const res = new Resolution(
    (key) => {
      const v = read_de_bout(log, eventId, record.id, key);
      return v === NOTHING ? null : v;
    },
    seedPos,
    tie_ranks(before, joined, bypassedPlaces),
  );
  const resolved = resolve_table(res, seeds, settings);

  const seat = (slot: string | null): Seated | null => (is_fencer(slot) ? { seed: res.seed_of(slot) + 1, fencer: fencer(slot)! } : null);
  const bout = (p: Played, named: RoundName): BoutView => ({
    key: p.key,
    name: named.name,
    label: named.label,
    number: p.number,
    top: seat(p.top),
    bottom: seat(p.bottom),
    bye: p.bye,
    hits: p.result?.hits ?? null,
    winner: p.winner === 0 ? 'top' : p.winner === 1 ? 'bottom' : null,
    out: p.result?.out ?? null,
    place: de_place(record.id, p.key),
    where: where_of(log, eventId, de_place(record.id, p.key)),
  });
  const round = (r: KnockoutRound, named: RoundName): RoundView => ({ id: String(r.size), size: r.size, ...named, bouts: r.bouts.map((b) => bout(b, named)) });
  const tables = resolved.main.map((r) => round(r, main_round_name(r.size)));
  const repechage = resolved.repechage.map((r: RepechageRound): RepechageRoundView => ({
    id: r.id,
    size: r.size,
    name: r.name,
    label: r.label,
    round: r.round,
    waiting: r.waiting,
    bouts: r.bouts.map((b) => bout(b, r)),
  }));
  const final = resolved.final.map((r) => round(r, final_round_name(r.size)));
  const placements = resolved.placements.map((t: SubTable): PlacementView => ({
    id: t.id,
    from: t.from,
    to: t.to,
    size: t.size,
    name: t.name,
    label: t.label,
    bouts: t.bouts.map((b) => bout(b, t)),
  }));
  const third = placements.find((p) => p.id === '3')?.bouts[0] ?? null;
  const all = [...tables, ...repechage, ...final, ...placements].flatMap((r) => r.bouts);

  const fenced = new Set<string>();
  for (const p of res.bouts) if (!p.bye && p.winner !== null) fenced.add(p.top!).add(p.bottom!);
  const incoming = new Map((before?.ranking ?? []).map((r) => [r.id, r.place]));
  const ranked = (id: string, i: number): RankedFencer => ({ id, place: incoming.get(id) ?? i + 1, fencer: fencer(id)! });
  const advancing = resolved.advancing.map((id, i) => ({ ...ranked(id, i), seed: res.seed_of(id) + 1 }));
  const { places, unplaced, eliminatedAll, unplacedAll } = result_rows(resolved, res, seeds, bypassIds, before, earlier, fencer);

  return {
    id: record.id,
    ordinal: stage.ordinal,
    held: record.held === true,
    hits: stage.spec.hits,
    to: settings.to,
    repechageFrom: settings.repechage,
    placement: settings.placement,
    fencers: [...seeds.filter(is_fencer), ...bypassIds],
    seeds: seeds.map((id, i) => ({ seed: i + 1, id, fencer: fencer(id) })),
    advancing,
    bypassed: bypassIds.map(ranked),
    exempt: joins ? [] : exemptList,
    joined,
    stale: is_table_stale(record, stage.spec, before),
    tables,
    repechage,
    final,
    finalWaiting: resolved.finalWaiting,
    placements,
    third,
    swaps: resolved.swaps.map((s) => ({ ...s, label: repechage.find((r) => r.name === s.round)?.label ?? { key: 'de_heading_repechage' } })),
    manualSwaps: applied.map((a) => ({
      ...a,
      seedA: res.seed_of(a.pair[0]) + 1,
      seedB: res.seed_of(a.pair[1]) + 1,
      fenced: fenced.has(a.pair[0]) || fenced.has(a.pair[1]),
    })),
    fencedIds: [...fenced],
    ready: all.filter((b) => b.top !== null && b.bottom !== null && b.winner === null),
    remaining: all.filter((b) => !b.bye && b.winner === null).length,
    finished: resolved.finished,
    places,
    unplaced,
    eliminatedAll,
    unplacedAll,
    record,
  };
}

/**
 * The table's result: the advancing fencers first (a table that stops at a
 * size, once finished), then the table's places by place and seed, then,
 * once finished, the fencers who did not enter it and those eliminated
 * before, numbered on from the fencers in it. Fencers excluded in a bout are
 * unplaced, before those left unplaced by earlier stages.
 */
function result_rows(
  resolved: ResolvedTable,
  res: Resolution,
  seeds: readonly string[],
  bypass: readonly string[],
  before: StageHandover | null,
  earlier: readonly Stage[],
  fencer: (id: string) => EnteredFencer | null,
): Pick<DeTable, 'places' | 'unplaced' | 'eliminatedAll' | 'unplacedAll'> {
  const places: PlaceRow[] = [];
  const note = (id: string): ResultNote => (res.out.get(id) === 'withdrew' ? 'withdrew' : '');
  if (resolved.finished) resolved.advancing.forEach((id, i) => places.push({ id, place: i + 1, fencer: fencer(id)!, note: '' }));
  const inTable = seeds.filter(is_fencer);
  const placed = inTable
    .filter((id) => resolved.places.has(id) && res.out.get(id) !== 'excluded')
    .sort((a, b) => resolved.places.get(a)! - resolved.places.get(b)! || res.seed_of(a) - res.seed_of(b));
  for (const id of placed) places.push({ id, place: resolved.places.get(id)!, fencer: fencer(id)!, note: note(id) });

  const here = new Set([...inTable, ...bypass]);
  const outside = (before?.ranking ?? []).map((r) => r.id).filter((id) => !here.has(id));
  const earlierOut = (before?.eliminated ?? []).filter((id) => !here.has(id));
  const ranks = elimination_ranks(earlier, before);
  const rest = numbered([...outside, ...earlierOut], inTable.length + 1, (id) => ranks.get(id));
  if (resolved.finished) for (const r of rest) if (fencer(r.id) !== null) places.push({ ...r, fencer: fencer(r.id)!, note: '' });

  const excluded = inTable.filter((id) => res.out.get(id) === 'excluded');
  const unplaced: UnplacedRow[] = excluded.map((id) => ({ id, fencer: fencer(id)!, note: 'excluded' }));
  if (resolved.finished) {
    for (const u of before?.unplaced ?? []) {
      const f = fencer(u.id);
      if (f !== null) unplaced.push({ id: u.id, fencer: f, note: u.note as ResultNote });
    }
  }
  return {
    places,
    unplaced,
    eliminatedAll: [...placed, ...rest.map((r) => r.id)],
    unplacedAll: [...excluded.map((id) => ({ id, note: 'excluded' })), ...(before?.unplaced ?? [])],
  };
}

// The fencers-in-pairs lot moves positions 5-6, 7-8, ... by chance, so such
// a table is compared with each of those pairs in ranking order.
function unlot(order: readonly string[], placeOf: ReadonlyMap<string, number>): string[] {
  const out = [...order];
  const place = (id: string) => placeOf.get(id) ?? 0;
  for (let i = 4; i + 1 < out.length; i += 2) if (place(out[i]) > place(out[i + 1])) [out[i], out[i + 1]] = [out[i + 1], out[i]];
  return out;
}

/**
 * A table made after another stage is stale when that stage is no longer
 * complete, or when it would now send other fencers, or the same from other
 * places, than those bypassing and seeded here.
 */
function is_table_stale(record: TableauRecord, spec: DeRound, before: StageHandover | null): boolean {
  if (before === null) return false;
  if (!before.complete) return true;
  const joins = (spec.exempt ?? 0) > 0;
  const placeOf = new Map(before.ranking.map((r) => [r.id, r.place]));
  const lot = record.fieBands === true && !joins;
  const order = lot ? unlot(record.seeds, placeOf) : record.seeds;
  const skip = new Set([...(joins ? (record.exempt ?? []) : []), ...before.bypassed, '']);
  const ids = [...(record.bypass ?? []), ...order.filter((id) => !skip.has(id))];
  // After another table its advancing fencers come in their own order, with no lot.
  if (before.from === 'de') return ids.length !== before.ranking.length || ids.some((id, i) => before.ranking[i].id !== id);
  return is_stale(before.ranking, ids, before.cut, before.lateIds);
}

/** What a table hands to the stage after it. */
export function de_handover(table: DeTable, before: StageHandover | null): StageHandover {
  return {
    draw: table.id,
    from: 'de',
    complete: table.finished,
    remaining: table.remaining,
    ranking: table.advancing.map((a) => ({ id: a.id, place: a.place })),
    cut: null,
    counted: [],
    exempt: table.exempt,
    lateIds: [],
    bypassed: table.bypassed.map((b) => b.id),
    eliminated: table.eliminatedAll,
    unplaced: table.unplacedAll,
    poolOut: before?.poolOut ?? [],
  };
}

export interface TableSection {
  /** A catalogue key; null when the rounds are shown without headings. */
  heading: string | null;
  rounds: RoundView[];
}

/** The rounds as shown: under "Main bracket", "Repêchage", "Final of 8" and "Placement matches" when there is repêchage or more than one placement sub-table. */
export function table_sections(table: DeTable): TableSection[] {
  if (table.repechage.length === 0 && table.placements.length <= 1) return [{ heading: null, rounds: [...table.tables, ...table.final, ...table.placements] }];
  const sections: TableSection[] = [
    { heading: SECTION_HEADINGS.main, rounds: table.tables },
    { heading: SECTION_HEADINGS.repechage, rounds: table.repechage },
    { heading: SECTION_HEADINGS.final, rounds: table.final },
    { heading: SECTION_HEADINGS.placement, rounds: table.placements },
  ];
  return sections.filter((s) => s.rounds.length > 0);
}

/** The catalogue keys of the result notes. */
export const NOTE_KEYS: Record<Exclude<ResultNote, ''>, string> = {
  withdrew: 'out_withdrew',
  excluded: 'unplaced_excluded',
  did_not_start: 'unplaced_did_not_start',
  did_not_finish: 'unplaced_did_not_finish',
};
