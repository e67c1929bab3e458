// Local mode's storage: with nobody signed in, the laptop keeps two lists in
// local storage, competitions with their events and venues with pistes and
// screens.
import { set_item, get_item } from '../host/local_storage';
import { check_event_fields, type EventRecord } from '../competition/event/model';
import { slug } from '../log/backup';
import { random_uuid } from '../log/ids';

export const LOCAL_KEY = 'vanto-local';
export const VENUES_KEY = 'vanto-local-venues-v2';
export const OLD_VENUES_KEY = 'vanto-local-venues';

export interface LocalCompetition {
  id: string;
  name: string;
  slug: string;
  starts: string;
  ends: string;
  venue: string;
  country: string | null;
  jurisdiction: string | null;
  scope: 'tournament' | 'club';
  published: boolean;
  test: boolean;
  events: EventRecord[];
}

export interface Screen {
  id: string;
  name: string;
  pistes: string[];
  mirror?: true;
}

export interface LocalVenue {
  id: string;
  name: string;
  country: string | null;
  jurisdiction: string | null;
  slug: string;
  pistes: string[];
  screens: Screen[];
}

function read_list<T>(key: string, item: (v: Record<string, unknown>) => T | null): T[] | null {
  const text = get_item(key);
  if (text === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed)) return null;
  // Each record is checked, not cast: one another version (or a hand) wrote
  // wrongly is left out, and missing fields take their defaults.
  return parsed.flatMap((v) => {
    const read = typeof v === 'object' && v !== null && !Array.isArray(v) ? item(v as Record<string, unknown>) : null;
    return read === null ? [] : [read];
  });
}

const text_or = (v: unknown, fallback: string): string => (typeof v === 'string' ? v : fallback);
const text_or_null = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function event_of(v: unknown): EventRecord | null {
  if (typeof v !== 'object' || v === null || typeof (v as { id?: unknown }).id !== 'string') return null;
  const e = v as Record<string, unknown>;
  const fields = check_event_fields(e.weapon, e.gender, e.category, e.mode, e.format, e.participants);
  return fields === null ? null : ({ ...e, ...fields, id: e.id } as EventRecord);
}

function competition_of(c: Record<string, unknown>): LocalCompetition | null {
  if (typeof c.id !== 'string' || c.id === '') return null;
  const starts = text_or(c.starts, '');
  return {
    ...c,
    id: c.id,
    name: text_or(c.name, ''),
    slug: text_or(c.slug, ''),
    starts,
    ends: text_or(c.ends, starts),
    venue: text_or(c.venue, ''),
    country: text_or_null(c.country),
    jurisdiction: text_or_null(c.jurisdiction),
    scope: c.scope === 'club' ? 'club' : 'tournament',
    published: c.published === true,
    test: c.test === true,
    events: Array.isArray(c.events) ? c.events.flatMap((e) => event_of(e) ?? []) : [],
  };
}

function screen_of(v: unknown): Screen | null {
  if (typeof v !== 'object' || v === null) return null;
  const s = v as Record<string, unknown>;
  if (typeof s.id !== 'string' || typeof s.name !== 'string') return null;
  return { id: s.id, name: s.name, pistes: texts(s.pistes), ...(s.mirror === true ? { mirror: true as const } : {}) };
}

function venue_of(v: Record<string, unknown>): LocalVenue | null {
  if (typeof v.id !== 'string' || v.id === '' || typeof v.name !== 'string') return null;
  return {
    id: v.id,
    name: v.name,
    country: text_or_null(v.country),
    jurisdiction: text_or_null(v.jurisdiction),
    slug: text_or(v.slug, venue_slug(v.name)),
    pistes: texts(v.pistes),
    screens: Array.isArray(v.screens) ? v.screens.flatMap((x) => screen_of(x) ?? []) : [],
  };
}

export const read_competitions = (): LocalCompetition[] => read_list(LOCAL_KEY, competition_of) ?? [];
// Storage failures are not caught here: the page reports a failed request.
export const write_competitions = (list: LocalCompetition[]) => set_item(LOCAL_KEY, JSON.stringify(list));
export const write_venues = (list: LocalVenue[]) => set_item(VENUES_KEY, JSON.stringify(list));

export const venue_slug = (name: string) => slug(name) || 'venue';

export function read_venues(): LocalVenue[] {
  if (get_item(VENUES_KEY) !== null) return read_list(VENUES_KEY, venue_of) ?? [];
  const old = get_item(OLD_VENUES_KEY);
  if (old === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(old);
  } catch {
    return [];
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return [];
  const venues: LocalVenue[] = Object.entries(parsed as Record<string, unknown>).map(([name, pistes]) => ({
    id: random_uuid(),
    name,
    country: null,
    jurisdiction: null,
    slug: venue_slug(name),
    pistes: Array.isArray(pistes) ? pistes.filter((p): p is string => typeof p === 'string') : [],
    screens: [],
  }));
  write_venues(venues);
  return venues;
}

export const has_local_data = (): boolean => read_competitions().length > 0 || read_venues().length > 0;

export const same_name = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();
export const venue_named = (venues: LocalVenue[], name: string) => (name.trim() === '' ? undefined : venues.find((v) => same_name(v.name, name)));
export const place_of = (venues: LocalVenue[], c: LocalCompetition) => venue_named(venues, c.venue)?.id ?? null;
