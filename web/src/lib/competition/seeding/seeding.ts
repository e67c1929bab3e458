// Seeding the first stage: the comparisons by ranks, rating and age, the
// protected band of top-ranked fencers, the seeded order (ties by lot) and the
// seed numbers the entries list shows.
import type { Json, LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { FURTHER_RANKS, read_kind, type SeedingOrder } from '../event/kinds';
import type { Stage } from '../event/stages';
import type { FencerValue } from '../entries/entries';
import { compare_ratings, normalize_rating } from './ratings';
import { seeding_key } from './keys';

export interface Seeding {
  order: SeedingOrder;
  /** The size of the protected band; 0 for none. */
  protect: number;
}
export const DEFAULT_SEEDING: Seeding = { order: 'rank-first', protect: 0 };
export const PROTECT_CHOICES = [0, 4, 8, 16, 32] as const;
/** The catalogue keys of the seeding orders, and of the band choice "None". */
export const SEEDING_ORDER_KEYS: Record<SeedingOrder, string> = {
  'rank-first': 'seeding_order_rank_first',
  'rating-first': 'seeding_order_rating_first',
  'rating-only': 'seeding_order_rating_only',
  'rank-age': 'seeding_order_rank_age',
  'rating-age': 'seeding_order_rating_age',
};
export const PROTECT_NONE_KEY = 'seeding_protect_none';

export type Seedable = Pick<FencerValue, 'rank' | 'second' | 'third' | 'fourth' | 'fifth' | 'rating' | 'dob'> & { id: string };

export function event_seeding(log: LogState, eventId: string): Seeding {
  const v = read_kind(log, 'seeding', eventId);
  if (v === NOTHING) return { ...DEFAULT_SEEDING };
  return { order: v.order ?? DEFAULT_SEEDING.order, protect: v.protect ?? 0 };
}

/** Only the fields that differ from the default; null when both are the default. */
export function seeding_writes(eventId: string, seeding: Seeding): [string, Json][] {
  const value: Record<string, Json> = {};
  if (seeding.order !== DEFAULT_SEEDING.order) value.order = seeding.order;
  if (seeding.protect > 0) value.protect = seeding.protect;
  return [[seeding_key(eventId), Object.keys(value).length > 0 ? value : null]];
}

const RANKS = ['rank', ...FURTHER_RANKS] as const;
const rank_of = (f: Seedable, field: (typeof RANKS)[number]) => {
  const r = f[field];
  return typeof r === 'number' && r !== 0 ? r : Infinity;
};

export const is_ranked = (f: Seedable): boolean => RANKS.some((field) => rank_of(f, field) !== Infinity);
export const is_rated = (f: Seedable): boolean => {
  const code = normalize_rating(f.rating ?? '');
  return code !== '' && code !== 'U';
};

/** The first rank field where the two differ decides, lower first; a missing or 0 rank is the lowest. */
export function compare_ranks(a: Seedable, b: Seedable): number {
  for (const field of RANKS) {
    const x = rank_of(a, field);
    const y = rank_of(b, field);
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

const valid = (y: number, m: number, d: number) => (m >= 1 && m <= 12 && d >= 1 && d <= 31 ? y * 10000 + m * 100 + d : null);

/** A date of birth as YYYYMMDD: year-month-day or day-month-year, with "-", "/" or "."; else a year alone as YYYY0000; else null. */
export function birth_number(text: string | undefined): number | null {
  const t = (text ?? '').trim();
  let m = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(t);
  if (m) {
    const n = valid(+m[1], +m[2], +m[3]);
    if (n !== null) return n;
  }
  m = /^(\d{1,2})[-/.](\d{1,2})[-/.](\d{4})$/.exec(t);
  if (m) {
    const n = valid(+m[3], +m[2], +m[1]);
    if (n !== null) return n;
  }
  m = /(?<!\d)((?:19|20)\d{2})(?!\d)/.exec(t);
  return m ? Number(m[1]) * 10000 : null;
}

/** Earlier birth first; an unknown date after every known one. */
export function compare_age(a: Seedable, b: Seedable): number {
  const x = birth_number(a.dob);
  const y = birth_number(b.dob);
  if (x === null || y === null) return x === y ? 0 : x === null ? 1 : -1;
  return x - y;
}

const by_rating = (a: Seedable, b: Seedable) => compare_ratings(a.rating, b.rating);

export function compare_for_seeding(a: Seedable, b: Seedable, seeding: Pick<Seeding, 'order'>): number {
  switch (seeding.order) {
    case 'rating-first':
      return by_rating(a, b) || compare_ranks(a, b);
    case 'rating-only':
      return by_rating(a, b);
    case 'rank-age':
      return compare_ranks(a, b) || by_rating(a, b) || compare_age(a, b);
    case 'rating-age':
      return by_rating(a, b) || compare_age(a, b) || compare_ranks(a, b);
    default:
      return compare_ranks(a, b) || by_rating(a, b);
  }
}

export function has_seeding_key(f: Seedable, seeding: Seeding): boolean {
  if (seeding.order === 'rating-only') return is_rated(f) || (seeding.protect > 0 && is_ranked(f));
  if (seeding.order === 'rank-age' || seeding.order === 'rating-age') return is_ranked(f) || is_rated(f) || birth_number(f.dob) !== null;
  return is_ranked(f) || is_rated(f);
}

/** The top `protect` ranked fencers, widened to everybody ranked level with the last of them; null without a band. */
export function protected_band<F extends Seedable>(fencers: readonly F[], protect: number | undefined): { band: F[]; rest: F[] } | null {
  if (!protect || protect <= 0) return null;
  const ranked = fencers.filter(is_ranked).sort(compare_ranks);
  if (ranked.length === 0) return null;
  const edge = ranked[Math.min(protect, ranked.length) - 1];
  let size = Math.min(protect, ranked.length);
  while (size < ranked.length && compare_ranks(ranked[size], edge) === 0) size++;
  const band = ranked.slice(0, size);
  const inBand = new Set(band);
  return { band, rest: fencers.filter((f) => !inBand.has(f)) };
}

function source_first<F extends Seedable>(fencers: readonly F[], source: readonly string[]): { first: string[]; rest: F[] } {
  const here = new Set(fencers.map((f) => f.id));
  const first: string[] = [];
  const taken = new Set<string>();
  for (const id of source) {
    if (here.has(id) && !taken.has(id)) {
      taken.add(id);
      first.push(id);
    }
  }
  return { first, rest: fencers.filter((f) => !taken.has(f.id)) };
}

/**
 * The seeded order of the first stage: a derived event's source order, then
 * the protected band by ranks, then everybody by the seeding order. Each
 * fencer draws one lot per call, before sorting; ties go to the lower lot.
 */
export function seeded_order(fencers: readonly Seedable[], lot: () => number, source: readonly string[], seeding: Seeding): string[] {
  const lots = new Map(fencers.map((f) => [f.id, lot()]));
  const by_lot = (a: Seedable, b: Seedable) => lots.get(a.id)! - lots.get(b.id)!;
  const { first, rest } = source_first(fencers, source);
  const band = protected_band(rest, seeding.protect);
  const banded = (band?.band ?? []).slice().sort((a, b) => compare_ranks(a, b) || by_lot(a, b));
  const others = (band?.rest ?? rest).slice().sort((a, b) => compare_for_seeding(a, b, seeding) || by_lot(a, b));
  return [...first, ...banded.map((f) => f.id), ...others.map((f) => f.id)];
}

/** Seed numbers: equal fencers share a number and the next number skips (1, 2, 2, 4). Fencers without a seeding key get none. */
export function seed_numbers(fencers: readonly Seedable[], source: readonly string[], seeding: Seeding): Map<string, number> {
  const out = new Map<string, number>();
  const { first, rest } = source_first(fencers, source);
  let next = 1;
  for (const id of first) out.set(id, next++);
  const number = (list: Seedable[], compare: (a: Seedable, b: Seedable) => number) => {
    list.sort(compare);
    let place = next;
    list.forEach((f, i) => {
      if (i === 0 || compare(list[i - 1], f) !== 0) place = next + i;
      out.set(f.id, place);
    });
    next += list.length;
  };
  const band = protected_band(rest, seeding.protect);
  if (band) number(band.band.slice(), compare_ranks);
  number(
    (band?.rest ?? rest).filter((f) => has_seeding_key(f, seeding)),
    (a, b) => compare_for_seeding(a, b, seeding),
  );
  return out;
}

/** The seeds the entries list shows: the first stage's once it is drawn, else the seed numbers. */
export function seed_column(first: Stage | undefined, before_draw: Map<string, number>): Map<string, number> {
  let list: readonly string[] | null = null;
  if (first?.kind === 'pools' && first.drawn) list = [...first.drawn.exempt, ...first.drawn.order, ...first.drawn.late];
  else if (first?.kind === 'de' && first.table) list = [...first.table.exempt, ...first.table.seeds.map((s) => s.id).filter((id) => id !== '')];
  if (list === null) return before_draw;
  const out = new Map<string, number>();
  for (const id of list) if (!out.has(id)) out.set(id, out.size + 1);
  return out;
}
