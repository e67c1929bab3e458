// The keys each referee official and each team captain may write on the
// LAN: the host hands these lists to its server, which accepts nothing from
// a phone that they do not name. Every event's stages are derived once per
// computation, then every place is handed to whoever holds it, so the cost
// does not grow with the number of officials.
import type { Json, LogState } from '../log/entry';
import { card_prefix } from './cards/keys';
import { RefereeIndex, type Referee } from './dispatch/referees';
import { match_place, where_key } from './dispatch/keys';
import { as_where } from './dispatch/places';
import { derive_stages, type Stage } from './event/stages';
import type { DrawnPools } from './pools/drawn_pools';
import { de_key } from './tableau/keys';
import type { DeTable } from './tableau/tableau';
import { all_table_bouts } from './timetables/timetable';
import {
  approval_key,
  bout_leg_key,
  bout_leg_prefix,
  default_lineup_key,
  leg_key,
  leg_prefix,
  lineup_key,
  lineup_prefix,
  match_meta_key,
  member_present_key,
} from './teams/keys';
import { lineup_value } from './teams/kinds';
import { fixture_matches } from './teams/team_fixtures';
import { member_list, team_list } from './teams/teams';

/** Keys a referee official may write: exact keys, or any key under a prefix. */
export interface RefereeAllowlist {
  exact: string[];
  prefixes: string[];
}
/** Keys a team captain may write. */
export interface CaptainAllowlist {
  exact: string[];
}

/** An official as the competition lists them: an id, and the label a place's referee text may name them by. */
export interface Official {
  id: string;
  label?: string;
}

type Officials = readonly (string | Official)[];

// Who holds a place: its official id, else the one official labelled as its
// referee text, exactly as the phones match it.
function holder_index(officials: Officials): RefereeIndex {
  const referees: Referee[] = officials.map((o) => {
    const { id, label } = typeof o === 'string' ? { id: o, label: '' } : o;
    return { id, label: label ?? '', here: true, nation: '', club: '', category: '', weapons: '' };
  });
  return new RefereeIndex(referees);
}

class Grant {
  readonly exact = new Set<string>();
  readonly prefixes = new Set<string>();
}

const heads_value = (log: LogState, key: string): unknown => log.get(key)?.[0]?.value;
const is_live = (log: LogState, key: string): boolean => (log.get(key) ?? []).some((h) => h.value !== null);

const stages_of = (log: LogState, eventId: string): Stage[] => derive_stages(log, eventId) as Stage[];

/**
 * Every official's keys over the events: for each place (a pool, the half of
 * a pool on its second piste, a table bout, a fixture's weapon match) the
 * official holding it gets its result keys, a team match its line-ups, legs
 * and settings, and an event in which anything was granted its card prefix.
 */
export function referee_permissions_for(log: LogState, eventIds: readonly string[], officials: Officials): Record<string, RefereeAllowlist> {
  const index = holder_index(officials);
  const grants = new Map<string, Grant>();
  for (const o of officials) {
    const id = typeof o === 'string' ? o : o.id;
    if (id !== '' && !grants.has(id)) grants.set(id, new Grant());
  }
  for (const eventId of eventIds) {
    const team = team_list(log, eventId).length > 0;
    const grew = new Set<Grant>();
    const of = (where: unknown): Grant | null => {
      const w = as_where(where as Json | null);
      const holder = index.holder(w);
      return holder === null ? null : (grants.get(holder.id) ?? null);
    };
    const add_match = (g: Grant, matchId: string) => {
      g.exact.add(match_meta_key(eventId, matchId));
      g.prefixes.add(lineup_prefix(eventId, matchId));
      g.prefixes.add(leg_prefix(eventId, matchId));
      g.prefixes.add(bout_leg_prefix(eventId, matchId));
      grew.add(g);
    };
    const add_bout = (g: Grant | null, key: string, matchId: string) => {
      if (g === null) return;
      g.exact.add(key);
      grew.add(g);
      if (team) add_match(g, matchId);
    };
    for (const stage of stages_of(log, eventId)) {
      if (stage.kind === 'pools') {
        const drawn = stage.drawn as DrawnPools | null;
        for (const sheet of drawn?.pools ?? []) {
          const first = of(sheet.where);
          const second = sheet.second === null ? null : of(sheet.second.where);
          for (const b of sheet.bouts) add_bout(sheet.second !== null && b.piste === 2 ? second : first, b.key, b.key);
        }
      } else if (stage.table !== null) {
        const table = stage.table as DeTable;
        for (const b of all_table_bouts(table)) add_bout(of(b.where), de_key(eventId, table.id, b.key), `${table.id}/${b.key}`);
      }
    }
    for (const fixture of fixture_matches(log, eventId)) {
      for (const m of fixture.matches) {
        const g = of(heads_value(log, where_key(eventId, match_place(m.matchId))) ?? null);
        if (g !== null) add_match(g, m.matchId);
      }
    }
    for (const g of grew) g.prefixes.add(card_prefix(eventId));
  }
  const out: Record<string, RefereeAllowlist> = {};
  for (const [id, g] of grants) out[id] = { exact: [...g.exact], prefixes: [...g.prefixes] };
  return out;
}

/** One official's keys; none for no official. */
export function referee_permissions(log: LogState, eventIds: readonly string[], officialId: string | null, officials: Officials = []): RefereeAllowlist {
  if (officialId === null || officialId === '') return { exact: [], prefixes: [] };
  const others = officials.filter((o) => (typeof o === 'string' ? o : o.id) !== officialId);
  const own = officials.find((o) => (typeof o === 'string' ? o : o.id) === officialId) ?? officialId;
  return referee_permissions_for(log, eventIds, [own, ...others])[officialId];
}

/**
 * Every team's keys, under `<eventId>:<teamId>`: its default order and its
 * members' check-in, and the line-up of its side in each match that is
 * neither locked nor started, and its fixtures' approvals.
 */
export function captain_permissions_for(log: LogState, eventIds: readonly string[]): Record<string, CaptainAllowlist> {
  const out: Record<string, CaptainAllowlist> = {};
  for (const eventId of eventIds) {
    const grants = new Map<string, Set<string>>();
    for (const t of team_list(log, eventId)) {
      const keys = new Set<string>([default_lineup_key(eventId, t.id)]);
      for (const m of member_list(log, eventId, t.id)) keys.add(member_present_key(eventId, t.id, m.id));
      grants.set(t.id, keys);
    }
    if (grants.size === 0) continue;
    const add_lineup = (teamId: string, matchId: string, side: 0 | 1) => {
      const keys = grants.get(teamId);
      if (keys === undefined) return;
      const key = lineup_key(eventId, matchId, side);
      const stored = heads_value(log, key);
      const read = stored === undefined || stored === null ? null : lineup_value(stored);
      const locked = typeof read === 'object' && read !== null && read.locked === true;
      if (locked || is_live(log, leg_key(eventId, matchId, 1)) || is_live(log, bout_leg_key(eventId, matchId, 1))) return;
      keys.add(key);
    };
    for (const stage of stages_of(log, eventId)) {
      if (stage.kind === 'pools') {
        for (const sheet of (stage.drawn as DrawnPools | null)?.pools ?? []) {
          for (const b of sheet.bouts) {
            add_lineup(b.right, b.key, 0);
            add_lineup(b.left, b.key, 1);
          }
        }
      } else if (stage.table !== null) {
        const table = stage.table as DeTable;
        for (const b of all_table_bouts(table)) {
          if (b.bye) continue;
          const matchId = `${table.id}/${b.key}`;
          if (b.top !== null) add_lineup(b.top.fencer.id, matchId, 0);
          if (b.bottom !== null) add_lineup(b.bottom.fencer.id, matchId, 1);
        }
      }
    }
    for (const fixture of fixture_matches(log, eventId)) {
      ([fixture.home, fixture.away] as const).forEach((teamId, i) => {
        const side = i as 0 | 1;
        const keys = grants.get(teamId);
        if (keys === undefined) return;
        keys.add(approval_key(eventId, fixture.id, side));
        for (const m of fixture.matches) add_lineup(teamId, m.matchId, side);
      });
    }
    for (const [teamId, keys] of grants) out[`${eventId}:${teamId}`] = { exact: [...keys] };
  }
  return out;
}

/** One team's keys over the events; none for no team. */
export function captain_permissions(log: LogState, eventIds: readonly string[], teamId: string | null): CaptainAllowlist {
  if (teamId === null || teamId === '') return { exact: [] };
  const exact = eventIds.flatMap((e) => captain_permissions_for(log, [e])[`${e}:${teamId}`]?.exact ?? []);
  return { exact };
}
