// Events made from a stage of another event (a plate, the women of a mixed
// event, a hand-picked group): who can be taken, the new event, the batch
// written into it, and whether its source has changed since.
import type { Translator } from '../../i18n/translator';
import type { Json, LogState } from '../../log/entry';
import { NOTHING, type Read } from '../../log/readers';
import { stored_value, type EnteredFencer, type FencerValue } from '../entries/entries';
import { fencer_key, present_key } from '../entries/keys';
import { rounds_key, source_key } from '../event/keys';
import { read_kind, type SourceValue } from '../event/kinds';
import type { EventFields } from '../event/model';
import { derive_stages, type Stage } from '../event/stages';
import type { DrawnPools, PoolFencer } from '../pools/drawn_pools';
import type { DeTable, RankedFencer, SeedRow } from '../tableau/tableau';
import { request_snapshot } from '../pools/pool_draw';
import { through_with_ties } from '../pools/standings';
import type { Said } from '../pools/texts';
import { cut_count } from './cuts';

export type Slice = SourceValue['slice'];

export interface Candidate {
  fencer: EnteredFencer & Partial<Pick<PoolFencer, 'seed' | 'out' | 'pool'>>;
  /** null for a fencer of an unfinished final still to be placed. */
  place: number | null;
  group: 'advanced' | 'eliminated';
}

/** A stage as the events derived from it read it: its pools or its table. */
export type SourceStage = Stage<DrawnPools, unknown, DeTable>;

// A table's candidates. A qualifying table gives its advancing fencers once
// it is finished (none before) and those it placed; a final gives, while
// unfinished, the seeds not yet placed as advanced and the placed ones as
// eliminated, and once finished its winner and everybody else.
function table_candidates(table: DeTable): { draw: string; complete: boolean; candidates: Candidate[] } {
  const placed = new Set(table.places.map((p) => p.id));
  const eliminated = (rows: readonly RankedFencer[]): Candidate[] => rows.map((r) => ({ fencer: r.fencer, place: r.place, group: 'eliminated' }));
  if (table.to > 1) {
    const advancing = table.finished ? table.advancing : [];
    const going = new Set(advancing.map((a) => a.id));
    return {
      draw: table.id,
      complete: table.finished,
      candidates: [
        ...advancing.map((a, i): Candidate => ({ fencer: a.fencer, place: i + 1, group: 'advanced' })),
        ...eliminated(table.places.filter((p) => !going.has(p.id))),
      ],
    };
  }
  if (table.finished) {
    const [winner, ...rest] = table.places;
    return {
      draw: table.id,
      complete: true,
      candidates: winner === undefined ? [] : [{ fencer: winner.fencer, place: winner.place, group: 'advanced' }, ...eliminated(rest)],
    };
  }
  const unplaced = table.seeds.filter((s) => s.fencer !== null && !placed.has(s.id)) as (SeedRow & { fencer: EnteredFencer })[];
  return {
    draw: table.id,
    complete: false,
    candidates: [...unplaced.map((s): Candidate => ({ fencer: s.fencer, place: null, group: 'advanced' })), ...eliminated(table.places)],
  };
}

/** The fencers a new event can be made from, grouped by the stage's cut or table; null while the stage has nothing to go on. */
export function stage_candidates(stage: SourceStage): { draw: string; complete: boolean; candidates: Candidate[] } | null {
  if (stage.kind === 'de') return stage.table === null ? null : table_candidates(stage.table);
  if (stage.drawn === null) return null;
  const drawn = stage.drawn;
  const outHere = drawn.out.some((o) => drawn.fencers.includes(o.id));
  if (drawn.fenced === 0 && !outHere) return null;
  const k = stage.cut === null ? drawn.ranking.length : through_with_ties(drawn.ranking, cut_count(stage.cut, drawn.ranking.length)).length;
  return {
    draw: drawn.id,
    complete: drawn.bouts > 0 && drawn.fenced === drawn.bouts,
    candidates: drawn.ranking.map((r, i) => ({ fencer: r.fencer, place: r.place, group: i < k ? 'advanced' : 'eliminated' })),
  };
}

export interface StageSlice {
  draw: string;
  order: string[];
  fencers: { id: string; details: FencerValue }[];
}

const details = (f: Candidate['fencer']): FencerValue => {
  const { id: _id, name: _name, present: _present, seed: _seed, out: _out, pool: _pool, ...value } = f;
  return stored_value(value);
};

export function slice_of(candidates: readonly Candidate[], slice: Slice, selected: readonly string[] = []): Candidate[] {
  const picked = new Set(selected);
  switch (slice) {
    case 'all':
      return [...candidates];
    case 'advanced':
    case 'eliminated':
      return candidates.filter((c) => c.group === slice);
    case 'men':
    case 'women':
      return candidates.filter((c) => c.fencer.gender === slice);
    default:
      return candidates.filter((c) => picked.has(c.fencer.id));
  }
}

/** The fencers of one slice of a stage, in the stage's order. */
export function stage_slice(stage: SourceStage, slice: Slice, selected: readonly string[] = []): StageSlice | null {
  const c = stage_candidates(stage);
  if (c === null) return null;
  const picked = slice_of(c.candidates, slice, selected);
  return { draw: c.draw, order: picked.map((p) => p.fencer.id), fencers: picked.map((p) => ({ id: p.fencer.id, details: details(p.fencer) })) };
}

export interface SlicePreset {
  slice: Exclude<Slice, 'selected'>;
  count: number;
}

/** The dialog's presets: all, advanced (when both groups exist), eliminated, women, men (each when there are such fencers). */
export function slice_presets(candidates: readonly Candidate[]): SlicePreset[] {
  const count = (slice: Slice) => slice_of(candidates, slice).length;
  const out: SlicePreset[] = [{ slice: 'all', count: candidates.length }];
  const advanced = count('advanced');
  const eliminated = count('eliminated');
  if (advanced > 0 && eliminated > 0) out.push({ slice: 'advanced', count: advanced });
  if (eliminated > 0) out.push({ slice: 'eliminated', count: eliminated });
  for (const slice of ['women', 'men'] as const) if (count(slice) > 0) out.push({ slice, count: count(slice) });
  return out;
}

/** Women of a mixed event when there are two, else those eliminated when there are two, else everybody. */
export function default_slice(candidates: readonly Candidate[], parentGender: string): Slice {
  if (parentGender === 'mixed' && slice_of(candidates, 'women').length >= 2) return 'women';
  if (slice_of(candidates, 'eliminated').length >= 2) return 'eliminated';
  return 'all';
}

export const SLICE_KEYS: Record<Exclude<Slice, 'selected'>, string> = {
  all: 'derive_slice_all',
  advanced: 'derive_slice_advanced',
  eliminated: 'derive_slice_eliminated',
  women: 'derive_slice_women',
  men: 'derive_slice_men',
};
export const slice_label = (p: SlicePreset): Said => ({ key: SLICE_KEYS[p.slice], params: { value1: p.count } });

/** The new event: the parent's weapon; women or men for those slices; " Plate" added for those eliminated. */
export function derived_event_fields(
  parent: Pick<EventFields, 'weapon' | 'gender' | 'category'>,
  slice: Slice,
): Pick<EventFields, 'weapon' | 'gender' | 'category'> {
  const gender = slice === 'women' || slice === 'men' ? slice : parent.gender;
  let category = parent.category;
  if (slice === 'eliminated' && !/plate/i.test(category)) category = `${category} Plate`;
  return { weapon: parent.weapon, gender, category: category.slice(0, 40) };
}

/** The slice as the source keeps it: those eliminated from an unfinished final DE change as bouts end, so they are kept by name. */
export function stored_slice(stage: Stage, slice: Slice, complete: boolean): Slice {
  return stage.kind === 'de' && stage.spec.to === undefined && !complete && slice === 'eliminated' ? 'selected' : slice;
}

/** The batch that fills the new event: each fencer entered and here, one DE, and where it came from. */
export function derived_event_writes(eventId: string, source: SourceValue, fencers: StageSlice['fencers']): [string, Json][] {
  return [
    ...fencers.flatMap((f): [string, Json][] => [
      [fencer_key(eventId, f.id), f.details as unknown as Json],
      [present_key(eventId, f.id), true],
    ]),
    [rounds_key(eventId), [{ kind: 'de', hits: 15, third: false }]],
    [source_key(eventId), source as unknown as Json],
  ];
}

export interface CreateDerived {
  competitionId: string;
  parentId: string;
  parent: Pick<EventFields, 'weapon' | 'gender' | 'category'>;
  stage: SourceStage;
  slice: Slice;
  selected?: readonly string[];
  /** The request router: the LAN server, the local mode or the maker's service. */
  request: (path: string, init: RequestInit) => Promise<Response>;
  snapshot?: (reason: string) => unknown;
}

/** Adds the event to the competition, then gives its first batch; fails with the text to show. */
export async function create_derived_event(tr: Translator, input: CreateDerived): Promise<{ eventId: string; writes: [string, Json][] }> {
  const candidates = stage_candidates(input.stage);
  const picked = stage_slice(input.stage, input.slice, input.selected ?? []);
  if (candidates === null || picked === null || picked.fencers.length < 2) throw new Error('A derived event needs two fencers or more');
  const fields = derived_event_fields(input.parent, input.slice);
  const body = new FormData();
  body.set('action', 'add');
  body.set('weapon', fields.weapon);
  body.set('gender', fields.gender);
  body.set('category', fields.category);
  const failed = tr.t('derive_save_failed');
  const answer = await input
    .request(`/competitions/${input.competitionId}`, { method: 'POST', body })
    .then((response) => response.json() as Promise<unknown>)
    .catch(() => null);
  const read = typeof answer === 'object' && answer !== null ? (answer as { id?: unknown; problem?: unknown }) : {};
  if (typeof read.id !== 'string' || read.id === '') throw new Error(typeof read.problem === 'string' && read.problem !== '' ? read.problem : failed);
  const eventId = read.id;
  request_snapshot(input.snapshot, 'pre-next-stage');
  const source: SourceValue = {
    event: input.parentId,
    stage: input.stage.stage,
    draw: picked.draw,
    slice: stored_slice(input.stage, input.slice, candidates.complete),
    order: picked.order,
  };
  return { eventId, writes: derived_event_writes(eventId, source, picked.fencers) };
}

export interface SourceStatus {
  source: SourceValue;
  parentStage: SourceStage | null;
  stale: boolean;
  currentDraw: string | null;
  currentOrder: string[];
  currentFencers: StageSlice['fencers'];
}

const same_list = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/**
 * Where a derived event came from and whether that stage has changed since;
 * null without a valid source, when the parent is gone (`exists` says no) or
 * when the sources lead round in a loop.
 */
export function source_status(log: LogState, eventId: string, exists: (eventId: string) => boolean = () => true): SourceStatus | null {
  const source = read_kind(log, 'source', eventId);
  if (source === NOTHING || source.event === eventId || source.stage < 1 || !exists(source.event)) return null;
  const visited = new Set([eventId]);
  for (let at: string | null = source.event; at !== null;) {
    if (visited.has(at)) return null;
    visited.add(at);
    const next: Read<SourceValue> = read_kind(log, 'source', at);
    at = next === NOTHING ? null : next.event;
  }
  const parentStage = derive_stages(log, source.event)[source.stage - 1] ?? null;
  const current = parentStage === null ? null : stage_slice(parentStage, source.slice, source.order);
  if (current === null) return { source, parentStage, stale: true, currentDraw: null, currentOrder: [], currentFencers: [] };
  return {
    source,
    parentStage,
    stale: current.draw !== source.draw || !same_list(current.order, source.order),
    currentDraw: current.draw,
    currentOrder: current.order,
    currentFencers: current.fencers,
  };
}

/** "Refresh from source" is offered while the derived event has nothing drawn and the slice still has two fencers. */
export const refresh_offered = (status: SourceStatus, anyDrawn: boolean): boolean => status.stale && !anyDrawn && status.currentFencers.length >= 2;

/** Fencers who left the slice taken out, everybody in it entered and here, and the source brought up to date. */
export function refresh_writes(eventId: string, status: SourceStatus): [string, Json][] {
  if (status.currentDraw === null) return [];
  const now = new Set(status.currentOrder);
  const gone = status.source.order.filter((id) => !now.has(id));
  return [
    ...gone.flatMap((id): [string, Json][] => [
      [fencer_key(eventId, id), null],
      [present_key(eventId, id), null],
    ]),
    ...status.currentFencers.flatMap((f): [string, Json][] => [
      [fencer_key(eventId, f.id), f.details as unknown as Json],
      [present_key(eventId, f.id), true],
    ]),
    [source_key(eventId), { ...status.source, draw: status.currentDraw, order: status.currentOrder } as unknown as Json],
  ];
}

export const DERIVE_TEXTS = {
  offer: 'derive_offer',
  explained: 'derive_explained',
  refresh: 'derive_refresh',
} as const;
export const derive_dialog_title = (stageName: string): Said => ({ key: 'derive_title', params: { value1: stageName } });
export const derive_create_label = (count: number): Said => ({ key: 'derive_create', params: { count } });
export const source_banner = (parentTitle: string, stageName: string): Said => ({
  key: 'derive_seeded_from',
  params: { value1: parentTitle, value2: stageName },
});
export const source_stale_notice = (parentTitle: string): Said => ({ key: 'derive_stale', params: { value1: parentTitle } });
