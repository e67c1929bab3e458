// The competition's referees as dispatch sees them: who is working, which
// referee a typed label or a place names, and whether a referee is neutral
// for a bout.
import { normalise_club, normalise_nation } from '../pools/pool_composer';
import type { Said } from '../pools/texts';
import type { WhereValue } from './kinds';

/** A referee of the competition (kept with the competition's details, not in the log). */
export interface Referee {
  id: string;
  /** The name shown and typed, else the e-mail address. */
  label: string;
  /** Signed in. */
  here: boolean;
  nation: string;
  club: string;
  category: string;
  /** Weapon codes as typed: "F E", "sabre/foil". */
  weapons: string;
  /** Checks fencers in at the desk rather than referees. */
  desk?: boolean;
}

/** Someone in a bout a referee must be neutral for: a fencer, or a member of a team in it. */
export interface Party {
  name: string;
  club: string;
  nation: string;
}

/**
 * Those here to referee. Desk officials check fencers in and are given no
 * pool or bout, so their phones show only the check-in lists.
 */
export const working_referees = (referees: readonly Referee[]): Referee[] => referees.filter((r) => r.here && r.desk !== true);

/** "Given nothing, as they haven’t signed in yet: …", or null when every referee is here. */
export function not_signed_in(referees: readonly Referee[]): Said | null {
  const away = referees.filter((r) => !r.here && r.desk !== true).map((r) => r.label);
  return away.length === 0 ? null : { key: 'dispatch_not_signed_in', params: { value1: away.join(', ') } };
}

/** Referees by id, and by label where only one referee has it. */
export class RefereeIndex {
  readonly #byId = new Map<string, Referee>();
  readonly #byLabel = new Map<string, Referee | null>();

  constructor(referees: readonly Referee[]) {
    for (const r of referees) {
      if (r.desk === true) continue;
      this.#byId.set(r.id, r);
      const label = r.label.trim();
      if (label === '') continue;
      // A label two referees share names neither: a namesake's phone would get the bout.
      this.#byLabel.set(label, this.#byLabel.has(label) ? null : r);
    }
  }

  by_id(id: string): Referee | null {
    return this.#byId.get(id) ?? null;
  }

  /** The one referee with exactly this label (trimmed), else null. */
  by_label(label: string): Referee | null {
    return this.#byLabel.get(label.trim()) ?? null;
  }

  /** Who holds a place: its official, else the one referee whose label it names, as the phones match it. */
  holder(where: Pick<WhereValue, 'official' | 'referee'>): Referee | null {
    if (where.official !== undefined && where.official !== '') return this.by_id(where.official);
    return where.referee !== undefined && where.referee.trim() !== '' ? this.by_label(where.referee) : null;
  }
}

export interface Conflict {
  kind: 'club' | 'nation';
  /** The first party the referee is not neutral for. */
  party: Party;
}

/**
 * A referee's club or nation shared with someone in the bout. Both sides
 * must have one: an empty club or nation is no club or nation, or every
 * referee without a club would clash with every fencer without one.
 */
export function referee_conflict(referee: Pick<Referee, 'club' | 'nation'>, parties: readonly Party[]): Conflict | null {
  const club = normalise_club(referee.club);
  const nation = normalise_nation(referee.nation);
  for (const party of parties) {
    if (club !== '' && normalise_club(party.club) === club) return { kind: 'club', party };
    if (nation !== '' && normalise_nation(party.nation) === nation) return { kind: 'nation', party };
  }
  return null;
}

/** "{referee} has a club conflict with {fencer} on Piste {piste}". */
export const conflict_text = (referee: string, fencer: string, piste: string): Said => ({
  key: 'dispatch_conflict',
  params: { value1: referee, value2: fencer, value3: piste },
});

/** A referee text with "@" is an address of someone invited, shown as such. */
export const is_address = (referee: string): boolean => referee.includes('@');

/** Piste names compare trimmed and case-insensitively. */
export const piste_id = (name: string): string => name.trim().toLowerCase();
