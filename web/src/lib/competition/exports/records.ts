// The stored records the exports read beside the derived stages: the card
// register, where records, teams with their members, and relay legs. Each
// is read with its stored shape; a record that does not fit counts as absent.
import { compare_ids, type Json, type LogState } from '../../log/entry';
import { make_key } from '../../log/keys';
import { NOTHING, count, list_of, one_of, pair_of, record, side, text, type Reader } from '../../log/readers';
import { card_key } from '../cards/keys';
import { fencer_value } from '../event/kinds';
import type { FencerValue } from '../entries/entries';
import { display_name } from '../entries/names';
import { leg_key, lineup_key, match_meta_key } from '../teams/keys';

const isPlainObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const head = (log: LogState, key: string): unknown => {
  const value = log.get(key)?.[0]?.value;
  return value === undefined ? null : value;
};
const read = <T>(log: LogState, key: string, reader: Reader<T>): T | null => {
  const value = head(log, key);
  if (value === null) return null;
  const got = reader(value);
  return got === NOTHING ? null : got;
};
const keys_under = (log: LogState, prefix: string): string[] => [...log.keys()].filter((k) => k.startsWith(prefix)).sort(compare_ids);

// ---- where records ----

export interface Assistant {
  role: 'V' | 'A';
  referee: string;
}
export interface WhereFields {
  piste: string;
  referee: string;
  time: string;
  date: string;
  assistants: Assistant[];
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The fields of a where record (a missing one gives empty texts). */
export function where_fields(where: Json | null | undefined): WhereFields {
  const w = isPlainObject(where) ? where : {};
  const assistants = Array.isArray(w.assistants)
    ? w.assistants.flatMap((a): Assistant[] => (isPlainObject(a) && (a.role === 'V' || a.role === 'A') ? [{ role: a.role, referee: str(a.referee) }] : []))
    : [];
  return { piste: str(w.piste), referee: str(w.referee), time: str(w.time), date: str(w.date), assistants };
}

/** A referee's name as files and sheets show it: an e-mail address (an invited referee not yet signed in) names nobody. */
export const referee_name = (label: string): string => (label.includes('@') ? '' : label.trim());

// ---- cards ----

export const CARD_COLOURS = ['yellow', 'red', 'black', 'p-yellow', 'p-red', 'p-black'] as const;
export type CardColour = (typeof CARD_COLOURS)[number];

export interface CardRow {
  id: string;
  fencer: string;
  /** The fencer's display name; empty when they are no longer entered. */
  name: string;
  nation: string;
  colour: CardColour;
  /** The name of the bout, empty when not against a bout. */
  at: string;
  by: string;
}

const card_value = record({ fencer: text, colour: one_of(CARD_COLOURS), at: text, by: text });

/** The event's cards in ascending key order (which is the order they were noted). */
export function card_rows(log: LogState, eventId: string): CardRow[] {
  const prefix = `${make_key('card', eventId)}/`;
  const out: CardRow[] = [];
  for (const key of keys_under(log, prefix)) {
    const id = key.slice(prefix.length);
    if (id === '' || card_key(eventId, id) !== key) continue;
    const card = read(log, key, card_value);
    if (card === null) continue;
    const fencer = read(log, make_key('fencer', eventId, card.fencer), fencer_value);
    out.push({ id, ...card, name: fencer ? display_name(fencer) : '', nation: fencer?.nation ?? '' });
  }
  return out;
}

// ---- teams ----

export interface TeamRecord {
  id: string;
  name: string;
  club: string;
  nation: string;
  rank: number | null;
  members: (FencerValue & { id: string })[];
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The event's teams by name (ignoring case and accents), then id, each with its members by family and given name. */
export function team_records(log: LogState, eventId: string): TeamRecord[] {
  const teamPrefix = `${make_key('team', eventId)}/`;
  const memberPrefix = `${make_key('member', eventId)}/`;
  const collator = new Intl.Collator('en', { sensitivity: 'base' });
  const teams = new Map<string, TeamRecord>();
  for (const key of keys_under(log, teamPrefix)) {
    const id = key.slice(teamPrefix.length);
    const v = head(log, key);
    if (id === '' || id.includes('/') || !isPlainObject(v) || typeof v.name !== 'string') continue;
    teams.set(id, { id, name: v.name, club: str(v.club), nation: str(v.nation), rank: finite(v.rank) ? v.rank : null, members: [] });
  }
  for (const key of keys_under(log, memberPrefix)) {
    const [teamId, memberId, ...more] = key.slice(memberPrefix.length).split('/');
    const team = teams.get(teamId);
    const member = read(log, key, fencer_value);
    if (team === undefined || !memberId || more.length > 0 || member === null) continue;
    team.members.push({ ...member, id: memberId });
  }
  const byName = (a: { family: string; given: string; id: string }, b: typeof a) =>
    collator.compare(`${a.family} ${a.given}`, `${b.family} ${b.given}`) || compare_ids(a.id, b.id);
  for (const t of teams.values()) t.members.sort(byName);
  return [...teams.values()].sort((a, b) => collator.compare(a.name, b.name) || compare_ids(a.id, b.id));
}

// ---- relay legs ----

export interface RelayLeg {
  leg: number;
  /** The match score at the end of the leg, side 0 first. */
  cumulative: [number, number];
  /** The member who fenced the leg for each side, when the line-ups name one. */
  members: [string | null, string | null];
}

/** The nine-leg order: the slot of the side fencing 1-2-3, then the other side's. */
const LEG_ORDER: readonly (readonly [number, number])[] = [
  [3, 6],
  [1, 5],
  [2, 4],
  [1, 6],
  [3, 4],
  [2, 5],
  [1, 4],
  [2, 6],
  [3, 5],
];
const LEGS = LEG_ORDER.length;

const lineup = record({ starters: list_of(text) }, { reserve: text });
const substitution = record({ side, replacedIndex: count, fromLeg: count });
const settings = record({ slots123: side }, { sub0: substitution, sub1: substitution });
const leg_value = record({ cumulative: pair_of(count) });

/** The recorded legs of a relay match in leg order, with who fenced each. */
export function relay_legs(log: LogState, eventId: string, matchId: string): RelayLeg[] {
  const meta = read(log, match_meta_key(eventId, matchId), settings);
  const lineups = ([0, 1] as const).map((s) => read(log, lineup_key(eventId, matchId, s), lineup));
  const subs = [meta?.sub0, meta?.sub1];
  const slots123 = meta?.slots123 ?? 0;
  const member = (s: 0 | 1, slot: number, leg: number): string | null => {
    const up = lineups[s];
    if (up === null) return null;
    const index = (slot - 1) % 3;
    const sub = subs[s];
    const id = sub && sub.side === s && sub.replacedIndex === index && leg >= sub.fromLeg && up.reserve ? up.reserve : up.starters[index];
    return id ? id : null;
  };
  const out: RelayLeg[] = [];
  for (let leg = 1; leg <= LEGS; leg++) {
    const value = read(log, leg_key(eventId, matchId, leg), leg_value);
    if (value === null) continue;
    const [a, b] = LEG_ORDER[leg - 1];
    const slots: [number, number] = slots123 === 0 ? [a, b] : [b, a];
    out.push({ leg, cumulative: value.cumulative, members: [member(0, slots[0], leg), member(1, slots[1], leg)] });
  }
  return out;
}
