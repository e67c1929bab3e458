// The key grammar of competition data: `event/<eventId>/<kind>/...`. Keys are
// spelled here and in the concepts' own keys.ts, nowhere else.
import { compare_ids, type Json } from './entry';

// prettier-ignore
export const KINDS = [
  'fencer', 'present', 'format', 'targets', 'rounds', 'rankings', 'seeding', 'pools', 'bout', 'move',
  'late', 'out', 'tableau', 'swap', 'de', 'card', 'where', 'source', 'dispatch', 'team', 'member',
  'memberPresent', 'defaultLineup', 'matchMeta', 'lineup', 'leg', 'boutLeg', 'fixture', 'approval',
  'league', 'sparring',
] as const;
export type Kind = (typeof KINDS)[number];
const KIND_SET: ReadonlySet<string> = new Set(KINDS);

export function is_kind(text: string): text is Kind {
  return KIND_SET.has(text);
}

export interface ParsedKey {
  event: string;
  kind: Kind;
  rest: string[];
}

/** What every key of an event begins with. */
export function event_prefix(eventId: string): string {
  return `event/${eventId}/`;
}

/**
 * The kinds each LAN role may write besides the organizer, who writes all;
 * the LAN server holds the same lists (a display writes nothing).
 */
export const WRITABLE_KINDS = {
  desk: ['present', 'memberPresent'],
  referee: ['bout', 'de', 'card', 'leg', 'boutLeg', 'matchMeta', 'lineup'],
  captain: ['defaultLineup', 'memberPresent', 'lineup', 'approval'],
} as const satisfies Record<string, readonly Kind[]>;

export function make_key(kind: Kind, eventId: string, ...parts: (string | number)[]): string {
  return parts.length === 0 ? `${event_prefix(eventId)}${kind}` : `${event_prefix(eventId)}${kind}/${parts.join('/')}`;
}

export function parse_key(key: string): ParsedKey | null {
  const segments = key.split('/');
  if (segments.length < 3 || segments[0] !== 'event' || segments[1] === '') return null;
  const kind = segments[2];
  if (!is_kind(kind)) return null;
  return { event: segments[1], kind, rest: segments.slice(3) };
}

/** The two fencer ids of a bout key in ascending code-unit order. */
export function bout_pair(idA: string, idB: string): string {
  return compare_ids(idA, idB) <= 0 ? `${idA}:${idB}` : `${idB}:${idA}`;
}

/** [key, value] as pages hand changes to the sync session. */
export function key_value_pair(kind: Kind, eventId: string, ...rest: [...(string | number)[], Json]): [string, Json] {
  const value = rest[rest.length - 1] as Json;
  const parts = rest.slice(0, -1) as (string | number)[];
  return [make_key(kind, eventId, ...parts), value];
}
