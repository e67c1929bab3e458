// The single-fencer form: its fields and limits, which fields show, what a
// draw locks, the look-ups that fill it, and the region suggestions. The
// form's values are read as a one-row list, so typed and imported fencers
// are cleaned alike.
import { home_nations } from '../../nations/jurisdictions';
import { REGION_ROWS } from '../../nations/regions';
import { FURTHER_RANKS, RANK_FIELDS } from '../event/kinds';
import type { FencerValue } from './entries';
import { parse_import_text, rows_to_entries, type ImportEntry } from './import_text';
import { split_name } from './names';

export const FIELD_LIMITS = {
  family: 60,
  given: 60,
  club: 100,
  division: 80,
  nation: 3,
  homeNation: 3,
  licence: 40,
  rating: 8,
  dob: 20,
  rank: 6,
} as const;

export type TextField = 'family' | 'given' | 'club' | 'division' | 'nation' | 'homeNation' | 'licence' | 'rating' | 'dob';

export interface FormValues extends Record<TextField, string> {
  gender: '' | 'men' | 'women';
  /** Rank, then second to fifth, as typed. */
  ranks: string[];
  hidden: boolean;
}

/** The catalogue key of each field's label. */
export const FIELD_LABELS: Record<TextField | 'gender', string> = {
  family: 'import_role_family',
  given: 'import_role_given',
  club: 'import_role_club',
  division: 'division',
  nation: 'import_role_nation',
  homeNation: 'import_role_home_nation',
  licence: 'import_role_licence',
  rating: 'import_role_rating',
  dob: 'import_role_dob',
  gender: 'import_role_gender',
};
export const RANK_LABELS = ['import_role_rank', 'import_role_second', 'import_role_third', 'import_role_fourth', 'import_role_fifth'] as const;

/** The form's other texts. */
export const FORM_TEXTS = {
  add: 'fencer_add_one',
  change: 'fencer_change',
  remove: 'fencer_remove',
  hidden: 'fencer_hidden',
  drawLocked: 'fencer_draw_locked',
  unrated: 'fencer_unrated',
  countryTitle: 'country_search_title',
  countryNoneIn: 'country_search_none_in',
  countryAny: 'country_search_any',
  countryNone: 'country_search_none',
  countryFailed: 'country_search_failed',
  countryAdd: 'country_search_add',
} as const;

export function form_values(f?: FencerValue): FormValues {
  const text = (v: string | undefined) => v ?? '';
  return {
    family: text(f?.family),
    given: text(f?.given),
    club: text(f?.club),
    division: text(f?.division),
    nation: text(f?.nation),
    homeNation: text(f?.homeNation),
    licence: text(f?.licence),
    rating: text(f?.rating),
    dob: text(f?.dob),
    gender: f?.gender ?? '',
    ranks: RANK_FIELDS.map((field) => {
      const r = f?.[field];
      return typeof r === 'number' && r !== 0 ? String(r) : '';
    }),
    hidden: f?.hidden === true,
  };
}

export interface FormShows {
  division: boolean;
  /** "Division" for USA competitions, "Region" elsewhere. */
  divisionLabel: 'division' | 'region';
  homeNation: boolean;
  rating: boolean;
  /** How many ranking fields. */
  ranks: number;
}

/** Which optional fields the form shows, from the competition's country, the event's rankings and the fencers entered. */
export function form_shows(country: string | null | undefined, rankings: number, fencers: readonly FencerValue[]): FormShows {
  const c = (country ?? '').trim().toUpperCase();
  const rating = c === 'USA' || fencers.some((f) => !!f.rating);
  const regions = REGION_ROWS.some((r) => r.country === c);
  const used = fencers.reduce((n, f) => Math.max(n, ...FURTHER_RANKS.map((field, i) => (f[field] ? i + 2 : 0))), 0);
  return {
    division: rating || regions || fencers.some((f) => !!f.division),
    divisionLabel: c === 'USA' ? 'division' : 'region',
    homeNation: home_nations(c).length > 0 || fencers.some((f) => !!f.homeNation),
    rating,
    ranks: Math.min(RANK_FIELDS.length, Math.max(rankings, used)),
  };
}

/** While a fencer is in a draw these stay as they are. */
export const DRAW_LOCKED: readonly (TextField | 'ranks')[] = ['club', 'division', 'rating', 'ranks'];

const HEADINGS: [TextField | 'gender', string][] = [
  ['family', 'Family'],
  ['given', 'Given'],
  ['club', 'Club'],
  ['division', 'Division'],
  ['nation', 'Nation'],
  ['homeNation', 'Home nation'],
  ['licence', 'Licence'],
  ['rating', 'Rating'],
  ['dob', 'DOB'],
  ['gender', 'Gender'],
];
const RANK_HEADINGS = ['Rank', 'Second', 'Third', 'Fourth', 'Fifth'];

// A tab or line break inside a value would split the row.
const one_line = (v: string) => v.replace(/[\t\r\n]+/g, ' ').trim();

/** The form as a tab-separated heading row and one data row. */
export function form_text(values: FormValues): string {
  const cells: [string, string][] = HEADINGS.map(([field, heading]) => [heading, field === 'gender' ? values.gender : values[field]]);
  RANK_HEADINGS.forEach((heading, i) => cells.push([heading, values.ranks[i] ?? '']));
  return `${cells.map(([h]) => h).join('\t')}\n${cells.map(([, v]) => one_line(v)).join('\t')}`;
}

/** The form's entry, read by the import rules; null when it names nobody. */
export function form_entry(values: FormValues): ImportEntry | null {
  const inspection = parse_import_text(form_text(values));
  return rows_to_entries(inspection.rows, inspection.columns, inspection.headed)[0] ?? null;
}

/** The form's value for a fencer in a draw: club, division, rating and ranks stay as entered. */
export function locked_entry(entry: ImportEntry, entered: FencerValue): FencerValue {
  const out: FencerValue = { ...entry, club: entered.club, rank: entered.rank };
  for (const field of FURTHER_RANKS) {
    if (entered[field]) out[field] = entered[field];
    else delete out[field];
  }
  for (const field of ['division', 'rating'] as const) {
    if (entered[field]) out[field] = entered[field];
    else delete out[field];
  }
  return out;
}

// Look-ups in the maker's service. The page sends them; these build the
// paths and read the answers.

export const LOOKUP_MIN_CHARS = 3;
/** After typing a family name. */
export const FENCER_LOOKUP_DELAY_MS = 250;
/** After typing in "Add from a country". */
export const COUNTRY_SEARCH_DELAY_MS = 200;

export interface LookupEvent {
  weapon: string;
  gender: string;
  category: string;
}

function lookup_path(route: string, event: LookupEvent, more: Record<string, string>): string {
  const q = new URLSearchParams({ weapon: event.weapon, gender: event.gender, category: event.category, ...more });
  return `/lookup/${route}?${q}`;
}

/** Look up a new fencer once the family name has 3 characters. */
export const wants_fencer_lookup = (values: FormValues, isNew: boolean): boolean => isNew && values.family.trim().length >= LOOKUP_MIN_CHARS;

export function fencer_lookup_path(event: LookupEvent, values: Pick<FormValues, 'given' | 'family' | 'nation'>): string {
  const nation = values.nation.trim().toUpperCase();
  return lookup_path('fencers', event, {
    q: `${values.given.trim()} ${values.family.trim()}`.trim(),
    ...(/^[A-Z]{3}$/.test(nation) ? { nation } : {}),
  });
}

/** "Add from a country": a name or an ID in one country, or in any when `country` is null. */
export function country_search_path(event: LookupEvent, text: string, country: string | null): string {
  return lookup_path('fencers', event, { q: text.trim(), ...(country ? { nation: country } : {}) });
}

export const clubs_path = (event: LookupEvent, nation: string): string => lookup_path('clubs', event, { nation: nation.trim().toUpperCase() });

export interface FoundFencer {
  key: string;
  name: string;
  given: string;
  family: string;
  club: string;
  nation: string;
  homeNation: string;
  licence: string;
  region: string;
  rank: number | null;
}

/** The found fencers of an answer {fencers}; null when the answer has another shape. */
export function read_found_fencers(answer: unknown): FoundFencer[] | null {
  const list = typeof answer === 'object' && answer !== null ? (answer as { fencers?: unknown }).fencers : undefined;
  if (!Array.isArray(list)) return null;
  return list.flatMap((x): FoundFencer[] => {
    if (typeof x !== 'object' || x === null) return [];
    const r = x as Record<string, unknown>;
    const s = (k: string) => (typeof r[k] === 'string' ? (r[k] as string) : '');
    const rank = typeof r.rank === 'number' && Number.isFinite(r.rank) && r.rank > 0 ? r.rank : null;
    const found = {
      key: s('key'),
      name: s('name'),
      given: s('given'),
      family: s('family'),
      club: s('club'),
      nation: s('nation'),
      homeNation: s('homeNation'),
      licence: s('licence'),
      region: s('region'),
      rank,
    };
    return found.given || found.family || found.name ? [found] : [];
  });
}

export interface ClubList {
  clubs: string[];
  /** club → its region */
  clubRegions: Record<string, string>;
}

export function read_clubs(answer: unknown): ClubList | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const { clubs, clubRegions } = answer as { clubs?: unknown; clubRegions?: unknown };
  if (!Array.isArray(clubs)) return null;
  const regions: Record<string, string> = {};
  if (typeof clubRegions === 'object' && clubRegions !== null) {
    for (const [club, region] of Object.entries(clubRegions)) if (typeof region === 'string') regions[club] = region;
  }
  return { clubs: clubs.filter((c): c is string => typeof c === 'string'), clubRegions: regions };
}

/** Picking a found fencer fills the form; their region, or their club's, fills the division. */
export function fill_from_found(values: FormValues, found: FoundFencer, clubRegions: Record<string, string> = {}): FormValues {
  const split = !found.given && !found.family ? split_name(found.name) : { given: found.given, family: found.family };
  return {
    ...values,
    given: split.given || values.given,
    family: split.family || values.family,
    club: found.club || values.club,
    nation: found.nation || values.nation,
    homeNation: found.homeNation || values.homeNation,
    licence: found.licence || values.licence,
    division: found.region || clubRegions[found.club] || values.division,
    ranks: found.rank !== null ? [String(found.rank), ...values.ranks.slice(1)] : values.ranks,
  };
}

/** "Add {value1}" from a country search: the found fencer as a new entry. */
export function found_entry(found: FoundFencer): ImportEntry | null {
  return form_entry(fill_from_found(form_values(), found));
}

// Regions.

export const GBR_HOME_NATIONS = ['ENG', 'SCO', 'WAL', 'NIR', 'JEY', 'GGY', 'IOM'] as const;

const plain = (s: string) => s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().trim();

/** The division field's choices: values already given to entered fencers, then regions local to the time zone, then all the country's regions. */
export function region_suggestions(country: string | null | undefined, fencers: readonly FencerValue[], timeZone: string): string[] {
  const c = (country ?? '').trim().toUpperCase();
  const rows = REGION_ROWS.filter((r) => r.country === c);
  const seen = new Set<string>();
  const out: string[] = [];
  const add = (name: string) => {
    const key = plain(name);
    if (key === '' || seen.has(key)) return;
    seen.add(key);
    out.push(name.trim());
  };
  for (const f of fencers) if (f.division) add(f.division);
  for (const r of rows) if (r.zones.includes(timeZone)) add(r.name);
  for (const r of rows) add(r.name);
  return out;
}
