// Local mode's actions on one competition: its events, details, venue and pistes, and deleting it.
import english from '../i18n/catalogues/en.json';
import type { Catalogue, Translator } from '../i18n/translator';
import { rounds_key } from '../competition/event/keys';
import { check_event_fields, event_title, initial_rounds, type EventRecord } from '../competition/event/model';
import { parse_piste_list } from '../competition/pistes/piste_list';
import { delete_competition } from '../host/vault_commands';
import { random_hex, random_uuid } from '../log/ids';
import { event_prefix } from '../log/keys';
import { LogRegister } from '../log/register';
import { open_entry_store } from '../log/store';
import { competition_details_from_form, today } from './competition_form';
import { answer, field, problem } from './replies';
import { venue_named, venue_slug, write_competitions, write_venues, type LocalCompetition, type LocalVenue } from './storage';

const ENGLISH_CATALOGUE = english as Catalogue;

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

export async function competition_action(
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
      const event: EventRecord = { id: random_uuid(), ...fields };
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
        if (entries.some((e) => e.key.startsWith(event_prefix(id)))) return answer({ removing: id }, 400);
      }
      competition.events = competition.events.filter((e) => e.id !== id);
      save();
      return answer({ done: 'removed' });
    }
    case 'rename': {
      const id = field(form, 'id');
      const event = competition.events.find((e) => e.id === id);
      // A problem, not 404 {gone}: that would tell the page the whole competition went.
      if (event === undefined) return problem(tr.t('event_gone'));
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
        venues.push({ id: random_uuid(), name, country: competition.country, jurisdiction: null, slug: venue_slug(name), pistes, screens: [] });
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
        venues.push({
          id: random_uuid(),
          name,
          country: competition.country,
          jurisdiction: competition.jurisdiction,
          slug: venue_slug(name),
          pistes: [],
          screens: [],
        });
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
  const register = new LogRegister(`local.init-${random_hex(8)}`, await store.all());
  const entry = register.write(rounds_key(event.id), rounds);
  await store.add([entry], register.device);
}
