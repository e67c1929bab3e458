// Drawing a round of pools and what is done to a draw afterwards: throwing it
// away and bringing it back, late entries and moves by hand (separate log
// entries replayed on top of the stored composition), and putting back
// fencers whose removal left the draw unshowable.
import type { Entry, Json, LogState } from '../../log/entry';
import { random_hex } from '../../log/ids';
import { NOTHING } from '../../log/readers';
import type { EnteredFencer } from '../entries/entries';
import { fencer_key } from '../entries/keys';
import type { Said } from './texts';
import { fencer_value } from '../event/kinds';
import { is_seated_category, type EventFields } from '../event/model';
import type { PoolsRound } from '../event/rounds';
import type { PoolsStage, StageHandover } from '../event/stages';
import { late_key, move_key, pools_key } from './keys';
import { pool_draw, read_late, read_move, read_pool_draw, type PoolDraw } from './kinds';
import { draw_pools, normalise_club, normalise_nation, type Clash, type Composition, type DrawFencer } from './pool_composer';
import { is_pool_size_option, MAX_POOL, MIN_POOL } from './pool_sizes';

export type { PoolDraw } from './kinds';

/** The console's texts of the draw and its adjustments. */
export const DRAW_TEXTS = {
  discard: 'draw_discard',
  discardYes: 'draw_discard_yes',
  discardKeep: 'draw_discard_keep',
  restore: 'draw_restore',
  onePiste: 'draw_one_piste',
  twoPistes: 'draw_two_pistes',
  pistesPerPool: 'draw_pistes_per_pool',
  shuffle: 'draw_shuffle',
  moveRules: 'move_rules',
  takeOut: 'late_take_out',
  putBack: 'move_put_back',
} as const;

export const too_few_to_draw: Said = { key: 'draw_too_few' };
export const discard_question = (scores: number): Said => ({ key: 'draw_discard_question', params: { count: scores } });

/** Two pistes per pool by default for a round marked wheelchair or a seated event. */
export function default_pistes(spec: PoolsRound, event: Pick<EventFields, 'mode' | 'category'>): 1 | 2 {
  return spec.wheelchair === true || event.mode === 'seated' || is_seated_category(event.category) ? 2 : 1;
}
/** Pistes per pool can be chosen from this many fencers in the round. */
export const PISTES_CHOICE_FROM = 4;

/** A fencer of the round's order as the draw reads them. */
export function draw_fencer(f: EnteredFencer, seed: number): DrawFencer {
  return { id: f.id, seed, rank: f.rank, club: f.club, division: f.division, nation: f.nation };
}

export interface DrawRound {
  eventId: string;
  stage: PoolsStage;
  /** The round's seeded entry order and its exempt fencers (`stage_entry_order`). */
  order: readonly string[];
  exempt: readonly string[];
  entered: ReadonlyMap<string, EnteredFencer>;
  sizes: readonly number[];
  pistes: 1 | 2;
  /** "Randomise fencer order on pool sheets". */
  shuffle: boolean;
  nationFirst: boolean;
  random: () => number;
  new_id?: () => string;
  /** The desktop's snapshot request; not awaited, its failure ignored. */
  snapshot?: (reason: string) => unknown;
}

/** The one entry that draws a round, or the reason nothing is drawn. */
export function draw_round(input: DrawRound): { writes: [string, Json][] } | { problem: Said } {
  const order = input.order.filter((id) => input.entered.has(id));
  if (order.length < MIN_POOL) return { problem: too_few_to_draw };
  if (!is_pool_size_option(order.length, input.sizes)) throw new Error(`Pools of ${input.sizes.join(', ')} do not fit ${order.length} fencers`);
  const { stage } = input;
  const fencers = order.map((id, i) => draw_fencer(input.entered.get(id)!, i + 1));
  const made = draw_pools(fencers, input.sizes, stage.before !== null, input.nationFirst, stage.spec.banded === true);
  if (input.shuffle) for (const pool of made.pools) shuffle(pool, input.random);
  request_snapshot(input.snapshot, stage.ordinal === 1 ? 'pre-pool-draw' : 'pre-next-stage');
  const value: PoolDraw = { id: (input.new_id ?? (() => random_hex(8)))(), sizes: [...input.sizes], order };
  if (stage.before !== null) value.after = stage.before.draw;
  value.made = made;
  value.exempt = [...input.exempt];
  value.wheelchair = input.pistes === 2 && order.length >= PISTES_CHOICE_FROM;
  return { writes: [[pools_key(input.eventId, stage.ordinal), value as unknown as Json]] };
}

/** Fisher-Yates from the last position down. */
export function shuffle<T>(list: T[], random: () => number): T[] {
  for (let i = list.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [list[i], list[j]] = [list[j], list[i]];
  }
  return list;
}

export function request_snapshot(snapshot: ((reason: string) => unknown) | undefined, reason: string): void {
  if (snapshot === undefined) return;
  try {
    const pending = snapshot(reason);
    if (pending instanceof Promise) pending.catch(() => undefined);
  } catch {
    // A snapshot is a safety net; the draw goes ahead without it.
  }
}

export const discard_draw_writes = (eventId: string, round: number): [string, Json][] => [[pools_key(eventId, round), null]];

/** Entries by id, for bringing back what a later entry replaced. */
export type EntryLookup = (id: string) => Entry | undefined;
export function entry_lookup(entries: Iterable<Entry>): EntryLookup {
  const byId = new Map<string, Entry>();
  for (const e of entries) byId.set(e.id, e);
  return (id) => byId.get(id);
}

/** The draw a discard replaced, while the round's key holds null; else null. */
export function discarded_draw(log: LogState, eventId: string, round: number, entry_of: EntryLookup): PoolDraw | null {
  const head = log.get(pools_key(eventId, round))?.[0];
  if (head === undefined || head.value !== null) return null;
  for (const id of head.replaces) {
    const value = entry_of(id)?.value;
    const read = value === undefined || value === null ? NOTHING : pool_draw(value);
    if (read !== NOTHING) return read;
  }
  return null;
}

/** "Restore discarded draw": the replaced draw written back as it was. */
export function restore_draw_writes(log: LogState, eventId: string, round: number, entry_of: EntryLookup): [string, Json][] {
  const head = log.get(pools_key(eventId, round))?.[0];
  if (discarded_draw(log, eventId, round, entry_of) === null || head === undefined) return [];
  const value = head.replaces.map((id) => entry_of(id)?.value).find((v) => v !== undefined && v !== null && pool_draw(v) !== NOTHING);
  return value === undefined ? [] : [[pools_key(eventId, round), value]];
}

/** The round's draw as it stands: null when undrawn or drawn after another stage; `removed` names fencers of its order no longer entered. */
export function round_draw(
  log: LogState,
  eventId: string,
  round: number,
  before: StageHandover | null,
  entered: ReadonlyMap<string, EnteredFencer>,
): { draw: PoolDraw; removed: string[] } | null {
  const draw = read_pool_draw(log, eventId, round);
  if (draw === NOTHING) return null;
  if (before !== null && draw.after !== before.draw) return null;
  return { draw, removed: draw.order.filter((id) => !entered.has(id)) };
}

export const removed_notice = (count: number): Said => ({ key: 'draw_fencers_removed', params: { count } });
export const put_back_label = (count: number): Said => ({ key: count === 1 ? 'draw_put_back_one' : 'draw_put_back_all' });

/** "Put them back": each removed fencer's entry rewritten to the value its removal replaced. */
export function put_back_writes(log: LogState, eventId: string, ids: readonly string[], entry_of: EntryLookup): [string, Json][] {
  return ids.flatMap((id): [string, Json][] => {
    const head = log.get(fencer_key(eventId, id))?.[0];
    if (head === undefined) return [];
    const value = head.replaces.map((r) => entry_of(r)?.value).find((v) => v !== undefined && v !== null && fencer_value(v) !== NOTHING);
    return value === undefined ? [] : [[fencer_key(eventId, id), value]];
  });
}

export interface LateEntry {
  id: string;
  pool: number;
}
export interface HandMove {
  id: string;
  from: number;
  to: number;
  reason: string;
}

/** A draw with its late entries and hand moves applied. */
export interface AdjustedDraw {
  /** Fencer ids per pool, in list order. */
  pools: string[][];
  /** Seed in this round per fencer: position in the order + 1, late fencers after. */
  seeds: Map<string, number>;
  made: Composition;
  late: LateEntry[];
  byHand: HandMove[];
  clashes: Clash[];
}

/**
 * The stored composition (recomputed only when missing), then the late
 * entries (walking the entered list), then the moves by hand in seed order,
 * replayed without those that would leave a pool below 3 or above 16.
 */
export function adjust_draw(
  log: LogState,
  eventId: string,
  draw: PoolDraw,
  entered: readonly EnteredFencer[],
  opts: { laterRound: boolean; nationFirst: boolean; banded: boolean },
): AdjustedDraw {
  const byId = new Map(entered.map((f) => [f.id, f]));
  const seeds = new Map(draw.order.map((id, i) => [id, i + 1]));
  const made =
    draw.made ??
    draw_pools(
      draw.order.map((id, i) => draw_fencer(byId.get(id)!, i + 1)),
      draw.sizes,
      opts.laterRound,
      opts.nationFirst,
      opts.banded,
    );
  const pools = made.pools.map((p) => [...p]);

  const inDraw = new Set([...draw.order, ...(draw.exempt ?? [])]);
  const late: LateEntry[] = [];
  for (const f of entered) {
    if (inDraw.has(f.id)) continue;
    const entry = read_late(log, eventId, draw.id, f.id);
    if (entry === NOTHING || entry.pool >= pools.length || pools[entry.pool].length >= MAX_POOL) continue;
    pools[entry.pool].push(f.id);
    seeds.set(f.id, seeds.size + 1);
    late.push({ id: f.id, pool: entry.pool });
  }

  const bySeed = [...seeds.keys()];
  const moves = bySeed.flatMap((id) => {
    const m = read_move(log, eventId, draw.id, id);
    return m !== NOTHING && m.pool < pools.length ? [{ id, to: m.pool, reason: m.reason ?? '' }] : [];
  });
  const replay = (careful: boolean) => {
    const out = pools.map((p) => [...p]);
    const poolOf = new Map(out.flatMap((p, i) => p.map((id): [string, number] => [id, i])));
    const applied: HandMove[] = [];
    for (const m of moves) {
      const from = poolOf.get(m.id)!;
      if (from === m.to) continue;
      if (careful && (out[from].length <= MIN_POOL || out[m.to].length >= MAX_POOL)) continue;
      out[from].splice(out[from].indexOf(m.id), 1);
      out[m.to].push(m.id);
      poolOf.set(m.id, m.to);
      applied.push({ id: m.id, from, to: m.to, reason: m.reason });
    }
    return { out, applied };
  };
  let moved = replay(false);
  if (moved.out.some((p) => p.length < MIN_POOL || p.length > MAX_POOL)) moved = replay(true);

  return { pools: moved.out, seeds, made, late, byHand: moved.applied, clashes: hand_clashes(moved.out, moved.applied, made.clashes, byId, opts.nationFirst) };
}

// Pools a hand move left or entered are recounted by nation (nation-first
// draws) and club; the composer's clashes stand for the others.
function hand_clashes(
  pools: readonly string[][],
  applied: readonly HandMove[],
  composed: readonly Clash[],
  byId: ReadonlyMap<string, EnteredFencer>,
  nationFirst: boolean,
): Clash[] {
  const touched = new Set(applied.flatMap((m) => [m.from, m.to]));
  const criteria = (nationFirst ? ['nation', 'club'] : ['club']) as ('nation' | 'club')[];
  const value_of = (id: string, c: 'nation' | 'club') => {
    const f = byId.get(id);
    return f === undefined ? '' : c === 'nation' ? normalise_nation(f.nation) : normalise_club(f.club);
  };
  const totals = new Map<string, number>();
  for (const id of pools.flat()) {
    for (const c of criteria) {
      const key = `${c}\u0000${value_of(id, c)}`;
      totals.set(key, (totals.get(key) ?? 0) + 1);
    }
  }
  const out: Clash[] = [];
  pools.forEach((pool, p) => {
    if (!touched.has(p)) {
      out.push(...composed.filter((c) => c.pool === p).map((c) => ({ ...c, byHand: false })));
      return;
    }
    for (const c of criteria) {
      const seen = new Map<string, string[]>();
      for (const id of pool) {
        const v = value_of(id, c);
        if (v !== '') seen.set(v, [...(seen.get(v) ?? []), id]);
      }
      for (const [value, ids] of seen) {
        const cap = Math.max(1, Math.ceil(totals.get(`${c}\u0000${value}`)! / pools.length));
        if (ids.length > cap) out.push({ pool: p, criterion: c, value, ids, byHand: true });
      }
    }
  });
  return out;
}

/** Why a move by hand is refused, or null. `pools` are the drawn pools as they stand. */
export function check_hand_move(pools: readonly (readonly string[])[], fencer: string, to: number, swapWith: string | null = null): Said | null {
  const from = pools.findIndex((p) => p.includes(fencer));
  if (swapWith !== null) {
    const other = pools.findIndex((p) => p.includes(swapWith));
    return other === from ? { key: 'move_same_pool' } : null;
  }
  if (from === to) return { key: 'move_same_pool' };
  if (pools[from].length <= MIN_POOL) return { key: 'move_would_leave_few', params: { value1: from + 1 } };
  if (pools[to].length >= MAX_POOL) return { key: 'move_pool_full', params: { value1: to + 1 } };
  return null;
}

/** One move, or two for a swap (each to the other's pool, same reason); nothing when refused. */
export function hand_move_writes(
  eventId: string,
  drawId: string,
  pools: readonly (readonly string[])[],
  fencer: string,
  to: number,
  swapWith: string | null,
  reason: string,
): [string, Json][] {
  const from = pools.findIndex((p) => p.includes(fencer));
  if (from < 0 || (swapWith === null && (to < 0 || to >= pools.length))) return [];
  if (check_hand_move(pools, fencer, to, swapWith) !== null) return [];
  const why = reason.trim();
  const value = (pool: number): Json => (why === '' ? { pool } : { pool, reason: why });
  if (swapWith === null) return [[move_key(eventId, drawId, fencer), value(to)]];
  const other = pools.findIndex((p) => p.includes(swapWith));
  if (other < 0) return [];
  return [
    [move_key(eventId, drawId, fencer), value(other)],
    [move_key(eventId, drawId, swapWith), value(from)],
  ];
}

export const put_back_move_writes = (eventId: string, drawId: string, fencer: string): [string, Json][] => [[move_key(eventId, drawId, fencer), null]];

/** The move form shows with two or more pools. */
export const hand_moves_offered = (pools: readonly unknown[]): boolean => pools.length >= 2;

/** The pools a late fencer can join, the full ones disabled, and the first of the smallest chosen. */
export function late_pool_choices(pools: readonly (readonly string[])[]): { pools: { pool: number; disabled: boolean }[]; chosen: number } {
  const smallest = Math.min(...pools.map((p) => p.length));
  return { pools: pools.map((p, pool) => ({ pool, disabled: p.length >= MAX_POOL })), chosen: pools.findIndex((p) => p.length === smallest) };
}

/**
 * Adding a late fencer to a pool of the first stage; nothing once a later
 * stage is drawn, or when they are in the draw, exempt, not here, or the pool
 * is full.
 */
export function late_entry_writes(
  eventId: string,
  stage: { stage: number; laterDrawn: boolean },
  draw: PoolDraw,
  pools: readonly (readonly string[])[],
  fencer: EnteredFencer,
  pool: number,
): [string, Json][] {
  if (stage.stage !== 1 || stage.laterDrawn) return [];
  const inDraw = pools.some((p) => p.includes(fencer.id)) || draw.order.includes(fencer.id) || (draw.exempt ?? []).includes(fencer.id);
  if (inDraw || !fencer.present || pool < 0 || pool >= pools.length || pools[pool].length >= MAX_POOL) return [];
  return [[late_key(eventId, draw.id, fencer.id), { pool }]];
}

export const take_out_late_writes = (eventId: string, drawId: string, fencer: string): [string, Json][] => [[late_key(eventId, drawId, fencer), null]];
