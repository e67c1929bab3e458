// Local mode: with nobody signed in, the page answers the maker's API paths
// itself from the two lists in local storage, in the service's shapes and texts.
import { category_suggestions } from '../competition/event/model';
import { event_progress, type EventProgress } from '../competition/event/progress';
import { LogRegister } from '../log/register';
import { open_entry_store } from '../log/store';
import type { Translator } from '../i18n/translator';
import { random_uuid } from '../log/ids';
import { competition_action } from './competition_actions';
import { competition_details_from_form } from './competition_form';
import { answer, form_of, GONE, problem } from './replies';
import { place_of, read_competitions, read_venues, venue_named, write_competitions, type LocalCompetition, type LocalVenue } from './storage';
import { venue_answer } from './venue_answers';

function public_competition(c: LocalCompetition, venues: LocalVenue[]) {
  const { events: _events, ...rest } = c;
  return { ...rest, place: place_of(venues, c), pistes: venue_named(venues, c.venue)?.pistes ?? [] };
}

/** Each event's progress from the competition's log; none when the log cannot be read. */
async function events_progress(competition: LocalCompetition): Promise<Map<string, EventProgress>> {
  const out = new Map<string, EventProgress>();
  try {
    const store = await open_entry_store(`competition-${competition.id}`);
    const log = new LogRegister('local', await store.all()).read();
    for (const e of competition.events) out.set(e.id, event_progress(log, e));
  } catch {
    // The list still answers; the page works the progress out itself.
  }
  return out;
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
    // One that has been fenced already lies in the past: no day has gone for it.
    const over = form.get('over') !== null;
    const { details, problem: text } = competition_details_from_form(form, tr, over ? '' : undefined);
    if (text !== null) return problem(text, 400, { ...details });
    const created: LocalCompetition = { ...details, id: random_uuid(), slug: '', published: false, test: false, events: [] };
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
    const progress = await events_progress(competition);
    return answer({
      competition: public_competition(competition, venues),
      events: competition.events.map((e) => ({ ...e, uploaded: false, progress: progress.get(e.id) ?? null })),
      organisers: [],
      referees: [],
      categories: category_suggestions(competition.country),
    });
  }
  return competition_action(competition, competitions, venues, form, tr);
}
