// The teams of a team event and their squads, read once per log state, and
// the batches the Teams tab writes: a team added, changed or removed, squad
// members added from a form or a pasted list, check-in of teams and members.
import type { Translator } from '../../i18n/translator';
import type { Json, LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import type { EnteredFencer, FencerValue } from '../entries/entries';
import { present_key } from '../entries/keys';
import { display_name } from '../entries/names';
import { FURTHER_RANKS } from '../event/kinds';
import { say, type Said } from '../pools/texts';
import { new_captain_code, used_codes } from './captain_access';
import { member_value, stored_object, team_value, type MemberValue, type TeamValue } from './kinds';
import { member_key, member_prefix, member_present_key, member_present_prefix, team_key, team_prefix } from './keys';
import { fresh_id, type RandomSource } from './random';

export interface TeamRow extends TeamValue {
  id: string;
  present: boolean;
}
export interface MemberRow extends MemberValue {
  id: string;
  teamId: string;
  name: string;
  present: boolean;
}

interface EventTeams {
  teams: TeamRow[];
  members: MemberRow[];
  /** Every team and member id the event has used, removed ones too. */
  teamIds: Set<string>;
  memberIds: Set<string>;
  sorted: Map<string, { teams: TeamRow[]; members: MemberRow[]; byTeam: Map<string, MemberRow[]> }>;
}

// One scan of the log per log state and event: every list below is a view of it.
const INDEX = new WeakMap<LogState, Map<string, EventTeams>>();

function event_teams(log: LogState, eventId: string): EventTeams {
  let events = INDEX.get(log);
  if (events === undefined) INDEX.set(log, (events = new Map()));
  let found = events.get(eventId);
  if (found !== undefined) return found;
  const teamP = team_prefix(eventId);
  const memberP = member_prefix(eventId);
  const teams: TeamRow[] = [];
  const members: MemberRow[] = [];
  const teamIds = new Set<string>();
  const memberIds = new Set<string>();
  const head = (key: string) => log.get(key)?.[0]?.value;
  for (const [key, heads] of log) {
    if (key.startsWith(teamP)) {
      const id = key.slice(teamP.length);
      if (id === '' || id.includes('/')) continue;
      teamIds.add(id);
      const v = heads[0].value === null ? NOTHING : team_value(heads[0].value);
      if (v !== NOTHING) teams.push({ id, ...v, present: head(present_key(eventId, id)) === true });
    } else if (key.startsWith(memberP)) {
      const [teamId, id, more] = key.slice(memberP.length).split('/');
      if (!teamId || !id || more !== undefined) continue;
      memberIds.add(id);
      const v = heads[0].value === null ? NOTHING : member_value(heads[0].value);
      if (v !== NOTHING) members.push({ id, teamId, ...v, name: display_name(v), present: head(member_present_key(eventId, teamId, id)) === true });
    }
  }
  found = { teams, members, teamIds, memberIds, sorted: new Map() };
  events.set(eventId, found);
  return found;
}

const collators = new Map<string, Intl.Collator>();
function collator(locale: string): Intl.Collator {
  let c = collators.get(locale);
  if (c === undefined) collators.set(locale, (c = new Intl.Collator(locale, { sensitivity: 'base' })));
  return c;
}

function sorted(log: LogState, eventId: string, locale: string) {
  const index = event_teams(log, eventId);
  let out = index.sorted.get(locale);
  if (out !== undefined) return out;
  const c = collator(locale);
  const teams = [...index.teams].sort((a, b) => c.compare(a.name, b.name) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const known = new Set(teams.map((t) => t.id));
  const members = index.members
    .filter((m) => known.has(m.teamId))
    .sort((a, b) => c.compare(a.family, b.family) || c.compare(a.given, b.given) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const byTeam = new Map<string, MemberRow[]>(teams.map((t) => [t.id, []]));
  for (const m of members) byTeam.get(m.teamId)!.push(m);
  out = { teams, members, byTeam };
  index.sorted.set(locale, out);
  return out;
}

/** Every team of the event with its check-in, by name (ignoring case and accents), then id. */
export const team_list = (log: LogState, eventId: string, locale = 'en'): TeamRow[] => sorted(log, eventId, locale).teams;

/** Every member of the event's teams, or of one team, by family then given name, then id. */
export function member_list(log: LogState, eventId: string, teamId?: string, locale = 'en'): MemberRow[] {
  const s = sorted(log, eventId, locale);
  return teamId === undefined ? s.members : (s.byTeam.get(teamId) ?? []);
}

/** Each team's members. */
export const members_by_team = (log: LogState, eventId: string, locale = 'en'): ReadonlyMap<string, MemberRow[]> => sorted(log, eventId, locale).byTeam;

export function find_team(log: LogState, eventId: string, teamId: string): TeamRow | null {
  return event_teams(log, eventId).teams.find((t) => t.id === teamId) ?? null;
}

/** A team as an entry of the event: its name as the family name, no given name. */
export function team_entry(t: TeamRow): EnteredFencer {
  const out: EnteredFencer = {
    id: t.id,
    given: '',
    family: t.name,
    club: t.club,
    nation: t.nation,
    licence: '',
    rank: t.rank,
    name: t.name,
    present: t.present,
  };
  for (const field of FURTHER_RANKS) if (t[field] !== undefined && t[field] !== 0) out[field] = t[field];
  if (t.hidden) out.hidden = true;
  return out;
}

/** The event's teams as entries, for an event with no fencers. */
export const team_entries = (log: LogState, eventId: string, locale = 'en'): EnteredFencer[] => team_list(log, eventId, locale).map(team_entry);

/** A source of fresh team ids that skips every team id the event has used. */
export const team_ids = (log: LogState, eventId: string, source: RandomSource) => {
  const used = new Set(event_teams(log, eventId).teamIds);
  return () => fresh_id(source, used);
};
export const member_ids = (log: LogState, eventId: string, source: RandomSource) => {
  const used = new Set(event_teams(log, eventId).memberIds);
  return () => fresh_id(source, used);
};

// The team form.
export const TEAM_NAME_MAX = 100;
export interface TeamForm {
  name: string;
  club: string;
  nation: string;
  rank: string;
}
export const EMPTY_TEAM_FORM: TeamForm = { name: '', club: '', nation: '', rank: '' };
export const team_form = (t: TeamValue): TeamForm => ({ name: t.name, club: t.club, nation: t.nation, rank: t.rank !== null ? String(t.rank) : '' });

export type Checked<T> = { ok: true; value: T } | { ok: false; problem: Said };

/** Up to three letters, upper case. */
export const clean_nation = (text: string): string => (text.match(/\p{L}/gu) ?? []).join('').toUpperCase().slice(0, 3);
/** A whole number above 0, else none. */
export function read_rank(text: string): number | null {
  const t = text.trim();
  return /^\d+$/.test(t) && Number(t) > 0 ? Number(t) : null;
}

export function check_team_form(form: TeamForm): Checked<Pick<TeamValue, 'name' | 'club' | 'nation' | 'rank'>> {
  const name = form.name.trim().replace(/\s+/g, ' ');
  if (name === '' || name.length > TEAM_NAME_MAX) return { ok: false, problem: { key: 'team_name_needed', params: { value1: TEAM_NAME_MAX } } };
  return { ok: true, value: { name, club: form.club.trim(), nation: clean_nation(form.nation), rank: read_rank(form.rank) } };
}

const refuse = (tr: Translator, problem: Said): never => {
  throw new Error(say(tr, problem));
};

/** "Add team": a new id and a new captain code. Fails with the text to show when the form is refused. */
export function add_team_writes(tr: Translator, log: LogState, eventId: string, form: TeamForm, source: RandomSource): [string, Json][] {
  const checked = check_team_form(form);
  if (!checked.ok) return refuse(tr, checked.problem);
  const id = team_ids(log, eventId, source)();
  const value: TeamValue = { ...checked.value, captainCode: new_captain_code(used_codes(log, eventId), source) };
  return [[team_key(eventId, id), value as unknown as Json]];
}

/** "Save" on an edited team: the form's fields over the stored record, so its id, code, captain and any other field stay. */
export function edit_team_writes(tr: Translator, log: LogState, eventId: string, teamId: string, form: TeamForm): [string, Json][] {
  const checked = check_team_form(form);
  if (!checked.ok) return refuse(tr, checked.problem);
  const key = team_key(eventId, teamId);
  const raw = stored_object(log, key);
  if (raw === null || team_value(raw) === NOTHING) return [];
  return [[key, { ...(raw as Record<string, Json>), ...checked.value }]];
}

const has_value = (log: LogState, key: string) => (log.get(key) ?? []).some((h) => h.value !== null);

/** Removing a team clears it, its check-in and every member and member check-in of it, in one batch. */
export function remove_team_writes(log: LogState, eventId: string, teamId: string): [string, Json][] {
  const out: [string, Json][] = [[team_key(eventId, teamId), null]];
  if (has_value(log, present_key(eventId, teamId))) out.push([present_key(eventId, teamId), null]);
  const prefixes = [member_prefix(eventId, teamId), member_present_prefix(eventId, teamId)];
  for (const [key, heads] of log) if (prefixes.some((p) => key.startsWith(p)) && heads.some((h) => h.value !== null)) out.push([key, null]);
  return out;
}

// Squads.
export interface MemberForm {
  family: string;
  given: string;
  club: string;
  nation: string;
  licence: string;
  rank: string;
}
export const member_form = (team: Pick<TeamValue, 'club' | 'nation'>): MemberForm => ({
  family: '',
  given: '',
  club: team.club,
  nation: team.nation,
  licence: '',
  rank: '',
});

export const MEMBER_LIMITS = { family: 60, given: 60, club: 100, licence: 40 } as const;

export function check_member_form(form: MemberForm): Checked<FencerValue> {
  const cut = (s: string, n: number) => s.trim().replace(/\s+/g, ' ').slice(0, n);
  const family = cut(form.family, MEMBER_LIMITS.family);
  const given = cut(form.given, MEMBER_LIMITS.given);
  if (family === '' && given === '') return { ok: false, problem: { key: 'team_member_name_needed' } };
  return {
    ok: true,
    value: {
      given,
      family,
      club: cut(form.club, MEMBER_LIMITS.club),
      nation: clean_nation(form.nation),
      licence: cut(form.licence, MEMBER_LIMITS.licence),
      rank: read_rank(form.rank),
    },
  };
}

const member_writes = (eventId: string, teamId: string, id: string, v: FencerValue): [string, Json][] => [
  [member_key(eventId, teamId, id), v as unknown as Json],
  [member_present_key(eventId, teamId, id), true],
];

/** "Add fencer": the member, checked in. */
export function add_member_writes(tr: Translator, log: LogState, eventId: string, teamId: string, form: MemberForm, source: RandomSource): [string, Json][] {
  const checked = check_member_form(form);
  if (!checked.ok) return refuse(tr, checked.problem);
  return member_writes(eventId, teamId, member_ids(log, eventId, source)(), checked.value);
}

const LIST_MARKER = /^\s*(?:(?:[-–—*+•◦▪▫‣·]+|\d{1,4}[.)])\s*)+/u;
const is_capitals = (word: string) => {
  const letters = word.match(/\p{L}/gu) ?? [];
  return letters.length >= 2 && word === word.toUpperCase() && word !== word.toLowerCase();
};

/**
 * A member's name as lists write it: a comma splits family from given names;
 * else leading words in capitals are the family name; else the last word is.
 */
export function split_member_name(text: string): { given: string; family: string } {
  const clean = text.replace(LIST_MARKER, '').replace(/\s+/g, ' ').trim();
  const comma = clean.indexOf(',');
  if (comma >= 0) return { family: clean.slice(0, comma).trim(), given: clean.slice(comma + 1).trim() };
  const words = clean.split(' ').filter(Boolean);
  let caps = 0;
  while (caps < words.length && is_capitals(words[caps])) caps++;
  if (caps > 0 && caps < words.length) return { family: words.slice(0, caps).join(' '), given: words.slice(caps).join(' ') };
  if (words.length === 0) return { given: '', family: '' };
  return { family: words[words.length - 1], given: words.slice(0, -1).join(' ') };
}

/** "Add squad": one member per name (the text split at line breaks, commas and semicolons), with the team's club and nation, checked in. */
export function paste_members_writes(log: LogState, eventId: string, team: TeamRow, text: string, source: RandomSource): [string, Json][] {
  const new_id = member_ids(log, eventId, source);
  const out: [string, Json][] = [];
  for (const piece of text.split(/[\r\n,;]+/)) {
    const { given, family } = split_member_name(piece);
    if (given === '' && family === '') continue;
    out.push(...member_writes(eventId, team.id, new_id(), { given, family, club: team.club, nation: team.nation, licence: '', rank: null }));
  }
  return out;
}

export const remove_member_writes = (eventId: string, teamId: string, memberId: string): [string, Json][] => [
  [member_key(eventId, teamId, memberId), null],
  [member_present_key(eventId, teamId, memberId), null],
];

export const member_here_writes = (eventId: string, teamId: string, memberId: string, here: boolean): [string, Json][] => [
  [member_present_key(eventId, teamId, memberId), here],
];
export const team_here_writes = (eventId: string, teamId: string, here: boolean): [string, Json][] => [[present_key(eventId, teamId), here]];

/** "Everyone is here" / "Check everyone out": every team not drawn into a stage whose check-in differs. */
export function all_teams_here_writes(eventId: string, teams: readonly TeamRow[], inDraw: ReadonlySet<string>, here: boolean): [string, Json][] {
  return teams.filter((t) => !inDraw.has(t.id) && t.present !== here).map((t) => [present_key(eventId, t.id), here]);
}

/** Lower case without accents, as names are compared. */
export const fold = (text: string): string =>
  text
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase();

/** The teams whose name, club or nation, or any member's name, club or licence, holds the text (ignoring case and accents). */
export function filter_teams(teams: readonly TeamRow[], members: ReadonlyMap<string, readonly MemberRow[]>, text: string): TeamRow[] {
  const q = fold(text.trim());
  if (q === '') return [...teams];
  const holds = (...fields: string[]) => fields.some((f) => fold(f).includes(q));
  return teams.filter(
    (t) => holds(t.name, t.club, t.nation) || (members.get(t.id) ?? []).some((m) => holds(m.name, `${m.given} ${m.family}`, m.club, m.licence)),
  );
}

export type TeamSort = 'name' | 'seeding';
/** By name as listed, or by seeding: ranked teams by rank, the rest after them by name. */
export function sort_teams(teams: readonly TeamRow[], by: TeamSort): TeamRow[] {
  if (by === 'name') return [...teams];
  const rank = (t: TeamRow) => (t.rank !== null && t.rank > 0 ? t.rank : Infinity);
  return teams
    .map((t, i) => ({ t, i }))
    .sort((a, b) => rank(a.t) - rank(b.t) || a.i - b.i)
    .map(({ t }) => t);
}
