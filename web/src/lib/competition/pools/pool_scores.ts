// Pool scores: the stored bout value, typed scores from the bout list (two
// numbers) and from the pool grid (a box per fencer: V or D and the hits),
// and the checks a score must pass before anything is written.
import type { Json } from '../../log/entry';
import { compare_ids } from '../../log/entry';
import type { Said } from './texts';
import type { BoutValue } from '../event/kinds';
import { bout_key } from './keys';

export type Side = 'right' | 'left';
/** A score as the sheet shows it: hits as [right's, left's]. */
export interface PoolResult {
  hits: [number, number];
  winner: Side;
}

const other = (side: Side): Side => (side === 'right' ? 'left' : 'right');

/** The stored value: hits and winner in the order of the ids (the lower id first), whichever side each fences on. */
export function stored_bout(right: string, left: string, result: PoolResult): BoutValue {
  const [r, l] = result.hits;
  if (compare_ids(right, left) <= 0) return { hits: [r, l], winner: result.winner === 'right' ? 0 : 1 };
  return { hits: [l, r], winner: result.winner === 'right' ? 1 : 0 };
}

/** A stored value back in right/left form. */
export function read_bout(value: BoutValue, right: string, left: string): PoolResult {
  const [a, b] = value.hits;
  if (compare_ids(right, left) <= 0) return { hits: [a, b], winner: value.winner === 0 ? 'right' : 'left' };
  return { hits: [b, a], winner: value.winner === 0 ? 'left' : 'right' };
}

/** The entry that stores a score; null clears it. */
export function write_pool_score(eventId: string, drawId: string, right: string, left: string, result: PoolResult | null): [string, Json] {
  return [bout_key(eventId, drawId, right, left), result === null ? null : (stored_bout(right, left, result) as unknown as Json)];
}

export type ScoreOutcome =
  /** Nothing to write yet. */
  | { kind: 'wait' }
  /** Clear the score (write null when there is one). */
  | { kind: 'clear' }
  | { kind: 'problem'; problem: Said }
  /** Level: ask who won on priority, then call `priority_score`. */
  | { kind: 'priority'; hits: [number, number] }
  | { kind: 'score'; result: PoolResult };

const whole: Said = { key: 'score_whole' };

/** The checks of a whole score, in order; null when it passes. */
export function check_bout(result: PoolResult, target: number): Said | null {
  const [r, l] = result.hits;
  if (![r, l].every((h) => Number.isInteger(h) && h >= 0)) return whole;
  const w = result.winner === 'right' ? r : l;
  const lost = result.winner === 'right' ? l : r;
  if (w > target) return { key: 'score_over_target', params: { count: target } };
  if (lost > w) return { key: 'score_winner_fewer' };
  if (w === lost && w === target) return { key: 'score_level_at_target', params: { count: target, value2: w, value3: lost } };
  return null;
}

const read_number = (text: string): number | null | 'bad' => {
  const t = text.trim();
  if (t === '') return null;
  return /^\d+$/.test(t) ? Number(t) : 'bad';
};

/** Two numbers typed in the bout list (right, left); `scored` says whether the bout has a score now. */
export function check_pool_score(rightText: string, leftText: string, target: number, scored: boolean): ScoreOutcome {
  const r = read_number(rightText);
  const l = read_number(leftText);
  if (r === null && l === null) return scored ? { kind: 'clear' } : { kind: 'wait' };
  if (r === null || l === null) return r === 'bad' || l === 'bad' ? { kind: 'problem', problem: whole } : { kind: 'wait' };
  if (r === 'bad' || l === 'bad') return { kind: 'problem', problem: whole };
  return scored_outcome({ hits: [r, l], winner: l > r ? 'left' : 'right' }, target);
}

function scored_outcome(result: PoolResult, target: number): ScoreOutcome {
  const problem = check_bout(result, target);
  if (problem !== null) return { kind: 'problem', problem };
  if (result.hits[0] === result.hits[1]) return { kind: 'priority', hits: result.hits };
  return { kind: 'score', result };
}

/** A level score once the organiser has said who won on priority. */
export function priority_score(hits: [number, number], winner: Side, target: number): ScoreOutcome {
  const result: PoolResult = { hits: [hits[0], hits[1]], winner };
  const problem = check_bout(result, target);
  return problem !== null ? { kind: 'problem', problem } : { kind: 'score', result };
}

export const level_question = (hits: number): Said => ({ key: 'score_level_priority', params: { value1: hits } });
export const won_on_priority = (name: string): Said => ({ key: 'score_won_on_priority', params: { value1: name } });
export const later_drawn_warning = (right: string, left: string): Said => ({ key: 'score_later_drawn', params: { value1: right, value2: left } });

/** One box of the grid: V or D (or neither) and the fencer's hits; null for an empty box. */
export type GridHalf = { mark: 'V' | 'D' | null; hits: number } | null;

export type BoxReading = { kind: 'half'; half: GridHalf } | { kind: 'problem'; problem: Said; reset: boolean };

/** What a typed box says: "V5", "d 3", "4", "V" (the target's hits), "" (empty). */
export function read_score_box(text: string, target: number): BoxReading {
  const m = /^\s*([VvDd]?)\s*(\d{0,2})\s*$/.exec(text);
  const mark = m?.[1] ? (m[1].toUpperCase() as 'V' | 'D') : null;
  if (m === null || (mark === 'D' && m[2] === ''))
    return { kind: 'problem', problem: { key: 'score_unreadable', params: { value1: text.trim() } }, reset: true };
  if (mark === null && m[2] === '') return { kind: 'half', half: null };
  const hits = m[2] === '' ? target : Number(m[2]);
  if (hits > target) return { kind: 'problem', problem: { key: 'score_over_target', params: { count: target } }, reset: false };
  if (mark === 'D' && hits === target)
    return { kind: 'problem', problem: { key: 'score_level_at_target', params: { count: target, value2: target, value3: target } }, reset: false };
  return { kind: 'half', half: { mark, hits } };
}

/** Halves typed and held until their bout's other half comes. */
export type GridPending = Partial<Record<Side, GridHalf>>;

export interface GridOutcome {
  outcome: ScoreOutcome;
  /** The bout's pending halves afterwards. */
  pending: GridPending;
  /** The box should be emptied: what was typed could not be read. */
  reset?: boolean;
}

/**
 * A box typed for one side of a bout. Its other half is the one typed
 * earlier and still pending, else the hits of the bout's score now.
 */
export function enter_grid_box(side: Side, text: string, target: number, pending: GridPending, existing: PoolResult | null): GridOutcome {
  const read = read_score_box(text, target);
  if (read.kind === 'problem') return { outcome: { kind: 'problem', problem: read.problem }, pending, reset: read.reset };
  const mine = read.half;
  const theirs: GridHalf =
    other(side) in pending ? (pending[other(side)] ?? null) : existing ? { mark: null, hits: existing.hits[other(side) === 'right' ? 0 : 1] } : null;
  if (mine === null && theirs === null) return { outcome: existing ? { kind: 'clear' } : { kind: 'wait' }, pending: {} };
  if (mine === null || theirs === null) return { outcome: { kind: 'wait' }, pending: { ...pending, [side]: mine } };
  const held = { ...pending, [side]: mine };
  if (mine.mark === 'V' && theirs.mark === 'V') return { outcome: { kind: 'problem', problem: { key: 'score_two_winners' } }, pending: held };
  if (mine.mark === 'D' && theirs.mark === 'D') return { outcome: { kind: 'problem', problem: { key: 'score_no_winner' } }, pending: held };
  const hits: [number, number] = side === 'right' ? [mine.hits, theirs.hits] : [theirs.hits, mine.hits];
  let winner: Side | null = null;
  if (mine.mark === 'V' || theirs.mark === 'D') winner = side;
  else if (theirs.mark === 'V' || mine.mark === 'D') winner = other(side);
  else if (hits[0] !== hits[1]) winner = hits[0] > hits[1] ? 'right' : 'left';
  if (winner === null) return { outcome: { kind: 'priority', hits }, pending: held };
  const problem = check_bout({ hits, winner }, target);
  if (problem !== null) return { outcome: { kind: 'problem', problem }, pending: held };
  return { outcome: { kind: 'score', result: { hits, winner } }, pending: {} };
}

/** A box as the grid shows a score: "V5" for the winner, "D3" for the loser. */
export const box_text = (result: PoolResult, side: Side): string => `${result.winner === side ? 'V' : 'D'}${result.hits[side === 'right' ? 0 : 1]}`;
