// Local mode's answers for venues: the list, one venue, and its actions.
import { parse_piste_list } from '../competition/pistes/piste_list';
import type { Translator } from '../i18n/translator';
import { random_hex, random_uuid } from '../log/ids';
import { answer, field, GONE, problem } from './replies';
import {
  place_of,
  read_competitions,
  read_venues,
  same_name,
  venue_named,
  venue_slug,
  write_competitions,
  write_venues,
  type LocalVenue,
  type Screen,
} from './storage';

const MAX_SCREENS = 20;

export function make_screen(name: string, pistes: string, mirror: boolean, id: string): Screen | null {
  const trimmed = name.trim().slice(0, 80);
  if (trimmed === '') return null;
  const screen: Screen = { id, name: trimmed, pistes: parse_piste_list(pistes) };
  if (mirror) screen.mirror = true;
  return screen;
}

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

export function venue_answer(venueId: string, post: boolean, form: FormData, tr: Translator): Response {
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
    const venue: LocalVenue = { id: random_uuid(), ...fields, slug: venue_slug(fields.name), screens: [] };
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
      const screen = make_screen(field(form, 'name'), typeof pistes === 'string' ? pistes : '', field(form, 'mirror') === 'yes', random_hex(8));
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
