// Local mode's storage: with nobody signed in, the laptop keeps two lists in
// local storage, competitions with their events and venues with pistes and
// screens.
import { set_item, get_item } from '../host/local_storage';
import type { EventRecord } from '../competition/event/model';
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

function read_list<T>(key: string): T[] | null {
  const text = get_item(key);
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? (parsed as T[]) : null;
  } catch {
    return null;
  }
}

export const read_competitions = (): LocalCompetition[] => read_list<LocalCompetition>(LOCAL_KEY) ?? [];
// Storage failures are not caught here: the page reports a failed request.
export const write_competitions = (list: LocalCompetition[]) => set_item(LOCAL_KEY, JSON.stringify(list));
export const write_venues = (list: LocalVenue[]) => set_item(VENUES_KEY, JSON.stringify(list));

export const venue_slug = (name: string) => slug(name) || 'venue';

export function read_venues(): LocalVenue[] {
  if (get_item(VENUES_KEY) !== null) return read_list<LocalVenue>(VENUES_KEY) ?? [];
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
