// The value shape of a round's draw, registered as the `pools` reader when
// this module loads; the pool kinds' other readers (bout, move, late, out)
// load with it. Every module that reads a draw reads through here.
import type { LogState } from '../../log/entry';
import { count, flag, list_of, NOTHING, one_of, record, set_reader, text, type Read, type Reader } from '../../log/readers';
import { read_kind } from '../event/kinds';
import type { Composition } from './pool_composer';
import { pools_key } from './keys';
import { MAX_POOL, MIN_POOL } from './pool_sizes';

/** A round's draw as stored: the composition itself is kept, so later views never redraw. */
export interface PoolDraw {
  id: string;
  /** Pool sizes in pool order. */
  sizes: number[];
  /** The seeded entry order: position + 1 is the fencer's seed in this round. */
  order: string[];
  /** The draw id of the stage before (every round but the first). */
  after?: string;
  made?: Composition;
  /** Fencers exempt from this round, who join later. */
  exempt?: string[];
  /** Two pistes per pool when true, one when false; absent: the round's option decides. */
  wheelchair?: boolean;
}

const CRITERIA = ['club', 'division', 'nation'] as const;
const composition = record({
  pools: list_of(list_of(text)),
  moves: list_of(record({ id: text, from: count, to: count })),
  clashes: list_of(record({ pool: count, criterion: one_of(CRITERIA), value: text, ids: list_of(text) })),
});

// A composition holds every fencer of the order exactly once, in pools of the stored sizes; else it counts as missing.
function fits(made: Composition, sizes: readonly number[], order: readonly string[]): boolean {
  if (made.pools.length !== sizes.length || made.pools.some((pool, p) => pool.length !== sizes[p])) return false;
  const wanted = new Set(order);
  const seen = new Set<string>();
  for (const id of made.pools.flat()) {
    if (!wanted.has(id) || seen.has(id)) return false;
    seen.add(id);
  }
  return seen.size === wanted.size;
}

const draw = record({ id: text, sizes: list_of(count), order: list_of(text) }, { after: text, made: composition, exempt: list_of(text), wheelchair: flag });

/** A draw the composer could have made: pools of 3 to 16 holding the order, each fencer once. */
export const pool_draw: Reader<PoolDraw> = (v) => {
  const read = draw(v);
  if (read === NOTHING) return NOTHING;
  const places = read.sizes.reduce((a, b) => a + b, 0);
  if (read.sizes.length === 0 || read.sizes.some((s) => s < MIN_POOL || s > MAX_POOL) || places !== read.order.length) return NOTHING;
  if (new Set(read.order).size !== read.order.length) return NOTHING;
  if (read.made !== undefined && !fits(read.made, read.sizes, read.order)) delete read.made;
  return read;
};

set_reader('pools', pool_draw as Reader<unknown>);

/** The current draw of the n-th pools round; NOTHING when undrawn, discarded or unreadable. */
export function read_pool_draw(log: LogState, eventId: string, round: number): Read<PoolDraw> {
  const value = log.get(pools_key(eventId, round))?.[0]?.value;
  return value === undefined || value === null ? NOTHING : pool_draw(value);
}

export const read_bout_value = (log: LogState, eventId: string, drawId: string, pair: string) => read_kind(log, 'bout', eventId, drawId, pair);
export const read_move = (log: LogState, eventId: string, drawId: string, fencerId: string) => read_kind(log, 'move', eventId, drawId, fencerId);
export const read_late = (log: LogState, eventId: string, drawId: string, fencerId: string) => read_kind(log, 'late', eventId, drawId, fencerId);
export const read_out = (log: LogState, eventId: string, drawId: string, fencerId: string) => read_kind(log, 'out', eventId, drawId, fencerId);
