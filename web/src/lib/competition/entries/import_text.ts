// Reading an entry list: FIE XML, FFF exports, CSV and tab-separated text or a
// pasted list. The text is inspected first (format, rows, guessed column
// roles) so the organiser can correct the roles before rows become entries.
import { normalize_rating } from '../seeding/ratings';
import type { FencerValue } from './entries';
import { read_fie_xml, type FieFile } from './fie_xml';
import { split_name } from './names';

export type ImportEntry = Omit<FencerValue, 'hidden'>;
export type ImportField = keyof ImportEntry;
export type ImportFormat = 'empty' | 'fie' | 'fff' | 'tsv' | 'csv';

export const ROLES = [
  'ignore',
  'name',
  'family',
  'given',
  'club',
  'division',
  'homeNation',
  'nation',
  'licence',
  'rating',
  'dob',
  'gender',
  'rank',
  'second',
  'third',
  'fourth',
  'fifth',
] as const;
export type Role = (typeof ROLES)[number];
/** The roles the preview offers for a column. */
export const ROLE_CHOICES: readonly Role[] = [
  'ignore',
  'name',
  'family',
  'given',
  'club',
  'division',
  'nation',
  'licence',
  'rating',
  'dob',
  'gender',
  'rank',
  'second',
];
export const NAME_ROLES: ReadonlySet<Role> = new Set(['name', 'family', 'given']);
const RANKING_ROLES = ['rank', 'second', 'third', 'fourth', 'fifth'] as const;

export interface Inspection {
  format: ImportFormat;
  /** Text formats: every row, the heading row first when headed; all of one width. */
  rows: string[][];
  columns: Role[];
  headed: boolean;
  /** The text began with an FFF marker line. */
  fffMarked: boolean;
  /** FFF rows written in comma groups, laid out as the others. */
  grouped: boolean;
  /** A single column that looks like rows that did not split. */
  unsplit: boolean;
  /** FIE XML: the fencers and the event the file names. */
  fie: FieFile | null;
}

const EMPTY: Inspection = { format: 'empty', rows: [], columns: [], headed: false, fffMarked: false, grouped: false, unsplit: false, fie: null };

// Outside double quotes: how often a character occurs in a line.
function count_outside_quotes(line: string, ch: string): number {
  let n = 0;
  let quoted = false;
  for (const c of line) {
    if (c === '"') quoted = !quoted;
    else if (c === ch && !quoted) n++;
  }
  return n;
}

function guess_separator(lines: readonly string[]): '\t' | ';' | ',' {
  const head = lines.slice(0, 20);
  if (head.filter((l) => l.includes('\t')).length * 2 > head.length) return '\t';
  let semicolons = 0;
  let commas = 0;
  let withSemicolon = 0;
  for (const line of head) {
    const s = count_outside_quotes(line, ';');
    semicolons += s;
    commas += count_outside_quotes(line, ',');
    if (s > 0) withSemicolon++;
  }
  return semicolons > commas && withSemicolon * 2 >= head.length ? ';' : ',';
}

/** One CSV line: a field is double-quoted (a doubled quote inside is one quote) or runs to the next separator. */
export function split_csv_line(line: string, separator: string): string[] {
  const cells: string[] = [];
  let i = 0;
  while (true) {
    let cell = '';
    while (line[i] === ' ') i++;
    if (line[i] === '"') {
      i++;
      while (i < line.length) {
        if (line[i] === '"') {
          if (line[i + 1] === '"') {
            cell += '"';
            i += 2;
            continue;
          }
          i++;
          break;
        }
        cell += line[i++];
      }
    }
    const next = line.indexOf(separator, i);
    cell += next < 0 ? line.slice(i) : line.slice(i, next);
    cells.push(cell.trim());
    if (next < 0) return cells;
    i = next + separator.length;
  }
}

function split_line(line: string, separator: '\t' | ';' | ','): string[] {
  if (separator === '\t' || (separator === ',' && line.includes('\t'))) return line.split('\t').map((c) => c.trim());
  return split_csv_line(line, separator);
}

const DATE = /^(?:\d{4}|\d{1,2}[./-]\d{1,2}[./-]\d{2,4}|\d{4}[./-]\d{1,2}[./-]\d{1,2})$/;
const is_date = (cell: string) => DATE.test(cell);

const GENDER_WORDS: Record<string, 'men' | 'women'> = Object.fromEntries([
  ...['f', 'w', 'female', 'women', 'woman', 'girl', 'girls', 'd', 'dame', 'dames'].map((w) => [w, 'women'] as const),
  ...['m', 'male', 'men', 'man', 'boy', 'boys', 'h', 'homme', 'hommes'].map((w) => [w, 'men'] as const),
]);
export const read_gender = (text: string): 'men' | 'women' | undefined => GENDER_WORDS[text.trim().toLowerCase()];

// Whole words, in any script: the lookarounds stand in for \b, which only knows ASCII.
const word = (alternatives: string) => `(?<![\\p{L}\\p{N}])(?:${alternatives})(?![\\p{L}\\p{N}])`;
const HEADING_PATTERNS: readonly [Role, RegExp][] = [
  ['given', /given|first|fore|prénom|prenom|vorname/u],
  ['family', /family|surname|last|nachname|cognome|apellido/u],
  ['club', /club|verein|societ/u],
  ['division', new RegExp(word('div|division|region|section|ligue'), 'u')],
  ['homeNation', /home[ _-]?nation/u],
  ['nation', /nation|country|^nat$|^ioc$/u],
  ['licence', new RegExp(`${word('bfa')}|licence|license|member|usfa`, 'u')],
  ['rating', new RegExp(word('class|classification|rating'), 'u')],
  ['dob', new RegExp(`${word('dob')}|birth|naissance|geburt|nascita|nacimiento`, 'u')],
  ['gender', /gender|sex/u],
  ['second', /second/u],
  ['third', /third/u],
  ['fourth', /fourth/u],
  ['fifth', /fifth/u],
  ['rank', /rank|classement|seed/u],
  ['name', /name|fencer|nom|competitor|athlete/u],
];

function heading_role(heading: string): Role {
  const text = heading.trim().toLowerCase();
  if (text === '') return 'ignore';
  return HEADING_PATTERNS.find(([, re]) => re.test(text))?.[0] ?? 'ignore';
}

/** Roles read from a heading row, with the rules for digit-only ratings and repeated rank columns. */
export function heading_columns(rows: readonly string[][]): Role[] {
  const columns = (rows[0] ?? []).map(heading_role);
  const data = rows.slice(1, 15);
  columns.forEach((role, i) => {
    if (role !== 'rating') return;
    const values = data.map((r) => r[i] ?? '').filter((v) => v !== '');
    if (values.length > 0 && values.every((v) => /^\d+$/.test(v))) columns[i] = 'rank';
  });
  const rankColumns = columns.flatMap((role, i) => (role === 'rank' ? [i] : []));
  const free = RANKING_ROLES.filter((r) => r !== 'rank' && !columns.includes(r));
  for (const i of rankColumns.slice(1)) columns[i] = free.shift() ?? 'ignore';
  return columns;
}

export function unheaded_columns(width: number): Role[] {
  return Array.from({ length: width }, (_, i): Role => (['name', 'club', 'rank'] as const)[i] ?? 'ignore');
}

// The FFF layout, counted from column 1: family, given, date of birth,
// nation, club, -, licence, -, rank. Rows the federation writes in groups
// are laid out the same way with the gender in column 8 and the region in 10.
const FFF_LAYOUT: readonly Role[] = ['family', 'given', 'dob', 'nation', 'club', 'ignore', 'licence', 'ignore', 'rank'];

export function fff_columns(rows: readonly string[][], grouped = false): Role[] {
  const width = rows[0]?.length ?? 0;
  const columns = Array.from({ length: width }, (_, i): Role => FFF_LAYOUT[i] ?? 'ignore');
  if (grouped && width > 9) columns[9] = 'division';
  for (const i of [7, 9, 10]) {
    if (i >= width || columns[i] !== 'ignore') continue;
    const values = rows.map((r) => r[i]).filter((v) => v !== '');
    if (values.length > 0 && values.every((v) => read_gender(v) !== undefined)) {
      columns[i] = 'gender';
      break;
    }
  }
  return columns;
}

/** A row the federation writes as family,given,birth,gender,nation ; - ; licence,region,club,rank,points. */
function ungroup_fff_row(row: readonly string[]): string[] {
  const part = (i: number, n: number) => {
    const cells = (row[i] ?? '').split(',').map((c) => c.trim());
    return Array.from({ length: n }, (_, k) => cells[k] ?? '');
  };
  const [family, given, dob, gender, nation] = part(0, 5);
  const [licence, region, club, rank, points] = part(2, 5);
  return [family, given, dob, nation, club, row[1] ?? '', licence, gender, rank, region, points];
}

function looks_like_fff(rows: readonly string[][]): boolean {
  if (rows.length === 0 || rows[0].length < 5) return false;
  const head = rows.slice(0, 20);
  const hits = head.filter((r) => /^[A-Za-z]{3}$/.test(r[3] ?? '') || is_date(r[2] ?? '') || (/^[A-Za-z0-9-]{4,}$/.test(r[6] ?? '') && /\d/.test(r[6] ?? '')));
  return hits.length * 2 >= head.length;
}

const LIST_MARKER = /^(?:[-–—*+]\s+(?:\[[ xX]\]\s*)?|[-–—]$|[•◦▪▫‣·]\s*|\d{1,4}[.)]\s+)/u;

export function parse_import_text(input: string): Inspection {
  const text = input.startsWith('\uFEFF') ? input.slice(1) : input;
  if (text.trim() === '') return EMPTY;
  if (text.trimStart().startsWith('<')) return { ...EMPTY, format: 'fie', fie: read_fie_xml(text) };

  const lines = text.split(/\r\n|\r|\n/).filter((l) => l.trim() !== '');
  // A marker line names FFF before any guess: its rows hold commas inside their groups.
  const marked = split_csv_line(lines[0], ';')[0].toUpperCase() === 'FFF';
  const separator = marked ? ';' : guess_separator(lines);
  let rows = lines.map((l) => split_line(l, separator)).filter((r) => r.some((c) => c !== ''));
  let grouped = false;
  if (marked) {
    rows = rows.slice(1);
    // The line after the marker carries the export's date, not a fencer.
    if (rows.length > 0 && is_date(rows[0][0])) rows = rows.slice(1);
    grouped = rows.some((r) => r[0].includes(','));
    if (grouped) rows = rows.map((r) => (r[0].includes(',') ? ungroup_fff_row(r) : r));
  }
  let width = rows.reduce((w, r) => Math.max(w, r.length), 1);
  while (width > 1 && rows.every((r) => (r[width - 1] ?? '') === '')) width--;
  rows = rows.map((r) => Array.from({ length: width }, (_, i) => r[i] ?? ''));
  if (rows.length === 0) return { ...EMPTY, format: separator === '\t' ? 'tsv' : marked ? 'fff' : 'csv', fffMarked: marked, grouped };

  const guessed = heading_columns(rows);
  const headed = !marked && guessed.some((r) => NAME_ROLES.has(r));
  const fff = separator === ';' && !headed && (marked || looks_like_fff(rows));
  const format: ImportFormat = fff ? 'fff' : separator === '\t' ? 'tsv' : 'csv';
  const columns = fff ? fff_columns(rows, grouped) : headed ? guessed : unheaded_columns(width);

  if (!fff && NAME_ROLES.has(columns[0])) {
    const first = headed ? 1 : 0;
    rows = rows.map((r, i) => (i < first ? r : [r[0].replace(LIST_MARKER, '').trim(), ...r.slice(1)])).filter((r, i) => i < first || r.some((c) => c !== ''));
  }
  const data = headed ? rows.slice(1) : rows;
  const unsplit = width === 1 && data.length > 0 && data.filter((r) => /[;|]/.test(r[0]) || (r[0].length > 35 && /\d/.test(r[0]))).length * 2 >= data.length;
  return { format, rows, columns, headed, fffMarked: marked, grouped, unsplit, fie: null };
}

/** The roles when the organiser switches headings on or off. */
export function columns_for(inspection: Inspection, headed: boolean): Role[] {
  if (headed) return heading_columns(inspection.rows);
  if (inspection.format === 'fff') return fff_columns(inspection.rows, inspection.grouped);
  return unheaded_columns(inspection.rows[0]?.length ?? 0);
}

// Lower-cased words without accents; plain ASCII takes the short way.
const plain_words = (text: string): string[] =>
  /^[\x00-\x7f]*$/.test(text)
    ? text
        .toLowerCase()
        .split(/[^a-z0-9]+/)
        .filter(Boolean)
    : text
        .normalize('NFD')
        .replace(/\p{M}/gu, '')
        .toLowerCase()
        .split(/[^\p{L}\p{N}]+/u)
        .filter(Boolean);

const whole_number = (cell: string): number | null => (/^\d+$/.test(cell) && Number(cell) > 0 ? Number(cell) : null);

/** One entry per row that names a fencer; the heading row is skipped when headed. */
export function rows_to_entries(rows: readonly string[][], columns: readonly Role[], headed: boolean): ImportEntry[] {
  const out: ImportEntry[] = [];
  // Given names repeat down a list: their words are worked out once.
  const wordsOf = new Map<string, Set<string>>();
  const shares_a_word = (name: string, other: string) => {
    let words = wordsOf.get(other);
    if (words === undefined) wordsOf.set(other, (words = new Set(plain_words(other))));
    return plain_words(name).some((w) => words.has(w));
  };
  for (const row of headed ? rows.slice(1) : rows) {
    const cell: Partial<Record<Role, string>> = {};
    columns.forEach((role, i) => {
      const value = (row[i] ?? '').trim();
      if (role !== 'ignore' && value !== '' && cell[role] === undefined) cell[role] = value;
    });
    let given = cell.given ?? '';
    let family = cell.family ?? '';
    if (cell.name !== undefined && (given === '' || family === '')) {
      const split = split_name(cell.name);
      // A name column beside a given column holds the family name when the
      // two share no word ("DE LA TOUR" beside "Jean"), and the other way round.
      if (given !== '') family = shares_a_word(cell.name, given) ? split.family : cell.name;
      else if (family !== '') given = shares_a_word(cell.name, family) ? split.given : cell.name;
      else ({ given, family } = split);
    }
    if (given === '' && family === '') continue;
    const entry: ImportEntry = {
      given,
      family,
      club: cell.club ?? '',
      nation: (cell.nation ?? '').toUpperCase(),
      licence: cell.licence ?? '',
      rank: whole_number(cell.rank ?? ''),
    };
    for (const field of ['second', 'third', 'fourth', 'fifth'] as const) {
      const rank = whole_number(cell[field] ?? '');
      if (rank !== null) entry[field] = rank;
    }
    if (cell.division) entry.division = cell.division;
    if (cell.homeNation) entry.homeNation = cell.homeNation.toUpperCase();
    if (cell.rating) entry.rating = normalize_rating(cell.rating) || cell.rating.toUpperCase();
    if (cell.dob) entry.dob = cell.dob;
    const gender = read_gender(cell.gender ?? '');
    if (gender) entry.gender = gender;
    out.push(entry);
  }
  return out;
}

const ROLE_FIELDS: Partial<Record<Role, ImportField[]>> = { name: ['given', 'family'] };

/** The entry fields the chosen columns supply. */
export function fields_of_columns(columns: readonly Role[]): Set<ImportField> {
  const out = new Set<ImportField>();
  for (const role of columns) {
    if (role === 'ignore') continue;
    for (const field of ROLE_FIELDS[role] ?? [role as ImportField]) out.add(field);
  }
  return out;
}

const FIE_FIELDS: [string, ImportField][] = [
  ['Nom', 'family'],
  ['Prenom', 'given'],
  ['Club', 'club'],
  ['Nation', 'nation'],
  ['Licence', 'licence'],
  ['Ligue', 'division'],
  ['Division', 'division'],
  ['DateNaissance', 'dob'],
  ['Sexe', 'gender'],
  ['Classement', 'rank'],
  ['Ranking', 'rank'],
];

export function fie_entries(file: FieFile): { entries: ImportEntry[]; fields: Set<ImportField> } {
  const entries: ImportEntry[] = [];
  const fields = new Set<ImportField>();
  for (const tireur of file.fencers) {
    const get = (name: string) => tireur.get(name) ?? '';
    if (get('Nom') === '' && get('Prenom') === '') continue;
    for (const [attribute, field] of FIE_FIELDS) if (tireur.has(attribute)) fields.add(field);
    const entry: ImportEntry = {
      given: get('Prenom'),
      family: get('Nom'),
      club: get('Club'),
      nation: get('Nation').toUpperCase(),
      licence: get('Licence'),
      rank: whole_number(get('Classement')) ?? whole_number(get('Ranking')),
    };
    const division = get('Ligue') || get('Division');
    if (division) entry.division = division;
    if (get('DateNaissance')) entry.dob = get('DateNaissance');
    const gender = read_gender(get('Sexe'));
    if (gender) entry.gender = gender;
    entries.push(entry);
  }
  return { entries, fields };
}

/** The headings of the columns left unread, for the import report. */
export function ignored_headings(rows: readonly string[][], columns: readonly Role[]): string[] {
  return columns.flatMap((role, i) => (role === 'ignore' && (rows[0]?.[i] ?? '') !== '' ? [rows[0][i]] : []));
}

/** The entries of an inspected text with the roles and heading switch chosen, and the fields its columns supply. */
export function import_entries(
  inspection: Inspection,
  columns: readonly Role[] = inspection.columns,
  headed: boolean = inspection.headed,
): { entries: ImportEntry[]; fields: Set<ImportField> } {
  if (inspection.fie !== null) return fie_entries(inspection.fie);
  if (inspection.format === 'empty') return { entries: [], fields: new Set() };
  return { entries: rows_to_entries(inspection.rows, columns, headed), fields: fields_of_columns(columns) };
}
