// The barrage at the cut: fencers level across the line of an exact cut fence
// each other once more, and their result orders them for the next stage.
import type { Json, LogState } from '../../log/entry';
import { bout_pair } from '../../log/keys';
import { NOTHING } from '../../log/readers';
import { cut_count } from '../cuts/cuts';
import type { CutRound } from '../event/rounds';
import type { DrawnPools } from './drawn_pools';
import { barrage_draw_id, bout_key } from './keys';
import { read_bout_value } from './kinds';
import { read_bout, write_pool_score, type PoolResult, type Side } from './pool_scores';
import { standings, tie_at_line, type StandingRow } from './standings';
import type { Said } from './texts';

export interface BarrageBout {
  key: string;
  right: string;
  left: string;
  result: PoolResult | null;
}

export interface Barrage {
  /** `barrage-<drawId>`: its bouts are keyed like pool bouts under it. */
  draw: string;
  /** The place the fencers share, and how many of the line's spots are theirs. */
  place: number;
  spots: number;
  /** The tied fencers in ranking order. */
  fencers: string[];
  bouts: BarrageBout[];
  standings: StandingRow[];
  stillTied: boolean;
  complete: boolean;
  /** 0 when complete, else the unscored bouts but at least 1. */
  remaining: number;
  /** The round's ranking with the tie broken, once complete. */
  resolved: { id: string; place: number }[] | null;
  hits: number;
}

/** The barrage of a fully fenced round whose exact cut falls inside a group of equal places; else null. */
export function barrage_at_cut(log: LogState, eventId: string, drawn: DrawnPools, cut: CutRound): Barrage | null {
  if (cut.barrage !== true || cut.keep === null || drawn.bouts === 0 || drawn.fenced !== drawn.bouts) return null;
  const n = cut_count(cut, drawn.ranking.length);
  const tie = tie_at_line(drawn.ranking, n);
  if (tie === null) return null;
  const draw = barrage_draw_id(drawn.id);
  const fencers = tie.tied.map((r) => r.id);
  const bouts: BarrageBout[] = [];
  fencers.forEach((right, i) =>
    fencers.slice(i + 1).forEach((left) => {
      const stored = read_bout_value(log, eventId, draw, bout_pair(right, left));
      bouts.push({ key: bout_key(eventId, draw, right, left), right, left, result: stored === NOTHING ? null : read_bout(stored, right, left) });
    }),
  );
  const table = standings(
    fencers,
    bouts.flatMap((b) => (b.result ? [{ right: b.right, left: b.left, score: b.result.hits, winner: b.result.winner }] : [])),
  );
  const unscored = bouts.filter((b) => b.result === null).length;
  const stillTied = unscored === 0 && tie_at_line(table, tie.spots) !== null;
  const complete = unscored === 0 && !stillTied;
  let resolved: Barrage['resolved'] = null;
  if (complete) {
    const tied = new Set(fencers);
    const above = drawn.ranking.filter((r) => r.place < tie.place);
    const below = drawn.ranking.filter((r) => r.place > tie.place && !tied.has(r.id));
    resolved = [
      ...above.map((r) => ({ id: r.id, place: r.place })),
      ...table.map((r, i) => ({ id: r.id, place: i < tie.spots ? tie.place : tie.place + tie.spots })),
      ...below.map((r) => ({ id: r.id, place: r.place })),
    ];
  }
  return {
    draw,
    place: tie.place,
    spots: tie.spots,
    fencers,
    bouts,
    standings: table,
    stillTied,
    complete,
    remaining: complete ? 0 : Math.max(1, unscored),
    resolved,
    hits: drawn.hits,
  };
}

export type BarrageEntry = { kind: 'wait' } | { kind: 'clear' } | { kind: 'tie-break'; hits: [number, number] } | { kind: 'score'; result: PoolResult };

/** Two numbers typed for a barrage bout; each a whole number from 0 to the target, anything else counting as empty. */
export function check_barrage_score(rightText: string, leftText: string, target: number): BarrageEntry {
  const read = (t: string) => (/^\s*\d+\s*$/.test(t) && Number(t) <= target ? Number(t) : null);
  const r = read(rightText);
  const l = read(leftText);
  if (r === null && l === null) return { kind: 'clear' };
  if (r === null || l === null) return { kind: 'wait' };
  if (r === l) return { kind: 'tie-break', hits: [r, l] };
  return { kind: 'score', result: { hits: [r, l], winner: r > l ? 'right' : 'left' } };
}

/** The entry of a barrage bout; null clears it. */
export function barrage_score_writes(eventId: string, barrage: Barrage, right: string, left: string, result: PoolResult | null): [string, Json][] {
  return [write_pool_score(eventId, barrage.draw, right, left, result)];
}

export const tie_break_result = (hits: [number, number], winner: Side): PoolResult => ({ hits: [hits[0], hits[1]], winner });

export const BARRAGE_TEXTS = { title: 'barrage_title', tieBreak: 'barrage_tie_break', goTo: 'barrage_go_to' } as const;

export const barrage_intro = (b: Barrage): Said => ({ key: 'barrage_intro', params: { value1: b.fencers.length, value2: b.place, count: b.spots } });

export function barrage_state(b: Barrage): Said | null {
  if (b.stillTied) return { key: 'barrage_still_tied' };
  return b.complete ? { key: 'barrage_resolved' } : null;
}
