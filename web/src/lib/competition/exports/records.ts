// What the exports read beside the derived stages, through the readers of
// the concepts that own them: the card register, where records, the teams
// with their members, and the legs of relay matches. A record that does not
// read counts as absent.
import type { Json, LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { card_list } from '../cards/cards';
import type { Colour } from '../cards/kinds';
import { as_where } from '../dispatch/places';
import { is_address } from '../dispatch/referees';
import type { FencerValue } from '../entries/entries';
import { read_kind } from '../event/kinds';
import { read_relay_match } from '../teams/relay_match';
import { members_by_team, team_list } from '../teams/teams';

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

/** The fields of a where record (a missing or unreadable one gives empty texts). */
export function where_fields(where: Json | null | undefined): WhereFields {
  const w = as_where(where);
  return {
    piste: w.piste,
    referee: w.referee,
    time: w.time ?? '',
    date: w.date ?? '',
    assistants: (w.assistants ?? []).map((a) => ({ role: a.role, referee: a.referee })),
  };
}

/** A referee's name as files and sheets show it: an e-mail address (an invited referee not yet signed in) names nobody. */
export const referee_name = (label: string): string => (is_address(label) ? '' : label.trim());

// ---- cards ----

export interface CardRow {
  id: string;
  fencer: string;
  /** The fencer's display name; empty when they are no longer entered. */
  name: string;
  nation: string;
  colour: Colour;
  /** The name of the bout, empty when not against a bout. */
  at: string;
  by: string;
}

/** The event's cards in ascending key order (which is the order they were noted). */
export function card_rows(log: LogState, eventId: string): CardRow[] {
  return card_list(log, eventId).map((c) => {
    const fencer = read_kind(log, 'fencer', eventId, c.fencer);
    return { id: c.id, fencer: c.fencer, name: c.name, nation: fencer === NOTHING ? '' : fencer.nation, colour: c.colour, at: c.at, by: c.by };
  });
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

/** The event's teams in the team list's order, each with its members in the member list's order. */
export function team_records(log: LogState, eventId: string): TeamRecord[] {
  const members = members_by_team(log, eventId);
  return team_list(log, eventId).map((t) => ({
    id: t.id,
    name: t.name,
    club: t.club,
    nation: t.nation,
    rank: t.rank,
    members: [...(members.get(t.id) ?? [])],
  }));
}

// ---- relay legs ----

export interface RelayLeg {
  leg: number;
  /** The match score at the end of the leg, side 0 first. */
  cumulative: [number, number];
  /** The member who fenced the leg for each side, when the line-ups name one. */
  members: [string | null, string | null];
}

/** The recorded legs of a relay match in leg order, with who fenced each. */
export function relay_legs(log: LogState, eventId: string, matchId: string): RelayLeg[] {
  return read_relay_match(log, eventId, matchId).evaluation.legs.map((l) => ({
    leg: l.leg,
    cumulative: [l.cumulative[0], l.cumulative[1]],
    members: [l.members[0] || null, l.members[1] || null],
  }));
}
