// The records of multi-weapon fixtures and best-of-9 matches as the console
// reads them: which matches have started, each fixture's weapon matches, and
// how long a team match takes. Nothing here writes; such records reach the
// log from elsewhere.
import type { LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { bout_leg_key, fixture_prefix, leg_key } from './keys';
import { read_team_kind, type ApprovalValue, type FixtureValue, type LeagueValue } from './kinds';

const holds_value = (log: LogState, key: string) => (log.get(key) ?? []).some((h) => h.value !== null);

/** A match with a first relay leg or a first team bout has started: its line-ups are no longer the captains' to change. */
export const match_started = (log: LogState, eventId: string, matchId: string): boolean =>
  holds_value(log, leg_key(eventId, matchId, 1)) || holds_value(log, bout_leg_key(eventId, matchId, 1));

export interface FixtureView extends FixtureValue {
  id: string;
  /** The weapon matches in the fixture's order: the listed weapons first, then the rest by label. */
  matches: { weapon: string; matchId: string }[];
  approvals: [ApprovalValue | null, ApprovalValue | null];
}

/** Every fixture of the event that reads, by id. */
export function fixture_matches(log: LogState, eventId: string): FixtureView[] {
  const prefix = fixture_prefix(eventId);
  const out: FixtureView[] = [];
  for (const key of log.keys()) {
    if (!key.startsWith(prefix)) continue;
    const id = key.slice(prefix.length);
    if (id === '' || id.includes('/')) continue;
    const v = read_team_kind(log, 'fixture', eventId, id);
    if (v === NOTHING) continue;
    const listed = (v.weaponOrder ?? []).filter((w, i, all) => Object.hasOwn(v.weaponMatches, w) && all.indexOf(w) === i);
    const rest = Object.keys(v.weaponMatches)
      .filter((w) => !listed.includes(w))
      .sort();
    const approval = (side: 0 | 1) => {
      const a = read_team_kind(log, 'approval', eventId, id, side);
      return a === NOTHING ? null : a;
    };
    out.push({
      id,
      ...v,
      matches: [...listed, ...rest].map((weapon) => ({ weapon, matchId: v.weaponMatches[weapon] })),
      approvals: [approval(0), approval(1)],
    });
  }
  return out.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function read_league(log: LogState, eventId: string): LeagueValue | null {
  const v = read_team_kind(log, 'league', eventId);
  return v === NOTHING ? null : v;
}

/** Minutes a team match takes, for timetables and referees' loads. */
export function team_match_minutes(format: string, weapon: string): number {
  if (format === 'bucs_3w' || format === 'winton_6w') return 90;
  if (format === 'best_of_9') return weapon === 'sabre' ? 45 : 60;
  return weapon === 'sabre' ? 60 : 75;
}
