// The console's operations on a table, each one batch of writes: making it
// (and making it again), scores and bouts not fenced, swaps, holding it from
// the public, throwing it away and bringing it back. A refused operation
// fails with the text to show and writes nothing.
import type { Translator } from '../../i18n/translator';
import type { Json, LogState } from '../../log/entry';
import { random_hex } from '../../log/ids';
import { NOTHING } from '../../log/readers';
import type { Stage } from '../event/stages';
import { request_snapshot, type EntryLookup } from '../pools/pool_draw';
import { say, type Said } from '../pools/texts';
import { de_key, swap_key, tableau_key } from './keys';
import { read_swaps, tableau_record, type DeBoutValue, type OutReason, type TableauRecord } from './kinds';
import type { BoutView, DeTable } from './tableau';
import type { TableauPlan } from './tableau_draw';

type DeStage = Extract<Stage, { kind: 'de' }>;
type Writes = [string, Json][];

const refuse = (tr: Translator, said: Said): never => {
  throw new Error(say(tr, said));
};

export interface MakeTableau {
  eventId: string;
  stage: DeStage;
  plan: TableauPlan;
  new_id?: () => string;
  /** The desktop's snapshot request; not awaited, its failure ignored. */
  snapshot?: (reason: string) => unknown;
}

/** "Create tableau" (and making it again): a new table id, so no earlier bout record applies to it. */
export function make_tableau_writes(tr: Translator, input: MakeTableau): Writes {
  const { stage, plan } = input;
  if (!plan.ready) refuse(tr, plan.waiting ?? { key: 'de_wait_two_here' });
  request_snapshot(input.snapshot, 'pre-de-draw');
  const spec = stage.spec;
  const value: TableauRecord = { id: (input.new_id ?? (() => random_hex(8)))(), pools: stage.before?.draw ?? '', seeds: [...plan.order] };
  if (spec.third) value.third = true;
  if (spec.placement !== undefined) value.placement = spec.placement;
  if (spec.repechage !== undefined) value.repechage = spec.repechage;
  if (spec.to !== undefined) value.to = spec.to;
  if (spec.fieBands === true) value.fieBands = true;
  if (plan.bypass.length > 0) value.bypass = [...plan.bypass];
  value.exempt = [...plan.exempt];
  return [[tableau_key(input.eventId, stage.ordinal), value as unknown as Json]];
}

export type DeScore =
  /** Nothing to write yet. */
  | { kind: 'wait' }
  /** Clear the bout's record. */
  | { kind: 'clear' }
  | { kind: 'problem'; problem: Said }
  /** Level below the target: ask who won on priority. */
  | { kind: 'priority'; hits: [number, number] }
  | { kind: 'score'; hits: [number, number]; winner: 0 | 1 };

/** A stored pair of hits and its winner checked against the target; null when it passes. */
export function check_de_hits(hits: readonly [number, number], winner: 0 | 1, target: number): Said | null {
  if (!hits.every((h) => Number.isInteger(h) && h >= 0)) return { key: 'score_whole' };
  const won = hits[winner];
  const lost = hits[1 - winner];
  if (Math.max(won, lost) > target) return { key: 'score_over_target', params: { count: target } };
  if (lost > won) return { key: 'score_winner_fewer' };
  if (won === lost && won === target) return { key: 'score_level_at_target', params: { count: target, value2: target, value3: target } };
  return null;
}

/**
 * The two fields of a bout (top, bottom). Both empty clears a decided bout;
 * one empty does nothing; otherwise the higher score wins, and a level score
 * below the target asks who won on priority.
 */
export function check_de_score(topText: string, bottomText: string, target: number, decided: boolean): DeScore {
  const read = (t: string): number | null | 'bad' => (t.trim() === '' ? null : /^\d+$/.test(t.trim()) ? Number(t.trim()) : 'bad');
  const top = read(topText);
  const bottom = read(bottomText);
  if (top === null && bottom === null) return decided ? { kind: 'clear' } : { kind: 'wait' };
  if (top === 'bad' || bottom === 'bad') return { kind: 'problem', problem: { key: 'score_whole' } };
  if (top === null || bottom === null) return { kind: 'wait' };
  const hits: [number, number] = [top, bottom];
  const winner: 0 | 1 = bottom > top ? 1 : 0;
  const problem = check_de_hits(hits, winner, target);
  if (problem !== null) return { kind: 'problem', problem };
  if (top === bottom) return { kind: 'priority', hits };
  return { kind: 'score', hits, winner };
}

export const level_question = (hits: number): Said => ({ key: 'score_level_priority', params: { value1: hits } });
export const won_on_priority = (name: string): Said => ({ key: 'score_won_on_priority', params: { value1: name } });

/** Every bout of the table in the order they depend on each other. */
export const table_bouts = (table: DeTable): BoutView[] => [...table.tables, ...table.repechage, ...table.final, ...table.placements].flatMap((r) => r.bouts);

function two_fencer_bout(table: DeTable, boutKey: string): BoutView & { top: NonNullable<BoutView['top']>; bottom: NonNullable<BoutView['bottom']> } {
  const bout = table_bouts(table).find((b) => b.key === boutKey);
  if (bout === undefined || bout.top === null || bout.bottom === null) throw new Error(`No bout ${boutKey} with two fencers in table ${table.id}`);
  return bout as ReturnType<typeof two_fencer_bout>;
}

/** A score, with the fencers exactly as now paired, top first. */
export function score_writes(tr: Translator, eventId: string, table: DeTable, boutKey: string, hits: [number, number], winner: 0 | 1): Writes {
  const bout = two_fencer_bout(table, boutKey);
  const problem = check_de_hits(hits, winner, table.hits);
  if (problem !== null) refuse(tr, problem);
  const value: DeBoutValue = { fencers: [bout.top.fencer.id, bout.bottom.fencer.id], hits: [hits[0], hits[1]], winner };
  return [[de_key(eventId, table.id, boutKey), value as unknown as Json]];
}

/** "No bout": the loser withdrew or was excluded, the opponent goes through. */
export function no_bout_writes(eventId: string, table: DeTable, boutKey: string, loser: 'top' | 'bottom', out: OutReason): Writes {
  const bout = two_fencer_bout(table, boutKey);
  const value: DeBoutValue = { fencers: [bout.top.fencer.id, bout.bottom.fencer.id], hits: null, winner: loser === 'top' ? 1 : 0, out };
  return [[de_key(eventId, table.id, boutKey), value as unknown as Json]];
}

/** Clears a bout (also "It’s fenced" after a bout not fenced). */
export const clear_bout_writes = (eventId: string, table: DeTable, boutKey: string): Writes => [[de_key(eventId, table.id, boutKey), null]];

/** Asked before changing a decided bout whose fencers have decided bouts after it; null when nothing depends on it. */
export function dependent_scores_question(table: DeTable, boutKey: string): Said | null {
  const bouts = table_bouts(table);
  const at = bouts.findIndex((b) => b.key === boutKey);
  const bout = bouts[at];
  if (bout === undefined || bout.winner === null || bout.bye || bout.top === null || bout.bottom === null) return null;
  const ids = new Set([bout.top.fencer.id, bout.bottom.fencer.id]);
  const later = bouts.slice(at + 1).some((b) => !b.bye && b.winner !== null && [b.top, b.bottom].some((s) => s !== null && ids.has(s.fencer.id)));
  return later ? { key: 'de_dependent_scores', params: { value1: bout.top.fencer.name, value2: bout.bottom.fencer.name } } : null;
}

/** "Swap fencers": two different seeded fencers, neither with a decided bout; the reason trimmed (up to 200 characters). */
export function swap_writes(tr: Translator, log: LogState, eventId: string, table: DeTable, a: string, b: string, reason = ''): Writes {
  const seeded = new Set(table.seeds.map((s) => s.id).filter((id) => id !== ''));
  if (a === b || !seeded.has(a) || !seeded.has(b)) refuse(tr, { key: 'de_swap_two_seeds' });
  if (table.fencedIds.includes(a) || table.fencedIds.includes(b)) refuse(tr, { key: 'de_swap_fenced' });
  const stored = read_swaps(log, eventId, table.id);
  const list = stored === NOTHING ? [] : stored;
  const why = reason.trim().slice(0, 200);
  const swap = why !== '' ? { pair: [a, b], reason: why } : { pair: [a, b] };
  return [[swap_key(eventId, table.id), [...list, swap] as unknown as Json]];
}

/** "Undo swap", while neither fencer has fenced; the list without it, or null once empty. */
export function undo_swap_writes(tr: Translator, log: LogState, eventId: string, table: DeTable, index: number): Writes {
  const swap = table.manualSwaps.find((s) => s.index === index);
  if (swap === undefined) return [];
  if (swap.fenced) refuse(tr, { key: 'de_swap_fenced' });
  const stored = read_swaps(log, eventId, table.id);
  const rest = stored === NOTHING ? [] : stored.filter((_, i) => i !== index);
  return [[swap_key(eventId, table.id), rest.length > 0 ? (rest as unknown as Json) : null]];
}

/** "Swapped A (#3) and B (#6): reason". */
export function swap_line(swap: DeTable['manualSwaps'][number], name: (id: string) => string): Said {
  const why: Said | string = swap.reason !== undefined ? { key: 'de_swap_reason', params: { value1: swap.reason } } : '';
  return { key: 'de_swap_line', params: { value1: name(swap.pair[0]), value2: swap.seedA, value3: name(swap.pair[1]), value4: swap.seedB, value5: why } };
}

/** "Hold from public" / "Release tableau": the stored record rewritten as it is, with or without `held`. */
export function hold_writes(log: LogState, eventId: string, table: DeTable, held: boolean): Writes {
  const key = tableau_key(eventId, table.ordinal);
  const raw = log.get(key)?.[0]?.value;
  if (raw === undefined || raw === null || typeof raw !== 'object' || Array.isArray(raw) || tableau_record(raw) === NOTHING) return [];
  const { held: _held, ...rest } = raw;
  return [[key, held ? { ...rest, held: true } : rest]];
}

/** "Discard tableau": asked first when any bout that is not a bye has a winner. */
export const discard_asks = (table: DeTable): boolean => table.fencedIds.length > 0;
export const discard_tableau_writes = (eventId: string, ordinal: number): Writes => [[tableau_key(eventId, ordinal), null]];

/** The table a discard replaced, while the key holds null; else null. */
export function discarded_tableau(log: LogState, eventId: string, ordinal: number, entry_of: EntryLookup): Json | null {
  const head = log.get(tableau_key(eventId, ordinal))?.[0];
  if (head === undefined || head.value !== null) return null;
  for (const id of head.replaces) {
    const value = entry_of(id)?.value;
    if (value !== undefined && value !== null && tableau_record(value) !== NOTHING) return value;
  }
  return null;
}

/** "Restore discarded tableau": the replaced value written back as it was. */
export function restore_tableau_writes(log: LogState, eventId: string, ordinal: number, entry_of: EntryLookup): Writes {
  const value = discarded_tableau(log, eventId, ordinal, entry_of);
  return value === null ? [] : [[tableau_key(eventId, ordinal), value]];
}

/** What a bout not fenced shows: "{name} withdrew." or "{name} was excluded.". */
export const out_shown = (name: string, out: OutReason): Said => ({
  key: out === 'withdrew' ? 'de_shown_withdrew' : 'de_shown_excluded',
  params: { value1: name },
});

/** "Repêchage round 2: A swapped with B to avoid a repeat bout". */
export const auto_swap_line = (swap: DeTable['swaps'][number], name: (id: string) => string): Said => ({
  key: 'de_auto_swap',
  params: { value1: swap.label, value2: name(swap.moved), value3: name(swap.swappedWith) },
});

/** The stale banner: after pools, or after another table. */
export const stale_text = (table: DeTable, before: DeStage['before']): Said | null =>
  !table.stale ? null : before?.from === 'pools' ? { key: 'de_stale_pools' } : { key: 'de_stale_de' };
