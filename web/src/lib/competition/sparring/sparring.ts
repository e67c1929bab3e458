// Open sparring: bouts between any two entered fencers, recorded as they are
// fenced, and the running standings over all of them. The standings are the
// event's result, never final.
import type { Translator } from '../../i18n/translator';
import { compare_ids, type Json, type LogState } from '../../log/entry';
import { random_hex } from '../../log/ids';
import { count, NOTHING, pair_of, record, set_reader, side, text, type Reader } from '../../log/readers';
import { sparring_bout_name, type NamedBout, type RoundText } from '../cards/bout_names';
import { entered_fencers, type EnteredFencer } from '../entries/entries';
import type { EventResult } from '../results/results';
import type { PlaceRow, UnplacedRow } from '../tableau/tableau';
import { sparring_key, sparring_prefix } from './keys';

/** A sparring bout as stored. */
export interface SparringValue {
  a: string;
  b: string;
  /** a's hits first. */
  hits: [number, number];
  /** 0: a won; 1: b won. */
  winner: 0 | 1;
  /** ISO time of recording. */
  at: string;
  target?: number;
  /** The session's own text. */
  round?: string;
  piste?: string;
  referee?: string;
}

export const sparring_value: Reader<SparringValue> = record(
  { a: text, b: text, hits: pair_of(count), winner: side, at: text },
  { target: count, round: text, piste: text, referee: text },
);
set_reader('sparring', sparring_value as Reader<unknown>);

export interface SparringBout extends SparringValue {
  id: string;
  key: string;
  fencerA: EnteredFencer;
  fencerB: EnteredFencer;
  /** The round text (English, as cards store it) and its label. */
  round_name: RoundText;
}

/** The session text, else "N-touch sparring" for a target above 0, else "Sparring". */
export function round_name(v: Pick<SparringValue, 'round' | 'target'>): RoundText {
  if (v.round !== undefined && v.round.trim() !== '') return { name: v.round.trim(), label: v.round.trim() };
  if (v.target !== undefined && v.target > 0)
    return { name: `${v.target}-touch sparring`, label: { key: 'sparring_round_target', params: { value1: v.target } } };
  return { name: 'Sparring', label: { key: 'sparring_round' } };
}

/** Every readable bout between two different fencers still entered, newest first (by time, then id). */
export function sparring_bouts(log: LogState, eventId: string, entered: readonly EnteredFencer[] = entered_fencers(log, eventId)): SparringBout[] {
  const byId = new Map(entered.map((f) => [f.id, f]));
  const prefix = sparring_prefix(eventId);
  const out: SparringBout[] = [];
  for (const [key, heads] of log) {
    if (!key.startsWith(prefix) || heads.length === 0) continue;
    const id = key.slice(prefix.length);
    const value = heads[0].value;
    const v = value === null || id === '' || id.includes('/') ? NOTHING : sparring_value(value);
    if (v === NOTHING || v.a === v.b) continue;
    const fencerA = byId.get(v.a);
    const fencerB = byId.get(v.b);
    if (fencerA === undefined || fencerB === undefined) continue;
    out.push({ ...v, id, key, fencerA, fencerB, round_name: round_name(v) });
  }
  return out.sort((x, y) => (x.at < y.at ? 1 : x.at > y.at ? -1 : -compare_ids(x.id, y.id)));
}

/** The bouts as cards name them: round text, " #" and the number counted from the oldest. */
export function sparring_named_bouts(bouts: readonly SparringBout[]): (NamedBout & { bout: SparringBout })[] {
  const n = bouts.length;
  return bouts.map((b, i) => ({ ...sparring_bout_name(b.round_name, n - i), fencers: [b.a, b.b], annulled: false, bout: b }));
}

export interface SparringRow {
  id: string;
  fencer: EnteredFencer;
  /** 1 for the first; rows level on ratio, indicator, hits scored and victories share a place. */
  place: number;
  bouts: number;
  victories: number;
  losses: number;
  /** Victories per bout. */
  ratio: number;
  scored: number;
  received: number;
  indicator: number;
}

export interface SparringStandings {
  rows: SparringRow[];
  /** Entered fencers without a bout. */
  unplaced: EnteredFencer[];
}

const names = new Intl.Collator('en', { sensitivity: 'base' });

/** Ratio (compared by cross-multiplying), indicator, hits scored, victories, all descending, then name. */
export function sparring_standings(log: LogState, eventId: string, entered: readonly EnteredFencer[] = entered_fencers(log, eventId)): SparringStandings {
  const tally = new Map<string, Omit<SparringRow, 'place' | 'ratio'>>();
  const row = (f: EnteredFencer) => {
    let r = tally.get(f.id);
    if (r === undefined) tally.set(f.id, (r = { id: f.id, fencer: f, bouts: 0, victories: 0, losses: 0, scored: 0, received: 0, indicator: 0 }));
    return r;
  };
  for (const b of sparring_bouts(log, eventId, entered)) {
    const sides = [row(b.fencerA), row(b.fencerB)];
    sides.forEach((r, i) => {
      r.bouts++;
      if (b.winner === i) r.victories++;
      else r.losses++;
      r.scored += b.hits[i];
      r.received += b.hits[1 - i];
      r.indicator = r.scored - r.received;
    });
  }
  const level = (x: Omit<SparringRow, 'place' | 'ratio'>, y: Omit<SparringRow, 'place' | 'ratio'>) =>
    y.victories * x.bouts - x.victories * y.bouts || y.indicator - x.indicator || y.scored - x.scored || y.victories - x.victories;
  const sorted = [...tally.values()].sort((x, y) => level(x, y) || names.compare(x.fencer.name, y.fencer.name) || compare_ids(x.id, y.id));
  const rows: SparringRow[] = [];
  sorted.forEach((r, i) => {
    const place = i > 0 && level(sorted[i - 1], r) === 0 ? rows[i - 1].place : i + 1;
    rows.push({ ...r, place, ratio: r.victories / r.bouts });
  });
  return { rows, unplaced: entered.filter((f) => !tally.has(f.id)) };
}

/** The event's result for an open sparring event: the standings' places (no notes), the fencers without bouts unplaced; never final. */
export function sparring_result(log: LogState, eventId: string, entered?: readonly EnteredFencer[]): EventResult {
  const s = sparring_standings(log, eventId, entered);
  const places: PlaceRow[] = s.rows.map((r) => ({ id: r.id, place: r.place, fencer: r.fencer, note: '' }));
  const unplaced: UnplacedRow[] = s.unplaced.map((f) => ({ id: f.id, fencer: f, note: '' }));
  return { final: false, places, unplaced };
}

/** "V/M" with two decimals. */
export const ratio_text = (r: SparringRow): string => r.ratio.toFixed(2);
/** "Ind", with a plus sign when positive. */
export const indicator_text = (r: SparringRow): string => (r.indicator > 0 ? `+${r.indicator}` : String(r.indicator));

/** The fencers to choose from: those here when at least two are, else everyone entered; by name. */
export function sparring_fencer_choices(entered: readonly EnteredFencer[]): EnteredFencer[] {
  const here = entered.filter((f) => f.present);
  return [...(here.length >= 2 ? here : entered)].sort((x, y) => names.compare(x.name, y.name) || compare_ids(x.id, y.id));
}

/** The "Open sparring bouts" form. */
export interface SparringForm {
  a: string;
  b: string;
  /** As typed. */
  hitsA: string;
  hitsB: string;
  /** Who won a level bout; A unless chosen. */
  tieWinner: 0 | 1;
  /** 5, 15, or "other" with `otherTarget` typed. */
  target: 5 | 15 | 'other';
  otherTarget: string;
  round: string;
}

export const SPARRING_FORM: SparringForm = { a: '', b: '', hitsA: '', hitsB: '', tieWinner: 0, target: 5, otherTarget: '10', round: '' };

/** "Swap": the fencers, their hits and the tie-break choice change sides. */
export const swap_sparring_form = (f: SparringForm): SparringForm => ({
  ...f,
  a: f.b,
  b: f.a,
  hitsA: f.hitsB,
  hitsB: f.hitsA,
  tieWinner: f.tieWinner === 0 ? 1 : 0,
});

const whole = (t: string): number | null => (/^\s*\d+\s*$/.test(t) ? Number(t.trim()) : null);

/** "Record bout": a new bout with the current time; a refused form fails with the text to show and writes nothing. */
export function record_sparring_bout(
  tr: Translator,
  log: LogState,
  eventId: string,
  form: SparringForm,
  now: number,
  new_id: () => string = () => random_hex(8),
): [string, Json][] {
  const choices = sparring_fencer_choices(entered_fencers(log, eventId));
  if (choices.length < 2) throw new Error(tr.t('sparring_need_two'));
  const ids = new Set(choices.map((f) => f.id));
  if (!ids.has(form.a) || !ids.has(form.b)) throw new Error(tr.t('sparring_pick_fencers'));
  if (form.a === form.b) throw new Error(tr.t('sparring_pick_two'));
  const a = whole(form.hitsA);
  const b = whole(form.hitsB);
  if (a === null || b === null) throw new Error(tr.t('score_whole'));
  const target = form.target === 'other' ? whole(form.otherTarget) : form.target;
  if (target === null || target <= 0) throw new Error(tr.t('sparring_bad_target'));
  const value: SparringValue = {
    a: form.a,
    b: form.b,
    hits: [a, b],
    winner: a === b ? form.tieWinner : a > b ? 0 : 1,
    at: new Date(now).toISOString(),
    target,
  };
  const round = form.round.trim();
  if (round !== '') value.round = round;
  return [[sparring_key(eventId, new_id()), value as unknown as Json]];
}

/** "Remove". */
export const remove_sparring_bout = (eventId: string, boutId: string): [string, Json][] => [[sparring_key(eventId, boutId), null]];
