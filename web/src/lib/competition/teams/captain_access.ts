// Captain access: each team's short code, the links that open the captain
// portal on a phone, and what the maker's service answers about them. The
// requests themselves are sent by the page; these build and read them.
import type { Translator } from '../../i18n/translator';
import type { Json, LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { say, type Said } from '../pools/texts';
import { stored_object, team_value } from './kinds';
import { team_key, team_prefix } from './keys';
import { random_bytes, type RandomSource } from './random';

/** No 0/O, 1/I: read aloud and typed on phones. 32 letters, so a byte's low five bits draw one uniformly. */
export const CODE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
export const CODE_LENGTH = 4;
const CODE_TRIES = 32;
const FALLBACK_LENGTH = 8;
export const TYPED_CODE_MAX = 8;

function draw_code(source: RandomSource, length: number): string {
  return Array.from(random_bytes(source, length), (b) => CODE_ALPHABET[b & 31]).join('');
}

/**
 * A fresh code, avoiding those in use. When every draw collides the code is a
 * longer random one rather than a fixed value, which anyone could guess.
 */
export function new_captain_code(used: ReadonlySet<string>, source: RandomSource): string {
  for (let i = 0; i < CODE_TRIES; i++) {
    const code = draw_code(source, CODE_LENGTH);
    if (!used.has(code)) return code;
  }
  return draw_code(source, FALLBACK_LENGTH);
}

/** A typed code: upper case, letters and digits only, at most 8 characters. */
export const normalize_captain_code = (text: string): string =>
  text
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '')
    .slice(0, TYPED_CODE_MAX);

/** The captain codes of every team of the event. */
export function used_codes(log: LogState, eventId: string): Set<string> {
  const prefix = team_prefix(eventId);
  const out = new Set<string>();
  for (const [key, heads] of log) {
    if (!key.startsWith(prefix)) continue;
    for (const head of heads) {
      const v = head.value === null ? NOTHING : team_value(head.value);
      if (v !== NOTHING && v.captainCode) out.add(v.captainCode);
    }
  }
  return out;
}

/** The team's record rewritten as stored with a new code; nothing for a record that does not read. */
function with_code(log: LogState, eventId: string, teamId: string, code: string): [string, Json][] {
  const key = team_key(eventId, teamId);
  const raw = stored_object(log, key);
  if (raw === null || team_value(raw) === NOTHING) return [];
  return [[key, { ...(raw as Record<string, Json>), captainCode: code }]];
}

/** "Rotate code": a new code for the team, so its old links stop working. */
export function rotate_code_writes(log: LogState, eventId: string, teamId: string, source: RandomSource): [string, Json][] {
  return with_code(log, eventId, teamId, new_captain_code(used_codes(log, eventId), source));
}

/** When the panel opens: a code for every team that has none, in one batch. */
export function missing_code_writes(log: LogState, eventId: string, teamIds: readonly string[], source: RandomSource): [string, Json][] {
  const used = used_codes(log, eventId);
  const out: [string, Json][] = [];
  for (const id of teamIds) {
    const raw = stored_object(log, team_key(eventId, id));
    const v = raw === null ? NOTHING : team_value(raw);
    if (v === NOTHING || v.captainCode) continue;
    const code = new_captain_code(used, source);
    used.add(code);
    out.push(...with_code(log, eventId, id, code));
  }
  return out;
}

/** Where this console stands: hosting the competition's LAN server, joined to one, or neither. */
export interface BaseInput {
  lan: { mode: 'host' | 'client'; base: string } | null;
  /** The hosting LAN server's addresses and port (host mode). */
  status: { addresses?: readonly { ip: string }[]; port: number } | null;
  origin: string;
}

/** The address phones reach the captain portal under; "" when a hosting server has no address. */
export function captain_base(input: BaseInput): string {
  let base: string;
  if (input.lan?.mode === 'host') {
    const ip = input.status?.addresses?.[0]?.ip;
    if (ip === undefined || ip === '' || input.status === null) return '';
    base = `http://${ip.includes(':') ? `[${ip}]` : ip}:${input.status.port}`;
  } else if (input.lan?.mode === 'client') base = input.lan.base;
  else base = input.origin;
  return base.replace(/\/+$/, '');
}

export const portal_link = (base: string, competitionId: string, eventId: string): string =>
  `${base}/captain/${competitionId}?${new URLSearchParams({ event: eventId })}`;
export const team_link = (base: string, competitionId: string, eventId: string, teamId: string, code: string): string =>
  `${base}/captain/${competitionId}?${new URLSearchParams({ event: eventId, team: teamId, code })}`;

export interface CaptainLink {
  link: string;
  code: string;
}
export interface CaptainLinks {
  portal: string;
  teams: Map<string, CaptainLink>;
}

export interface LinkTeam {
  id: string;
  code: string;
}

/** The links made here, from the base. */
export function local_links(base: string, competitionId: string, eventId: string, teams: readonly LinkTeam[]): CaptainLinks {
  return {
    portal: portal_link(base, competitionId, eventId),
    teams: new Map(teams.map((t) => [t.id, { link: team_link(base, competitionId, eventId, t.id, t.code), code: t.code }])),
  };
}

// The maker's service's paths and answers.
export const captain_link_path = (competitionId: string, eventId: string): string =>
  `/competitions/${competitionId}/captain-link?${new URLSearchParams({ event: eventId })}`;
export const team_link_path = (competitionId: string, eventId: string, teamId: string, code: string): string =>
  `/competitions/${competitionId}/captain-link?${new URLSearchParams({ event: eventId, team: teamId, code })}`;
export const invite_body = (eventId: string, teamId: string, email: string, code: string): Json => ({
  event: eventId,
  team: teamId,
  email: email.trim(),
  code,
});

const isPlainObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The event's answer: the portal and each team's link and code; null when it is not that shape. */
export function read_links_answer(answer: unknown): CaptainLinks | null {
  if (!isPlainObject(answer) || typeof answer.portal !== 'string') return null;
  const teams = new Map<string, CaptainLink>();
  if (isPlainObject(answer.teams)) {
    for (const [id, v] of Object.entries(answer.teams)) {
      if (isPlainObject(v) && typeof v.link === 'string' && typeof v.code === 'string') teams.set(id, { link: v.link, code: v.code });
    }
  }
  return { portal: answer.portal, teams };
}

/** One team's answer: its link; null when it is not that shape. */
export const read_team_link_answer = (answer: unknown): string | null => (isPlainObject(answer) && typeof answer.link === 'string' ? answer.link : null);

export const LINK_FAILED: Said = { key: 'captain_link_failed' };
export const INVITE_FAILED: Said = { key: 'captain_invite_failed' };

/**
 * The captain links: asked of the maker's service when `get` is given (a
 * signed-in account), with a team's own request where its code differs from
 * the service's; made here when there is no service or it fails and a base
 * is known. Fails with the "could not create" text otherwise.
 */
export async function captain_links(
  tr: Translator,
  base: string,
  competitionId: string,
  eventId: string,
  teams: readonly LinkTeam[],
  get?: (path: string) => Promise<unknown>,
): Promise<CaptainLinks> {
  if (get !== undefined) {
    try {
      const answer = read_links_answer(await get(captain_link_path(competitionId, eventId)));
      if (answer === null) throw new Error('unexpected answer');
      const out: CaptainLinks = { portal: answer.portal, teams: new Map() };
      for (const t of teams) {
        const known = answer.teams.get(t.id);
        if (known !== undefined && known.code === t.code) {
          out.teams.set(t.id, known);
          continue;
        }
        const link = read_team_link_answer(await get(team_link_path(competitionId, eventId, t.id, t.code)));
        if (link === null) throw new Error('unexpected answer');
        out.teams.set(t.id, { link, code: t.code });
      }
      return out;
    } catch {
      // The links made here stand in.
    }
  }
  if (base === '') throw new Error(say(tr, LINK_FAILED));
  return local_links(base, competitionId, eventId, teams);
}
