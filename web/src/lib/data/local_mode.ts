// Local mode: with nobody signed in, the page answers the maker's API paths
// itself from two lists in local storage (competitions with their events,
// venues with pistes and screens), in the service's shapes and texts.
import english from '../i18n/catalogues/en.json';
import type { Catalogue, Translator } from '../i18n/translator';
import { check_event_fields, category_suggestions, event_title, initial_rounds, type EventRecord } from '../competition/model';
import { parse_piste_list } from '../competition/piste_list';
import { federation_of, is_within, lookup_jurisdiction } from '../nations/jurisdictions';
import { slug } from './backup';
import { delete_competition } from './commands';
import { get_item, set_item } from './local_storage';
import { LogRegister } from './register';
import { open_entry_store } from './store';

export const LOCAL_KEY = 'vanto-local';
export const VENUES_KEY = 'vanto-local-venues-v2';
export const OLD_VENUES_KEY = 'vanto-local-venues';
const MAX_SCREENS = 20;
const ENGLISH_CATALOGUE = english as Catalogue;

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

// ---- the two lists ----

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

const venue_slug = (name: string) => slug(name) || 'venue';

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
    id: crypto.randomUUID(),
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

const same_name = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();
const venue_named = (venues: LocalVenue[], name: string) => (name.trim() === '' ? undefined : venues.find((v) => same_name(v.name, name)));
const place_of = (venues: LocalVenue[], c: LocalCompetition) => venue_named(venues, c.venue)?.id ?? null;

// ---- answers ----

function answer(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}
const problem = (text: string, status = 400, more: Record<string, unknown> = {}) => answer({ ...more, problem: text }, status);
const GONE = () => answer({ gone: true }, 404);

function field(form: FormData, name: string): string {
  const v = form.get(name);
  return typeof v === 'string' ? v.trim() : '';
}

/** Today as YYYY-MM-DD in the page's time zone. */
export function today(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function valid_date(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return d.getUTCFullYear() === Number(m[1]) && d.getUTCMonth() === Number(m[2]) - 1 && d.getUTCDate() === Number(m[3]);
}

function add_days(date: string, days: number): string {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

export interface CompetitionDetails {
  name: string;
  venue: string;
  country: string | null;
  jurisdiction: string | null;
  scope: 'tournament' | 'club';
  starts: string;
  ends: string;
}

function jurisdiction_of(text: string, country: string | null): string | null {
  if (text === '') return null;
  const found = lookup_jurisdiction({ id: text, country: country ?? undefined, nation: country ? undefined : text, region: text });
  if (found === null || found.kind === 'global' || found.kind === 'zone') return null;
  if (country !== null) {
    const federation = federation_of(country);
    if (federation === '' || (found.id !== federation && !is_within(found.id, federation, true))) return null;
  }
  return found.id;
}

export function competition_details_from_form(form: FormData, tr: Translator, earliest = today()): { details: CompetitionDetails; problem: string | null } {
  const scope = field(form, 'scope') === 'club' ? 'club' : 'tournament';
  const countryText = field(form, 'country');
  const country = /^[A-Z]{3}$/.test(countryText) ? countryText : null;
  const starts = field(form, 'starts');
  const details: CompetitionDetails = {
    name: field(form, 'name'),
    venue: field(form, 'venue'),
    country,
    jurisdiction: jurisdiction_of(field(form, 'jurisdiction'), country),
    scope,
    starts,
    ends: starts,
  };
  const daysText = Number.parseInt(field(form, 'days'), 10);
  const days = Number.isNaN(daysText) ? 1 : Math.min(31, Math.max(1, daysText));
  const validStart = valid_date(starts);
  if (validStart) details.ends = add_days(starts, days - 1);
  let problem: string | null = null;
  if (details.name === '' || details.name.length > 100) problem = tr.t('local_competition_name');
  else if (details.venue.length > 200) problem = tr.t('local_venue_too_long');
  else if (!validStart) problem = tr.t('local_choose_start');
  else if (starts < earliest) problem = tr.t('local_day_gone');
  return { details, problem };
}

export function make_screen(name: string, pistes: string, mirror: boolean, id: string): Screen | null {
  const trimmed = name.trim().slice(0, 80);
  if (trimmed === '') return null;
  const screen: Screen = { id, name: trimmed, pistes: parse_piste_list(pistes) };
  if (mirror) screen.mirror = true;
  return screen;
}

function public_competition(c: LocalCompetition, venues: LocalVenue[]) {
  const { events: _events, ...rest } = c;
  return { ...rest, place: place_of(venues, c), pistes: venue_named(venues, c.venue)?.pistes ?? [] };
}

function form_of(init: RequestInit): FormData {
  return typeof FormData !== 'undefined' && init.body instanceof FormData ? init.body : new FormData();
}

export async function local_answer(path: string, init: RequestInit, tr: Translator): Promise<Response> {
  const post = init.method === 'POST';
  const form = form_of(init);
  const pieces = path.split(/[/?]/);
  if (pieces[1] === 'venues') return venue_answer(pieces[2] ?? '', post, form, tr);
  const competitions = read_competitions();
  const venues = read_venues();
  const id = pieces[2] ?? '';
  if (id === '') {
    if (!post) return answer({ competitions: competitions.map((c) => ({ ...c, place: place_of(venues, c) })), refereeing: [] });
    const { details, problem: text } = competition_details_from_form(form, tr);
    if (text !== null) return problem(text, 400, { ...details });
    const created: LocalCompetition = { ...details, id: crypto.randomUUID(), slug: '', published: false, test: false, events: [] };
    write_competitions([...competitions, created]);
    return answer({ id: created.id });
  }
  const competition = competitions.find((c) => c.id === id);
  if (competition === undefined) return GONE();
  if (path.split('?')[0].endsWith('/log')) return answer({ entries: [], next: 0, events: competition.events.map((e) => e.id) });
  if (pieces[3] === 'events' && pieces[4] !== undefined) {
    const event = competition.events.find((e) => e.id === pieces[4]);
    if (event === undefined) return answer({}, 404);
    return answer({ competition: public_competition(competition, venues), event, events: competition.events, bf: true, referees: [] });
  }
  if (!post) {
    return answer({
      competition: public_competition(competition, venues),
      events: competition.events.map((e) => ({ ...e, uploaded: false })),
      organisers: [],
      referees: [],
      categories: category_suggestions(competition.country),
    });
  }
  return competition_action(competition, competitions, venues, form, tr);
}

const duplicate = (events: EventRecord[], e: Omit<EventRecord, 'id'>, except?: string) =>
  events.some(
    (x) =>
      x.id !== except &&
      x.weapon === e.weapon &&
      x.gender === e.gender &&
      x.category === e.category &&
      x.participants === e.participants &&
      x.format === e.format,
  );

async function competition_action(
  competition: LocalCompetition,
  competitions: LocalCompetition[],
  venues: LocalVenue[],
  form: FormData,
  tr: Translator,
): Promise<Response> {
  const save = () => write_competitions(competitions);
  const action = field(form, 'action');
  switch (action) {
    case 'add': {
      const file = form.get('results');
      if (file !== null && typeof file !== 'string' && file.size > 0) return problem(tr.t('local_sign_in_to_do_this'));
      const weapon = field(form, 'weapon');
      const gender = field(form, 'gender');
      if (check_event_fields(weapon, gender, 'x', '', '', '') === null) return problem(tr.t('local_choose_weapon_and_gender'));
      const fields = check_event_fields(weapon, gender, field(form, 'category'), field(form, 'mode'), field(form, 'format'), field(form, 'participants'));
      if (fields === null) return problem(tr.t('local_give_category'));
      if (duplicate(competition.events, fields)) return problem(tr.t('local_already_has_event', { event: event_title(tr, ENGLISH_CATALOGUE, fields) }));
      const event: EventRecord = { id: crypto.randomUUID(), ...fields };
      competition.events.push(event);
      save();
      await write_initial_rounds(competition.id, event);
      return answer({ done: 'added', id: event.id });
    }
    case 'remove': {
      const id = field(form, 'id');
      if (field(form, 'sure') !== 'yes') {
        const store = await open_entry_store(`competition-${competition.id}`);
        const entries = await store.all();
        if (entries.some((e) => e.key.startsWith(`event/${id}/`))) return answer({ removing: id }, 400);
      }
      competition.events = competition.events.filter((e) => e.id !== id);
      save();
      return answer({ done: 'removed' });
    }
    case 'rename': {
      const id = field(form, 'id');
      const event = competition.events.find((e) => e.id === id);
      // An unknown event is gone, not changed.
      if (event === undefined) return GONE();
      const fields = check_event_fields(event.weapon, event.gender, field(form, 'category'), event.mode, event.format, event.participants);
      if (fields === null) return problem(tr.t('local_give_category'));
      if (duplicate(competition.events, fields, id)) return problem(tr.t('local_already_has_event', { event: event_title(tr, ENGLISH_CATALOGUE, fields) }));
      Object.assign(event, fields);
      save();
      return answer({ done: 'changed' });
    }
    case 'change': {
      const earliest = competition.starts < today() ? competition.starts : today();
      const { details, problem: text } = competition_details_from_form(form, tr, earliest);
      if (text !== null) return answer({ changing: details, problem: text }, 400);
      Object.assign(competition, details);
      save();
      return answer({ done: 'changed' });
    }
    case 'pistes': {
      if (competition.venue.trim() === '') return problem(tr.t('local_venue_first'));
      const pistes = parse_piste_list(typeof form.get('pistes') === 'string' ? (form.get('pistes') as string) : '');
      const venue = venue_named(venues, competition.venue);
      if (venue) venue.pistes = pistes;
      else {
        const name = competition.venue.trim();
        venues.push({ id: crypto.randomUUID(), name, country: competition.country, jurisdiction: null, slug: venue_slug(name), pistes, screens: [] });
      }
      write_venues(venues);
      return answer({ done: 'pistes' });
    }
    case 'venue': {
      const venueId = field(form, 'venueId');
      if (venueId === '') competition.venue = '';
      else {
        const venue = venues.find((v) => v.id === venueId);
        if (venue === undefined) return problem(tr.t('local_not_found'), 404);
        competition.venue = venue.name;
        competition.country ??= venue.country;
        competition.jurisdiction ??= venue.jurisdiction;
      }
      save();
      return answer({ done: 'venue' });
    }
    case 'quick_venue': {
      if (competition.venue.trim() === '') return problem(tr.t('local_venue_first'));
      if (venue_named(venues, competition.venue) === undefined) {
        const name = competition.venue.trim();
        venues.push({ id: crypto.randomUUID(), name, country: competition.country, jurisdiction: competition.jurisdiction, slug: venue_slug(name), pistes: [], screens: [] });
        write_venues(venues);
      }
      return answer({ done: 'venue' });
    }
    case 'delete': {
      if (field(form, 'sure') !== 'yes') return problem(tr.t('local_tick_sure'));
      try {
        await delete_competition(competition.id);
        await delete_browser_database(`competition-${competition.id}`);
      } catch (error) {
        return problem(error instanceof Error ? error.message : String(error));
      }
      write_competitions(competitions.filter((c) => c.id !== competition.id));
      return answer({ gone: true });
    }
    default:
      return problem(tr.t('local_sign_in_to_do_this'));
  }
}

function delete_browser_database(name: string): Promise<void> {
  const factory = typeof indexedDB === 'undefined' ? null : indexedDB;
  if (factory === null) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const request = factory.deleteDatabase(name);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error ?? new Error('Could not delete IndexedDB'));
    request.onblocked = () => resolve();
  });
}

/**
 * Writes the new event's first rounds under a device id of its own, so two
 * copies of one competition never write one entry id with different keys.
 */
async function write_initial_rounds(competitionId: string, event: EventRecord): Promise<void> {
  const rounds = initial_rounds(event);
  if (rounds === null) return;
  const store = await open_entry_store(`competition-${competitionId}`);
  const register = new LogRegister(`local.init-${crypto.randomUUID().slice(0, 8)}`, await store.all());
  const entry = register.write(`event/${event.id}/rounds`, rounds);
  await store.add([entry], register.device);
}

// ---- venues ----

function venue_fields(form: FormData, keep?: LocalVenue) {
  const has = (name: string) => form.has(name);
  const country = field(form, 'country').toUpperCase();
  const jurisdiction = field(form, 'jurisdiction').toLowerCase();
  return {
    name: field(form, 'name'),
    country: keep && !has('country') ? keep.country : country === '' ? null : country,
    jurisdiction: keep && !has('jurisdiction') ? keep.jurisdiction : jurisdiction === '' ? null : jurisdiction,
    pistes: keep && !has('pistes') ? keep.pistes : parse_piste_list(typeof form.get('pistes') === 'string' ? (form.get('pistes') as string) : ''),
  };
}

function venue_answer(venueId: string, post: boolean, form: FormData, tr: Translator): Response {
  const venues = read_venues();
  const competitions = read_competitions();
  if (venueId === '') {
    if (!post) {
      const collator = new Intl.Collator(tr.locale, { sensitivity: 'base' });
      return answer({ venues: [...venues].sort((a, b) => collator.compare(a.name, b.name)) });
    }
    const fields = venue_fields(form);
    if (fields.name === '' || fields.name.length > 200) return problem(tr.t('local_venue_name'), 400, fields);
    if (venue_named(venues, fields.name)) return problem(tr.t('local_venue_name_used'), 400, fields);
    const venue: LocalVenue = { id: crypto.randomUUID(), ...fields, slug: venue_slug(fields.name), screens: [] };
    write_venues([...venues, venue]);
    return answer({ id: venue.id, venue });
  }
  const venue = venues.find((v) => v.id === venueId);
  if (venue === undefined) return GONE();
  if (!post) {
    const listed = competitions.map((c) => ({ ...c, place: place_of(venues, c) }));
    return answer({ venue, competitions: [...listed.filter((c) => c.place === venue.id), ...listed.filter((c) => c.place !== venue.id)] });
  }
  switch (field(form, 'action')) {
    case 'details': {
      const fields = venue_fields(form, venue);
      if (fields.name === '' || fields.name.length > 200) return problem(tr.t('local_venue_name'));
      if (venues.some((v) => v.id !== venue.id && same_name(v.name, fields.name))) return problem(tr.t('local_venue_name_used'));
      const oldName = venue.name;
      Object.assign(venue, fields, { slug: venue_slug(fields.name) });
      write_venues(venues);
      if (oldName !== venue.name) {
        for (const c of competitions) if (same_name(c.venue, oldName)) c.venue = venue.name;
        write_competitions(competitions);
      }
      return answer({ done: 'changed', venue });
    }
    case 'link_competition': {
      const competition = competitions.find((c) => c.id === field(form, 'competitionId'));
      if (competition === undefined) return problem(tr.t('local_not_found'), 404);
      competition.venue = venue.name;
      competition.country ??= venue.country;
      competition.jurisdiction ??= venue.jurisdiction;
      write_competitions(competitions);
      return answer({ done: 'linked' });
    }
    case 'pistes': {
      const pistes = form.get('pistes');
      if (typeof pistes === 'string') {
        venue.pistes = parse_piste_list(pistes);
        write_venues(venues);
      }
      return answer({ done: 'pistes', venue });
    }
    case 'add_screen': {
      if (venue.screens.length >= MAX_SCREENS) return problem(tr.t('local_too_many_screens'));
      const pistes = form.get('pistes');
      const screen = make_screen(field(form, 'name'), typeof pistes === 'string' ? pistes : '', field(form, 'mirror') === 'yes', crypto.randomUUID().slice(0, 8));
      if (screen === null) return problem(tr.t('local_screen_name'));
      venue.screens.push(screen);
      write_venues(venues);
      return answer({ done: 'screen_added', venue });
    }
    case 'remove_screen': {
      venue.screens = venue.screens.filter((s) => s.id !== field(form, 'id'));
      write_venues(venues);
      return answer({ done: 'screen_removed', venue });
    }
    case 'delete': {
      if (field(form, 'sure') !== 'yes') return problem(tr.t('local_tick_sure'));
      write_venues(venues.filter((v) => v.id !== venue.id));
      return answer({ gone: true });
    }
    default:
      return problem(tr.t('local_not_found'));
  }
}

// ---- after sign-in, and after a backup import ----

export type FormPost = (path: string, form: FormData) => Promise<Response>;

export interface UploadReport {
  venuesKept: { id: string; name: string; problem: string }[];
  competitionsKept: string[];
}

/**
 * Sends the local venues and competitions to the maker's service and renames
 * the uploaded competitions' entries to the account. A venue the service
 * refuses stays in the local list with its pistes and screens, and its problem
 * is reported, so nothing typed is lost.
 */
export async function upload_local_data(accountId: string, post: FormPost): Promise<UploadReport> {
  const report: UploadReport = { venuesKept: [], competitionsKept: [] };
  const venues = read_venues();
  const venueResults = await Promise.all(
    venues.map(async (v) => {
      const form = new FormData();
      form.set('id', v.id);
      form.set('name', v.name);
      form.set('country', v.country ?? '');
      form.set('jurisdiction', v.jurisdiction ?? '');
      form.set('pistes', v.pistes.join('\n'));
      form.set('screens', JSON.stringify(v.screens));
      try {
        const response = await post('/venues', form);
        if (response.ok) return { id: v.id, done: true };
        let text = `vanto answered ${response.status}`;
        if (response.status === 400) {
          const body = (await response.json().catch(() => ({}))) as { problem?: unknown };
          if (typeof body.problem === 'string') text = body.problem;
        }
        return { id: v.id, done: false, problem: text };
      } catch (error) {
        return { id: v.id, done: false, problem: error instanceof Error ? error.message : String(error) };
      }
    }),
  );
  const uploaded = new Set(venueResults.filter((r) => r.done).map((r) => r.id));
  for (const r of venueResults) {
    if (!r.done) report.venuesKept.push({ id: r.id, name: venues.find((v) => v.id === r.id)?.name ?? '', problem: r.problem ?? '' });
  }
  write_venues(read_venues().filter((v) => !uploaded.has(v.id)));

  const competitions = read_competitions();
  const done = new Set<string>();
  await Promise.all(
    competitions.map(async (c) => {
      const form = new FormData();
      form.set('id', c.id);
      form.set('name', c.name);
      form.set('venue', c.venue);
      form.set('starts', c.starts);
      form.set('country', c.country ?? '');
      form.set('jurisdiction', c.jurisdiction ?? '');
      form.set('scope', c.scope || 'tournament');
      form.set('days', String(days_between(c.starts, c.ends) + 1));
      form.set('events', JSON.stringify(c.events));
      form.set('pistes', (venue_named(venues, c.venue)?.pistes ?? []).join('\n'));
      try {
        const response = await post('/competitions', form);
        if (!response.ok) return;
        const store = await open_entry_store(`competition-${c.id}`);
        await store.rename('local.', `${accountId}.`);
        done.add(c.id);
      } catch {
        // Kept for the next sign-in.
      }
    }),
  );
  report.competitionsKept = competitions.filter((c) => !done.has(c.id)).map((c) => c.id);
  if (done.size > 0) write_competitions(read_competitions().filter((c) => !done.has(c.id)));
  return report;
}

function days_between(starts: string, ends: string): number {
  const a = Date.parse(`${starts}T00:00:00Z`);
  const b = Date.parse(`${ends}T00:00:00Z`);
  return Number.isNaN(a) || Number.isNaN(b) ? 0 : Math.max(0, Math.round((b - a) / 86_400_000));
}

export function restore_local_competition(competition: Record<string, unknown>, events: unknown[]): void {
  if (typeof competition.id !== 'string') return;
  const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
  const kept: EventRecord[] = [];
  for (const raw of events) {
    if (typeof raw !== 'object' || raw === null) continue;
    const e = raw as Record<string, unknown>;
    if (typeof e.id !== 'string') continue;
    const category = (text(e.category) ?? '').trim() || 'Open';
    const fields = check_event_fields(e.weapon, e.gender, category, text(e.mode), text(e.format), text(e.participants));
    if (fields !== null) kept.push({ id: e.id, ...fields });
  }
  const starts = text(competition.starts) ?? today();
  const record: LocalCompetition = {
    id: competition.id,
    name: text(competition.name) ?? 'Restored competition',
    slug: text(competition.slug) ?? '',
    starts,
    ends: text(competition.ends) ?? starts,
    venue: text(competition.venue) ?? '',
    country: text(competition.country) ?? null,
    jurisdiction: text(competition.jurisdiction) ?? null,
    scope: competition.scope === 'club' ? 'club' : 'tournament',
    published: competition.published === true,
    test: competition.test === true,
    events: kept,
  };
  const list = read_competitions();
  const at = list.findIndex((c) => c.id === record.id);
  if (at >= 0) list[at] = record;
  else list.push(record);
  write_competitions(list);
}

