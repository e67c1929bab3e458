// The three CSV results files, all through one writer: comma-separated, CR LF
// after every line (the last too), a field quoted when it holds a quote, a
// comma or a line break.
import { competition_year, rating_classification } from '../results/usa_ratings';
import { normalize_rating } from '../seeding/ratings';
import type { ResultNote } from '../tableau/tableau';
import type { ExportEvent } from './export_event';

export type CsvField = string | number | null | undefined;

// Spreadsheets run a field starting with one of these as a formula; names
// come from imported files and online entries, so a text field never may.
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\n\r]/;

/** A field as written: numbers as they are, text guarded against formulas and quoted when needed. */
export function csv_field(value: CsvField): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return String(value);
  const text = FORMULA_START.test(value) ? `'${value}` : value;
  // A lone CR splits rows in many readers, so it is quoted as LF is.
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

export function csv_text(rows: readonly (readonly CsvField[])[]): string {
  return rows.map((row) => `${row.map(csv_field).join(',')}\r\n`).join('');
}

/** The notes of result rows as the files write them. */
export const NOTE_TEXTS: Record<ResultNote, string> = {
  '': '',
  withdrew: 'Withdrew',
  excluded: 'Excluded',
  did_not_start: 'Did not start',
  did_not_finish: 'Did not finish',
};

const no_result = (): never => {
  throw new Error('No result to export');
};

/** Place, names, club, nation, licence and note; the unplaced follow without a place. */
export function results_csv(ev: ExportEvent): string {
  const result = ev.result ?? no_result();
  return csv_text([
    ['Place', 'Family name', 'Given name', 'Club', 'Nation', 'Licence', 'Note'],
    ...result.places.map((r) => [r.place, r.fencer.family, r.fencer.given, r.fencer.club, r.fencer.nation, r.fencer.licence, NOTE_TEXTS[r.note]]),
    ...result.unplaced.map((r) => ['', r.fencer.family, r.fencer.given, r.fencer.club, r.fencer.nation, r.fencer.licence, NOTE_TEXTS[r.note]]),
  ]);
}

/** British Fencing's import: placed rows only. */
export function sport80_csv(ev: ExportEvent): string {
  const result = ev.result ?? no_result();
  return csv_text([
    ['Rank', 'BFA', 'First Name', 'Last Name', 'DOB'],
    ...result.places.map((r) => [r.place, r.fencer.licence, r.fencer.given, r.fencer.family, r.fencer.dob ?? '']),
  ]);
}

/** USA Fencing's import: placed rows with each fencer's rating, the rating earned and the event's group. */
export function usa_fencing_csv(ev: ExportEvent): string {
  const result = ev.result ?? no_result();
  const classification = rating_classification(
    result.places.map((r) => ({ id: r.id, place: r.place, rating: r.fencer.rating })),
    competition_year(ev.competition.startDate),
    ev.event.category,
    result.places.length + result.unplaced.length,
  );
  return csv_text([
    ['Place', 'Last Name', 'First Name', 'Club', 'USFA ID', 'Pre-Event Rating', 'Earned Rating (Unofficial)', 'Event Rating'],
    ...result.places.map((r) => [
      r.place,
      r.fencer.family,
      r.fencer.given,
      r.fencer.club,
      r.fencer.licence,
      normalize_rating(r.fencer.rating ?? '') || 'U',
      classification.earned[r.id] ?? '',
      classification.actual,
    ]),
  ]);
}
