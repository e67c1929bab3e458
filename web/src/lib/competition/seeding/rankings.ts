// Ranking sources: which rankings an event seeds by, how their standings are
// matched to the entered fencers, and the batches that write the ranks.
import type { Json, LogState } from '../../log/entry';
import type { Translator } from '../../i18n/translator';
import { nation_name } from '../../nations/nations';
import { NOTHING } from '../../log/readers';
import { RANK_FIELDS, read_kind, type RankField } from '../event/kinds';
import { fencer_writes, type EnteredFencer, type FencerValue } from '../entries/entries';
import { rankings_key } from './keys';

export const RANKING_SOURCES = [
  'elo',
  'fie',
  'GBR',
  'USA',
  'BEL',
  'BUL',
  'DEN',
  'FRA',
  'GER',
  'HUN',
  'IRL',
  'ITA',
  'JPN',
  'NED',
  'NOR',
  'POR',
  'ESP',
  'SWE',
] as const;
export type RankingSource = (typeof RANKING_SOURCES)[number];
const KNOWN: ReadonlySet<string> = new Set(RANKING_SOURCES);
export const is_ranking_source = (s: string): s is RankingSource => KNOWN.has(s);
export const MAX_RANKINGS = RANK_FIELDS.length;

/** The rankings panel's texts. */
export const RANKING_TEXTS = {
  failed: 'ranking_failed',
  reading: 'ranking_reading',
  none: 'ranking_none',
  explained: 'rankings_explained',
  add: 'rankings_add',
  remove: 'rankings_remove',
  refresh: 'rankings_refresh',
  overwrite: 'rankings_overwrite',
} as const;

/** The event's ranking sources: the stored list, else the competition's country; known sources only, each once, one per rank field. */
export function event_rankings(log: LogState, eventId: string, country: string | null | undefined): RankingSource[] {
  const stored = read_kind(log, 'rankings', eventId);
  const list = stored !== NOTHING ? stored : [(country ?? '').trim().toUpperCase()];
  return [...new Set(list.filter(is_ranking_source))].slice(0, MAX_RANKINGS);
}

export const rankings_writes = (eventId: string, list: readonly RankingSource[]): [string, Json][] => [[rankings_key(eventId), [...list]]];

export function source_name(tr: Translator, source: string): string {
  if (source === 'elo') return tr.t('ranking_source_elo');
  if (source === 'fie') return tr.t('ranking_source_fie');
  return nation_name(source, tr.locale);
}

// Editing the list (all disabled once a stage is drawn).

/** Slot i takes the source; when another slot holds it, the two swap. */
export function choose_source(list: readonly RankingSource[], i: number, source: RankingSource): RankingSource[] {
  const out = [...list];
  const j = out.indexOf(source);
  if (j >= 0) out[j] = out[i];
  out[i] = source;
  return out;
}

export function move_source(list: readonly RankingSource[], i: number, delta: -1 | 1): RankingSource[] {
  const j = i + delta;
  if (i < 0 || j < 0 || i >= list.length || j >= list.length) return [...list];
  const out = [...list];
  [out[i], out[j]] = [out[j], out[i]];
  return out;
}

/** Appends the first source not in the list yet; a full list stays as it is. */
export function add_source(list: readonly RankingSource[]): RankingSource[] {
  if (list.length >= MAX_RANKINGS) return [...list];
  return [...list, RANKING_SOURCES.find((s) => !list.includes(s)) ?? 'elo'];
}

export const remove_source = (list: readonly RankingSource[], i: number): RankingSource[] => list.filter((_, k) => k !== i);

// The service's answer.

export interface Standing {
  name: string;
  club: string;
  rank: number;
}
export interface Ranking {
  name: string;
  standings: Standing[];
}

export function ranking_path(source: RankingSource, event: { weapon: string; gender: string; category: string }): string {
  const q = new URLSearchParams({ weapon: event.weapon, gender: event.gender, category: event.category });
  return `/lookup/ranking/${encodeURIComponent(source)}?${q}`;
}

/** {ranking: null} is no ranking for the event; an answer of another shape is a failure (NOTHING). */
export function read_ranking_answer(answer: unknown): Ranking | null | typeof NOTHING {
  if (typeof answer !== 'object' || answer === null || !('ranking' in answer)) return NOTHING;
  const r = (answer as { ranking: unknown }).ranking;
  if (r === null) return null;
  if (typeof r !== 'object' || !Array.isArray((r as Ranking).standings)) return NOTHING;
  const standings = (r as Ranking).standings.flatMap((s): Standing[] =>
    typeof s === 'object' && s !== null && typeof s.name === 'string' && typeof s.rank === 'number' && Number.isFinite(s.rank)
      ? [{ name: s.name, club: typeof s.club === 'string' ? s.club : '', rank: s.rank }]
      : [],
  );
  return { name: typeof (r as Ranking).name === 'string' ? (r as Ranking).name : '', standings };
}

// Matching.

/** Accents, case and word order do not count: "Ó Súilleabháin, Aoife" and "aoife o suilleabhain" are one key. */
export function name_key(text: string): string {
  return text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter(Boolean)
    .sort()
    .join(' ');
}

export type RankMatch = { kind: 'match'; rank: number } | { kind: 'ambiguous' } | { kind: 'missing' };

/** Standings by name key, built once per ranking. */
export class StandingIndex {
  readonly #byName = new Map<string, Standing[]>();
  constructor(standings: readonly Standing[]) {
    for (const s of standings) {
      const key = name_key(s.name);
      const list = this.#byName.get(key);
      if (list) list.push(s);
      else this.#byName.set(key, [s]);
    }
  }

  match(f: { given: string; family: string; club: string }): RankMatch {
    const named = this.#byName.get(name_key(`${f.given} ${f.family}`)) ?? [];
    if (named.length === 0) return { kind: 'missing' };
    if (named.length === 1) return { kind: 'match', rank: named[0].rank };
    const club = name_key(f.club);
    const same = named.filter((s) => name_key(s.club) === club);
    return same.length === 1 ? { kind: 'match', rank: same[0].rank } : { kind: 'ambiguous' };
  }
}

export interface RankingOutcome {
  found: number;
  total: number;
  missing: string[];
  ambiguous: string[];
  /** Ranks that replaced a different rank the list held. */
  replaced: number;
}

const field_of = (slot: number): RankField => RANK_FIELDS[slot];
const has_rank = (v: number | null | undefined) => typeof v === 'number' && v !== 0;

function set_rank(value: FencerValue, field: RankField, rank: number | null): FencerValue {
  const out = { ...value };
  if (field === 'rank') out.rank = rank;
  else if (rank === null) delete out[field];
  else out[field] = rank;
  return out;
}

const plain = (f: EnteredFencer): FencerValue => {
  const { id: _id, name: _name, present: _present, ...value } = f;
  return value;
};

function outcome(fencers: readonly EnteredFencer[], index: StandingIndex): RankingOutcome {
  const out: RankingOutcome = { found: 0, total: fencers.length, missing: [], ambiguous: [], replaced: 0 };
  for (const f of fencers) {
    const m = index.match(f);
    if (m.kind === 'match') out.found++;
    else (m.kind === 'missing' ? out.missing : out.ambiguous).push(f.name);
  }
  return out;
}

/** Which fencers each slot has already filled, and from which source; the page keeps it while open. */
export type FillMemory = Map<number, { source: RankingSource; ids: Set<string> }>;

/**
 * Automatic filling: for each slot, fencers whose field is empty and who are
 * new to the slot (or whose slot's source changed) take the matched rank.
 * One batch; only changed values are written. Pages run it only while no
 * round of pools is drawn.
 */
export function auto_fill_writes(
  eventId: string,
  fencers: readonly EnteredFencer[],
  sources: readonly RankingSource[],
  rankings: readonly (Ranking | null | undefined)[],
  memory: FillMemory,
): { writes: [string, Json][]; memory: FillMemory; outcomes: (RankingOutcome | null)[] } {
  const next: FillMemory = new Map();
  const values = new Map<string, FencerValue>();
  const outcomes = sources.map((source, slot): RankingOutcome | null => {
    const ranking = rankings[slot];
    if (!ranking) return null;
    const index = new StandingIndex(ranking.standings);
    const before = memory.get(slot);
    const seen = before?.source === source ? before.ids : new Set<string>();
    const field = field_of(slot);
    for (const f of fencers) {
      if (seen.has(f.id) || has_rank(f[field])) continue;
      const m = index.match(f);
      if (m.kind !== 'match') continue;
      values.set(f.id, set_rank(values.get(f.id) ?? plain(f), field, m.rank));
    }
    next.set(slot, { source, ids: new Set(fencers.map((f) => f.id)) });
    return outcome(fencers, index);
  });
  const writes = [...values].flatMap(([id, value]) => fencer_writes(eventId, id, value));
  return { writes, memory: next, outcomes };
}

/** "Refresh ranks" for one slot: empty fields only, or every fencer when overwriting (the missing then lose theirs). */
export function refresh_writes(
  eventId: string,
  fencers: readonly EnteredFencer[],
  slot: number,
  ranking: Ranking,
  overwrite: boolean,
): { writes: [string, Json][]; outcome: RankingOutcome } {
  const index = new StandingIndex(ranking.standings);
  const field = field_of(slot);
  const result = outcome(fencers, index);
  const writes: [string, Json][] = [];
  for (const f of fencers) {
    const old = f[field];
    if (!overwrite && has_rank(old)) continue;
    const m = index.match(f);
    let rank: number | null;
    if (m.kind === 'match') rank = m.rank;
    else if (m.kind === 'missing' && overwrite) rank = null;
    else continue;
    if ((old ?? null) === rank || (!has_rank(old) && rank === null)) continue;
    if (has_rank(old) && rank !== null) result.replaced++;
    writes.push(...fencer_writes(eventId, f.id, set_rank(plain(f), field, rank)));
  }
  return { writes, outcome: result };
}

const MAX_LISTED = 8;

/** The status line of a source: the ranking's name (or "Ready") and what matching found. */
export function ranking_status(tr: Translator, ranking: Ranking | null, result: RankingOutcome | null): { title: string; text: string } {
  const title = ranking?.name || tr.t('ranking_ready');
  if (result === null) return { title, text: '' };
  let text = tr.t('ranking_found', { value1: result.found, value2: result.total });
  if (result.missing.length > 0) {
    const names = result.missing.slice(0, MAX_LISTED).join(', ') + (result.missing.length > MAX_LISTED ? ' …' : '');
    text += tr.t('ranking_not_on_it', { value1: names });
  }
  if (result.ambiguous.length > 0) text += tr.t('ranking_ambiguous', { value1: result.ambiguous.join(', ') });
  if (result.replaced > 0) text += tr.t('ranking_replaced', { value1: result.replaced });
  return { title, text };
}

/** The status as one line, the language's own full stop after the title. */
export function ranking_status_line(tr: Translator, ranking: Ranking | null, result: RankingOutcome | null): string {
  const { title, text } = ranking_status(tr, ranking, result);
  return text === '' ? tr.t('ranking_status_title', { value1: title }) : tr.t('ranking_status_line', { value1: title, value2: text.trim() });
}

/** The bar over the first pools stage before its draw. */
export function seeding_bar(tr: Translator, sources: readonly RankingSource[], here: readonly EnteredFencer[]): string {
  if (sources.length === 0) return tr.t('seeding_bar_none');
  const ranked = here.filter((f) => RANK_FIELDS.some((field) => has_rank(f[field]))).length;
  const names = sources.map((s) => source_name(tr, s)).join(tr.t('seeding_bar_then'));
  return tr.t('seeding_bar', { value1: names, value2: ranked, value3: here.length });
}
