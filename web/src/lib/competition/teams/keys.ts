// Team events in the log: teams and their members, line-ups, relay legs,
// fixtures and their approvals, and the league.
import { make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = [
  'team',
  'member',
  'memberPresent',
  'defaultLineup',
  'matchMeta',
  'lineup',
  'leg',
  'boutLeg',
  'fixture',
  'approval',
  'league',
] as const satisfies readonly Kind[];

// A match id is the id of the bout or fixture match a team match belongs to;
// it may itself contain "/".
export const team_key = (eventId: string, teamId: string): string => make_key('team', eventId, teamId);
export const member_key = (eventId: string, teamId: string, memberId: string): string => make_key('member', eventId, teamId, memberId);
export const member_present_key = (eventId: string, teamId: string, memberId: string): string => make_key('memberPresent', eventId, teamId, memberId);
export const default_lineup_key = (eventId: string, teamId: string): string => make_key('defaultLineup', eventId, teamId);
export const match_meta_key = (eventId: string, matchId: string): string => make_key('matchMeta', eventId, matchId);
export const lineup_key = (eventId: string, matchId: string, side: 0 | 1): string => make_key('lineup', eventId, matchId, side);
export const leg_key = (eventId: string, matchId: string, legNo: number): string => make_key('leg', eventId, matchId, legNo);
export const bout_leg_key = (eventId: string, matchId: string, boutNo: number): string => make_key('boutLeg', eventId, matchId, boutNo);
export const fixture_key = (eventId: string, matchId: string): string => make_key('fixture', eventId, matchId);
export const approval_key = (eventId: string, matchId: string, side: 0 | 1): string => make_key('approval', eventId, matchId, side);
export const league_key = (eventId: string): string => make_key('league', eventId);

/** What every team key of the event begins with; the team id follows it. */
export const team_prefix = (eventId: string): string => `${make_key('team', eventId)}/`;
/** What the member keys of the event, or of one team, begin with. */
export const member_prefix = (eventId: string, teamId?: string): string =>
  teamId === undefined ? `${make_key('member', eventId)}/` : `${make_key('member', eventId, teamId)}/`;
export const member_present_prefix = (eventId: string, teamId?: string): string =>
  teamId === undefined ? `${make_key('memberPresent', eventId)}/` : `${make_key('memberPresent', eventId, teamId)}/`;
export const fixture_prefix = (eventId: string): string => `${make_key('fixture', eventId)}/`;
/** What the keys of a team match's line-ups, legs and team bouts begin with. */
export const lineup_prefix = (eventId: string, matchId: string): string => `${make_key('lineup', eventId, matchId)}/`;
export const leg_prefix = (eventId: string, matchId: string): string => `${make_key('leg', eventId, matchId)}/`;
export const bout_leg_prefix = (eventId: string, matchId: string): string => `${make_key('boutLeg', eventId, matchId)}/`;
