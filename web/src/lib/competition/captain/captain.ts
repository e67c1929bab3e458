// What a team captain's phone shows of the log: the team's matches with
// their line-ups (the team's own, else its default order pre-filled), the
// squad's check-in and the default order, and the writes of each change.
import type { Json, LogState } from '../../log/entry';
import { derive_stages, type Stage } from '../event/stages';
import type { DrawnPools } from '../pools/drawn_pools';
import type { Said } from '../pools/texts';
import { where_fields } from '../../apparatus/apparatus_bouts';
import type { BoutView, DeTable } from '../tableau/tableau';
import { table_bouts } from '../tableau/tableau_actions';
import { default_lineup_key, lineup_key, member_present_key } from '../teams/keys';
import { read_lineup, read_match_meta, read_team_kind, type Lineup, type MatchMeta } from '../teams/kinds';
import { NOTHING } from '../../log/readers';
import { check_lineup, leg_members, relay_format_for_target, type RelayFormat } from '../teams/relay';
import { read_relay_match } from '../teams/relay_match';
import { find_team, member_list, team_list, type MemberRow } from '../teams/teams';

export type Writes = [string, Json][];

/** The local-storage key of a captain's session for one event. */
export const captain_session_key = (competitionId: string, eventId: string): string => `vanto:lan-captain:${competitionId}:${eventId}`;

export interface CaptainSession {
  token: string;
  devicePrefix: string;
  eventId: string;
  teamId: string;
  teamCode: string;
}

/** A stored session: it counts only with a token, a device prefix and a team, for this event. */
export function captain_session_of(text: string | null, eventId: string): CaptainSession | null {
  if (text === null) return null;
  try {
    const o = JSON.parse(text) as Record<string, unknown> | null;
    const str = (v: unknown) => (typeof v === 'string' ? v : '');
    if (o === null || typeof o !== 'object' || !str(o.token) || !str(o.devicePrefix) || !str(o.teamId) || o.eventId !== eventId) return null;
    return { token: str(o.token), devicePrefix: str(o.devicePrefix), eventId, teamId: str(o.teamId), teamCode: str(o.teamCode) };
  } catch {
    return null;
  }
}

/** The session an unlock's answer gives, or null when it is no success. */
export function unlocked_session(answer: unknown, eventId: string, typed: string): CaptainSession | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  if (
    typeof a.token !== 'string' ||
    a.token === '' ||
    typeof a.devicePrefix !== 'string' ||
    a.devicePrefix === '' ||
    typeof a.teamId !== 'string' ||
    a.teamId === ''
  )
    return null;
  const code = typeof a.teamCode === 'string' && a.teamCode !== '' ? a.teamCode : typed.toUpperCase();
  return { token: a.token, devicePrefix: a.devicePrefix, eventId, teamId: a.teamId, teamCode: code };
}

/** A typed team code: upper case, letters and digits only, at most 8 characters. */
export const typed_code = (text: string): string =>
  text
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '')
    .slice(0, 8);

/** The team the picker starts with: the only one, else none. */
export const preselected_team = (teams: readonly { id: string }[]): string => (teams.length === 1 ? teams[0].id : '');

export interface MatchCard {
  matchId: string;
  label: Said;
  opponent: string;
  side: 0 | 1;
  piste: string;
  meta: MatchMeta;
  lineup: Lineup;
  fromDefault: boolean;
  started: boolean;
  score: [number, number] | null;
  complete: boolean;
  format: RelayFormat;
}

const EMPTY: Lineup = { starters: ['', '', ''], reserve: null };

function lineup_of(log: LogState, eventId: string, teamId: string, matchId: string, side: 0 | 1): { lineup: Lineup; fromDefault: boolean } {
  const own = read_lineup(log, eventId, matchId, side);
  if (own !== null) return { lineup: own, fromDefault: false };
  const d = read_team_kind(log, 'defaultLineup', eventId, teamId);
  if (d === NOTHING) return { lineup: { ...EMPTY, starters: [...EMPTY.starters] }, fromDefault: false };
  return { lineup: { starters: [...d.starters], reserve: d.reserve, locked: false }, fromDefault: true };
}

function card(
  log: LogState,
  eventId: string,
  teamId: string,
  matchId: string,
  side: 0 | 1,
  label: Said,
  opponent: string,
  piste: string,
  target: number,
  /** Side 0's first: a pool bout's right, a table bout's top. */
  hits: [number, number] | null,
  decided: boolean,
): MatchCard {
  const format = relay_format_for_target(target);
  const match = read_relay_match(log, eventId, matchId, format);
  const legs = match.evaluation.legs.length;
  const { lineup, fromDefault } = lineup_of(log, eventId, teamId, matchId, side);
  return {
    matchId,
    label,
    opponent,
    side,
    piste,
    meta: read_match_meta(log, eventId, matchId),
    lineup,
    fromDefault,
    started: legs > 0 || decided,
    score: hits ?? (legs > 0 ? [match.evaluation.score[0], match.evaluation.score[1]] : null),
    complete: match.evaluation.status === 'complete' || decided,
    format,
  };
}

/** The team's matches, stage by stage: its pool bouts in pool order, then its table bouts with both teams. */
export function match_cards(log: LogState, eventId: string, teamId: string): MatchCard[] {
  const name = (id: string) => find_team(log, eventId, id)?.name ?? '';
  const out: MatchCard[] = [];
  for (const stage of derive_stages(log, eventId) as Stage[]) {
    if (stage.kind === 'pools') {
      const drawn = stage.drawn as DrawnPools | null;
      for (const sheet of drawn?.pools ?? []) {
        for (const b of sheet.bouts) {
          if (b.annulled || (b.right !== teamId && b.left !== teamId)) continue;
          const side = b.right === teamId ? 0 : 1;
          const where = sheet.second !== null && b.piste === 2 ? sheet.second.where : sheet.where;
          const hits: [number, number] | null = b.result === null ? null : [b.result.hits[0], b.result.hits[1]];
          const label: Said = { key: 'pool_number', params: { value1: sheet.number } };
          out.push(
            card(
              log,
              eventId,
              teamId,
              b.key,
              side,
              label,
              name(side === 0 ? b.left : b.right),
              where_fields(where).piste,
              drawn!.hits,
              hits,
              b.result !== null,
            ),
          );
        }
      }
    } else if (stage.table !== null) {
      const table = stage.table as DeTable;
      for (const b of table_bouts(table) as BoutView[]) {
        if (b.bye || b.top === null || b.bottom === null) continue;
        const top = b.top.fencer.id;
        const bottom = b.bottom.fencer.id;
        if (top !== teamId && bottom !== teamId) continue;
        const side = top === teamId ? 0 : 1;
        out.push(
          card(
            log,
            eventId,
            teamId,
            `${table.id}/${b.key}`,
            side,
            b.label,
            side === 0 ? b.bottom.fencer.name : b.top.fencer.name,
            b.where.piste,
            table.hits,
            b.hits ? [b.hits[0], b.hits[1]] : null,
            b.winner !== null,
          ),
        );
      }
    }
  }
  return out;
}

/** The starter slots the card's three choices are labelled with: 1-2-3 for the side that takes them, else 4-5-6. */
export const slot_numbers = (c: Pick<MatchCard, 'meta' | 'side'>): [number, number, number] => (c.meta.slots123 === c.side ? [1, 2, 3] : [4, 5, 6]);

/** Who opens and who anchors for the team, by member id, when both are known. */
export function opens_and_anchors(c: Pick<MatchCard, 'meta' | 'side' | 'lineup' | 'format'>): { opens: string; anchors: string; lastLeg: number } | null {
  const lineups: [Lineup | null, Lineup | null] = c.side === 0 ? [c.lineup, null] : [null, c.lineup];
  const legs = c.format.legs;
  const first = leg_members(c.meta, lineups, 1, legs, c.format.order).members[c.side];
  const last = leg_members(c.meta, lineups, legs, legs, c.format.order).members[c.side];
  return first !== null && last !== null ? { opens: first, anchors: last, lastLeg: legs } : null;
}

/** The line-up's problems against the team's members. */
export const lineup_problems = (lineup: Lineup, members: readonly MemberRow[]): Said[] => check_lineup(lineup, new Set(members.map((m) => m.id)));

/** A starter or the reserve changed: the side's whole line-up, `locked` kept. */
export function match_lineup_writes(
  eventId: string,
  c: Pick<MatchCard, 'matchId' | 'side' | 'lineup'>,
  field: 0 | 1 | 2 | 'reserve',
  memberId: string,
): Writes {
  const starters: [string, string, string] = [...c.lineup.starters];
  let reserve = c.lineup.reserve;
  if (field === 'reserve') reserve = memberId === '' ? null : memberId;
  else starters[field] = memberId;
  return [[lineup_key(eventId, c.matchId, c.side), { starters, reserve, locked: c.lineup.locked === true }]];
}

/** "Confirm & lock lineup". */
export const lock_writes = (eventId: string, c: Pick<MatchCard, 'matchId' | 'side' | 'lineup'>): Writes => [
  [lineup_key(eventId, c.matchId, c.side), { starters: [...c.lineup.starters], reserve: c.lineup.reserve, locked: true }],
];

/** The team's default order as stored, or three empty starters. */
export function default_lineup(log: LogState, eventId: string, teamId: string): Lineup {
  const d = read_team_kind(log, 'defaultLineup', eventId, teamId);
  return d === NOTHING ? { starters: ['', '', ''], reserve: null } : { starters: [...d.starters], reserve: d.reserve };
}

export function default_lineup_writes(eventId: string, teamId: string, current: Lineup, field: 0 | 1 | 2 | 'reserve', memberId: string): Writes {
  const starters: [string, string, string] = [...current.starters];
  let reserve = current.reserve;
  if (field === 'reserve') reserve = memberId === '' ? null : memberId;
  else starters[field] = memberId;
  return [[default_lineup_key(eventId, teamId), { starters, reserve, locked: false }]];
}

export const member_here_writes = (eventId: string, teamId: string, memberId: string, here: boolean): Writes => [
  [member_present_key(eventId, teamId, memberId), here],
];

export interface Squad {
  members: MemberRow[];
  ready: number;
}

export function squad(log: LogState, eventId: string, teamId: string, locale = 'en'): Squad {
  const members = member_list(log, eventId, teamId, locale);
  return { members, ready: members.filter((m) => m.present).length };
}

/** The team record's code, when the phone can read it (a captain's copy of the log has it taken out). */
export const team_code = (log: LogState, eventId: string, teamId: string): string => team_list(log, eventId).find((t) => t.id === teamId)?.captainCode ?? '';
