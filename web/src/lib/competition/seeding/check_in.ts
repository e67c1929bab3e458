// Check-in: who is here, the rows of the check-in list, and the batches its
// buttons write. A fencer in a drawn stage stays ticked.
import type { Json } from '../../log/entry';
import type { Translator } from '../../i18n/translator';
import { FURTHER_RANKS } from '../event/kinds';
import type { EnteredFencer } from '../entries/entries';
import { fencer_writes } from '../entries/entries';
import { present_key } from '../entries/keys';
import { compare_for_seeding, type Seeding } from './seeding';

/** From this many fencers on the list offers a search box. */
export const SEARCH_FROM = 10;

/** The check-in list's texts. */
export const CHECK_IN_TEXTS = {
  title: 'check_in_title',
  isHere: 'check_in_is_here',
  hidden: 'check_in_hidden',
  inDraw: 'check_in_in_draw',
  drawLock: 'check_in_draw_lock',
  find: 'check_in_find',
  findHint: 'check_in_find_hint',
  byName: 'check_in_sort_name',
  bySeeding: 'check_in_sort_seeding',
  everyone: 'check_in_everyone',
  nobody: 'check_in_nobody',
  hideAll: 'check_in_hide_all',
  publishAll: 'check_in_publish_all',
} as const;

export interface CheckInRow {
  id: string;
  family: string;
  given: string;
  /** Club and nation joined by " · ". */
  clubNation: string;
  here: boolean;
  /** In a drawn stage: stays ticked. */
  inDraw: boolean;
  hidden: boolean;
  seed: number | null;
  /** The ranking cell; null when no fencer has a rank or rating. */
  ranking: string | null;
}

const further_rank = (f: EnteredFencer) => FURTHER_RANKS.map((field) => f[field]).find((r) => typeof r === 'number' && r !== 0);

function ranking_cell(f: EnteredFencer): string {
  if (f.rank !== null && f.rank !== 0) return String(f.rank);
  const further = further_rank(f);
  if (further !== undefined) return `(${further})`;
  return f.rating || '—';
}

export function check_in_rows(fencers: readonly EnteredFencer[], inDraw: ReadonlySet<string>, seeds: ReadonlyMap<string, number>): CheckInRow[] {
  const withRanking = fencers.some((f) => (f.rank !== null && f.rank !== 0) || !!f.rating || further_rank(f) !== undefined);
  return fencers.map((f) => ({
    id: f.id,
    family: f.family,
    given: f.given,
    clubNation: [f.club, f.nation].filter((s) => s !== '').join(' · '),
    here: f.present || inDraw.has(f.id),
    inDraw: inDraw.has(f.id),
    hidden: f.hidden === true,
    seed: seeds.get(f.id) ?? null,
    ranking: withRanking ? ranking_cell(f) : null,
  }));
}

export function check_in_counts(fencers: readonly EnteredFencer[], inDraw: ReadonlySet<string>): { here: number; entered: number } {
  return { here: fencers.filter((f) => f.present || inDraw.has(f.id)).length, entered: fencers.length };
}

export const check_in_count_text = (tr: Translator, counts: { here: number; entered: number }): string =>
  tr.t('check_in_count', { value1: counts.here, value2: counts.entered });

/** The fencers whose name, club, division, licence or rating holds the text, ignoring case. */
export function filter_fencers(fencers: readonly EnteredFencer[], text: string): EnteredFencer[] {
  const q = text.trim().toLowerCase();
  if (q === '') return [...fencers];
  return fencers.filter((f) =>
    [f.name, `${f.given} ${f.family}`, f.club, f.division ?? '', f.licence, f.rating ?? ''].some((s) => s.toLowerCase().includes(q)),
  );
}

/** By name (the entered order) or by seed, fencers without a seed last and ties by the seeding order. */
export function sort_fencers(fencers: readonly EnteredFencer[], by: 'name' | 'seeding', seeds: ReadonlyMap<string, number>, seeding: Seeding): EnteredFencer[] {
  if (by === 'name') return [...fencers];
  const seed = (f: EnteredFencer) => seeds.get(f.id) ?? Infinity;
  return [...fencers].sort((a, b) => seed(a) - seed(b) || (seed(a) === Infinity ? 0 : compare_for_seeding(a, b, seeding)));
}

/** Ticking one fencer; unticking a fencer in the draw writes nothing. */
export function tick_writes(eventId: string, fencer: EnteredFencer, here: boolean, inDraw: ReadonlySet<string>): [string, Json][] {
  if (!here && inDraw.has(fencer.id)) return [];
  return fencer.present === here ? [] : [[present_key(eventId, fencer.id), here]];
}

/** "Everyone is here" and "Nobody is here yet": every fencer not in a draw whose state differs, in one batch. */
export function everyone_writes(eventId: string, fencers: readonly EnteredFencer[], here: boolean, inDraw: ReadonlySet<string>): [string, Json][] {
  return fencers.filter((f) => !inDraw.has(f.id) && f.present !== here).map((f) => [present_key(eventId, f.id), here]);
}

/** Every fencer whose hidden flag differs, rewritten with it set or cleared. */
export function hidden_writes(eventId: string, fencers: readonly EnteredFencer[], hidden: boolean): [string, Json][] {
  return fencers
    .filter((f) => (f.hidden === true) !== hidden)
    .flatMap((f) => {
      const { id, name: _name, present: _present, hidden: _hidden, ...value } = f;
      return fencer_writes(eventId, id, hidden ? { ...value, hidden: true } : value);
    });
}
