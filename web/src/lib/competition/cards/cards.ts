// The event's register of cards: noting one against a bout, taking it back,
// the list and each bout's cards, and for a black card the one-click
// exclusion of its fencer. Cards change no score.
import type { Translator } from '../../i18n/translator';
import type { Json, LogState } from '../../log/entry';
import { random_hex } from '../../log/ids';
import { NOTHING } from '../../log/readers';
import { display_name } from '../entries/names';
import { read_kind } from '../event/kinds';
import { is_drawn } from '../event/stages';
import { out_writes } from '../pools/drawn_pools';
import { say, type Said } from '../pools/texts';
import type { EventStage } from '../results/results';
import { no_bout_writes } from '../tableau/tableau_actions';
import { bout_name_label, type NamedBout } from './bout_names';
import { card_key, card_prefix } from './keys';
import { card_value, COLOURS, type CardValue, type Colour } from './kinds';

type Writes = [string, Json][];

export const COLOUR_KEYS: Record<Colour, string> = {
  yellow: 'card_yellow',
  red: 'card_red',
  black: 'card_black',
  'p-yellow': 'card_p_yellow',
  'p-red': 'card_p_red',
  'p-black': 'card_p_black',
};

/** The colours offered when noting a card: P-yellow is read and shown only. */
export const OFFERED: readonly Colour[] = ['yellow', 'red', 'black', 'p-red', 'p-black'];

export const colour_label = (colour: Colour): Said => ({ key: COLOUR_KEYS[colour] });

/** A card id: the time as ISO 8601 UTC with milliseconds, "-", 8 random hex digits; ids sort as the cards were noted. */
export const card_id = (now: number, hex: string): string => `${new Date(now).toISOString()}-${hex}`;

export interface NoteCard {
  eventId: string;
  fencer: string;
  colour: string;
  /** The bout's name; "" when not against a bout. */
  at: string;
  /** The signed-in account's name; "" when none. */
  by: string;
  now: number;
  random_hex?: () => string;
}

/** "Note this card". A card for a fencer not entered, or of a colour there is none of, is refused and nothing written. */
export function note_card(tr: Translator, log: LogState, card: NoteCard): Writes {
  if (card.fencer === '' || read_kind(log, 'fencer', card.eventId, card.fencer) === NOTHING) throw new Error(tr.t('card_pick_fencer'));
  if (!(COLOURS as readonly string[]).includes(card.colour)) throw new Error(tr.t('card_pick_colour'));
  const value: CardValue = { fencer: card.fencer, colour: card.colour as Colour, at: card.at, by: card.by };
  const id = card_id(card.now, (card.random_hex ?? (() => random_hex(8)))());
  return [[card_key(card.eventId, id), value as unknown as Json]];
}

/** "Take back": the card's key set to null. */
export const take_back_card = (eventId: string, cardId: string): Writes => [[card_key(eventId, cardId), null]];

export interface CardRow extends CardValue {
  id: string;
  /** The fencer's display name; "" once they are no longer entered. */
  name: string;
}

/** "Take back {name}’s {colour} card". */
export const take_back_label = (card: CardRow): Said => ({ key: 'card_take_back_label', params: { value1: card.name, value2: colour_label(card.colour) } });

/** Every readable card of the event, in ascending key order: as noted. */
export function card_list(log: LogState, eventId: string): CardRow[] {
  const prefix = card_prefix(eventId);
  const rows: CardRow[] = [];
  for (const [key, heads] of log) {
    if (!key.startsWith(prefix) || heads.length === 0 || heads[0].value === null) continue;
    const v = card_value(heads[0].value);
    if (v === NOTHING) continue;
    const id = key.slice(prefix.length);
    const fencer = read_kind(log, 'fencer', eventId, v.fencer);
    rows.push({ ...v, id, name: fencer === NOTHING ? '' : display_name(fencer) });
  }
  return rows.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** The cards given in a bout: their `at` is the bout's name. */
export const bout_cards = (cards: readonly CardRow[], at: string): CardRow[] => (at === '' ? [] : cards.filter((c) => c.at === at));

/** A card's bout name and author joined by " · ", the bout name in the page's language. */
export function card_detail(tr: Translator, card: CardValue): string {
  const parts: string[] = [];
  if (card.at !== '') {
    const label = bout_name_label(card.at);
    parts.push(typeof label === 'string' ? label : say(tr, label));
  }
  if (card.by !== '') parts.push(card.by);
  return parts.join(' · ');
}

/** Fencers out as excluded: by a pool's status or unplaced as excluded by a table. */
export function excluded_fencers(stages: readonly EventStage[]): Set<string> {
  const out = new Set<string>();
  for (const s of stages) {
    if (s.kind === 'pools' && s.drawn !== null) for (const o of s.drawn.out) if (o.status === 'excluded') out.add(o.id);
    if (s.kind === 'de' && s.table !== null) for (const u of s.table.unplaced) if (u.note === 'excluded') out.add(u.id);
  }
  return out;
}

export interface BlackCardNotice {
  card: CardRow;
  /** "{name} has a black card ({bout})." */
  text: Said;
  /** "Exclude {name}". */
  button: Said;
}

/** A notice for every black card whose fencer is not excluded yet. */
export function black_card_notices(cards: readonly CardRow[], stages: readonly EventStage[]): BlackCardNotice[] {
  const excluded = excluded_fencers(stages);
  return cards
    .filter((c) => c.colour === 'black' && !excluded.has(c.fencer))
    .map((card) => ({
      card,
      text: {
        key: 'card_black_notice',
        params: { value1: card.name, value2: card.at === '' ? '' : { key: 'card_black_at', params: { value1: bout_name_label(card.at) } } },
      },
      button: { key: 'card_exclude', params: { value1: card.name } },
    }));
}

/**
 * "Exclude": the fencer's ready bout in the latest table that has one is
 * lost by exclusion; else, while the event's latest drawn stage is a round
 * of pools they are in, they are out of it as excluded; otherwise nothing
 * until a table bout of theirs is ready. Excluding them from pools once a
 * later stage is drawn would annul their bouts for everyone and make that
 * stage stale.
 */
export function exclude_after_black(log: LogState, eventId: string, stages: readonly EventStage[], fencerId: string): Writes {
  for (const s of [...stages].reverse()) {
    if (s.kind !== 'de' || s.table === null) continue;
    const bout = s.table.ready.find((b) => b.top?.fencer.id === fencerId || b.bottom?.fencer.id === fencerId);
    if (bout !== undefined) return no_bout_writes(eventId, s.table, bout.key, bout.top!.fencer.id === fencerId ? 'top' : 'bottom', 'excluded');
  }
  const latest = stages.filter(is_drawn).at(-1);
  if (latest?.kind !== 'pools' || latest.drawn === null) return [];
  const drawn = latest.drawn;
  if (!drawn.fencers.includes(fencerId)) return [];
  if (drawn.out.some((o) => o.id === fencerId && o.status === 'excluded')) return [];
  return out_writes(eventId, drawn.id, fencerId, 'excluded');
}

export interface Choice {
  id: string;
  label: Said | string;
}

/** The "Note this card" form's choices: fencers here by name, the colours offered, and (when the event has bouts) the chosen fencer's bouts. */
export function card_form_choices(
  fencers: readonly { id: string; name: string; present: boolean }[],
  bouts: readonly NamedBout[],
  fencerId: string,
): { fencers: Choice[]; colours: { colour: Colour; label: Said }[]; bouts: Choice[] | null } {
  return {
    fencers: fencers.filter((f) => f.present).map((f) => ({ id: f.id, label: f.name })),
    colours: OFFERED.map((colour) => ({ colour, label: colour_label(colour) })),
    bouts:
      bouts.length === 0
        ? null
        : [{ id: '', label: { key: 'card_no_bout' } }, ...bouts.filter((b) => b.fencers.includes(fencerId)).map((b) => ({ id: b.name, label: b.label }))],
  };
}

/** The bout chosen once the fencer changes: kept while it is one of theirs, else "Not against a bout". */
export const bout_after_fencer_change = (bouts: readonly NamedBout[], fencerId: string, at: string): string =>
  at !== '' && bouts.some((b) => b.name === at && b.fencers.includes(fencerId)) ? at : '';

/** A bout's "Add card" form: its two fencers, starting on the first and yellow; closed for an annulled pool bout. */
export const bout_card_form = (bout: NamedBout) => ({
  fencers: bout.fencers,
  fencer: bout.fencers[0],
  colour: 'yellow' as Colour,
  disabled: bout.annulled,
});
