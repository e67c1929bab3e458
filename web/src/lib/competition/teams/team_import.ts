// Teams coming in: an FIE team XML file, a CSV or tab-separated list with a
// team column, one team per line, or the fencers of another event grouped by
// club or nation; how such a list merges into the event's teams, and the one
// batch that enters it.
import type { Json } from '../../log/entry';
import { stored_value, type EnteredFencer, type FencerValue } from '../entries/entries';
import { xml_tags } from '../entries/fie_xml';
import { split_csv_line } from '../entries/import_text';
import type { Said } from '../pools/texts';
import { compare_for_seeding } from '../seeding/seeding';
import { new_captain_code } from './captain_access';
import { member_key, member_present_key, team_key } from './keys';
import type { TeamValue } from './kinds';
import type { RandomSource } from './random';
import { clean_nation, fold, split_member_name, type MemberRow, type TeamRow } from './teams';

export type ImportMember = FencerValue;
export interface ImportTeam {
  name: string;
  club: string;
  nation: string;
  rank: number | null;
  members: ImportMember[];
}
export type TeamFormat = 'fie' | 'csv' | 'tsv' | 'lines';
export type TeamRead = { ok: true; format: TeamFormat; teams: ImportTeam[] } | { ok: false; problem: Said };

const clean = (v: string | undefined) => (v ?? '').replace(/\u00a0/g, ' ').trim();
const whole = (v: string | undefined, max = Infinity): number | null => {
  const t = clean(v).replace(/^#/, '');
  return /^\d+$/.test(t) && Number(t) >= 1 && Number(t) <= max ? Number(t) : null;
};
/** Team names compare ignoring case and spaces. */
export const team_name_key = (name: string): string => name.toLowerCase().replace(/\s+/g, '');

/** Teams of the same name in one list are one team: members added up, details from the first that has them. */
function merge_same_named(teams: readonly ImportTeam[]): ImportTeam[] {
  const byName = new Map<string, ImportTeam>();
  for (const t of teams) {
    const key = team_name_key(t.name);
    const had = byName.get(key);
    if (had === undefined) {
      byName.set(key, { ...t, members: [...t.members] });
      continue;
    }
    had.club ||= t.club;
    had.nation ||= t.nation;
    had.rank ??= t.rank;
    had.members.push(...t.members);
  }
  return [...byName.values()];
}

const done = (format: TeamFormat, teams: ImportTeam[]): TeamRead => {
  const merged = merge_same_named(teams.filter((t) => t.name !== ''));
  return merged.length === 0 ? { ok: false, problem: { key: 'team_import_none' } } : { ok: true, format, teams: merged };
};

class TeamXmlError extends Error {}

function version_at_least(version: string, major: number, minor: number): boolean {
  const m = /^(\d+)(?:\.(\d+))?/.exec(version.trim());
  if (m === null) return false;
  const a = Number(m[1]);
  const b = Number(m[2] ?? 0);
  return a > major || (a === major && b >= minor);
}

function read_team_xml(text: string): ImportTeam[] {
  let root: string | null = null;
  let version = '';
  let inEquipes = false;
  let sawEquipes = false;
  let sawEquipe = false;
  let anyFinal = false;
  const raw: { team: Map<string, string>; fencers: Map<string, string>[] }[] = [];
  let current: (typeof raw)[number] | null = null;
  for (const tag of xml_tags(text)) {
    if (root === null) {
      if (tag.end) continue;
      root = tag.name;
      if (root !== 'CompetitionParEquipes' && root !== 'BaseCompetitionParEquipes') throw new TeamXmlError('team_xml_not_fie');
      version = clean(tag.attributes.get('Version'));
      continue;
    }
    if (tag.name === 'Equipes') {
      if (tag.end) inEquipes = false;
      else if (!tag.empty) inEquipes = sawEquipes = true;
      else sawEquipes = true;
      continue;
    }
    if (!inEquipes) continue;
    if (tag.name === 'Equipe') {
      if (tag.end) {
        current = null;
        continue;
      }
      sawEquipe = true;
      if (tag.attributes.has('RangFinal')) anyFinal = true;
      const entry = { team: tag.attributes, fencers: [] as Map<string, string>[] };
      raw.push(entry);
      current = tag.empty ? null : entry;
    } else if (tag.name === 'Tireur' && !tag.end && current !== null) current.fencers.push(tag.attributes);
  }
  if (root === null) throw new TeamXmlError('team_xml_not_fie');
  if (!sawEquipes) throw new TeamXmlError('team_xml_no_equipes');
  if (!sawEquipe) throw new TeamXmlError('team_xml_no_equipe');
  const byClassement = version_at_least(version, 3, 3) || anyFinal;
  return raw.map(({ team, fencers }) => {
    const club = clean(team.get('Club'));
    const nation = clean(team.get('Nation')).toUpperCase();
    const seed = byClassement ? (team.get('Classement') ?? team.get('RangInitial')) : (team.get('RangInitial') ?? team.get('Classement'));
    return {
      name: clean(team.get('Nom')),
      club,
      nation,
      rank: whole(seed),
      members: fencers
        .filter((f) => clean(f.get('Nom')) !== '' || clean(f.get('Prenom')) !== '')
        .map((f) => {
          const m: ImportMember = {
            given: clean(f.get('Prenom')),
            family: clean(f.get('Nom')),
            club: clean(f.get('Club')) || club,
            nation: (clean(f.get('Nation')) || nation).toUpperCase(),
            licence: clean(f.get('Licence') ?? f.get('License') ?? f.get('LicenceNat')).replace(/\s+/g, ''),
            rank: whole(f.get('RangInitial') ?? f.get('Classement')),
          };
          const dob = clean(f.get('DateNaissance'));
          if (dob !== '') m.dob = dob;
          return m;
        }),
    };
  });
}

type Column = 'team' | 'teamRank' | 'family' | 'given' | 'name' | 'club' | 'nation' | 'licence' | 'rank';
const HEADINGS: Record<Column, readonly string[]> = {
  team: ['team', 'team name', 'equipe', 'équipe', 'squad', 'mannschaft', 'equipo', 'squadra'],
  teamRank: ['team rank', 'team seed', 'seed'],
  family: ['family', 'last', 'last name', 'surname', 'nom', 'nachname', 'apellido', 'cognome'],
  given: ['given', 'first', 'first name', 'forename', 'prenom', 'prénom', 'vorname', 'nombre', 'nome'],
  name: ['name', 'fencer', 'full name', 'athlete', 'tireur'],
  club: ['club', 'school', 'university', 'uni', 'institution', 'verein', 'society'],
  nation: ['nation', 'country', 'nat', 'fed', 'federation', 'noc', 'ioc', 'pays', 'land'],
  licence: ['licence', 'license', 'bf', 'bfa', 'usfa', 'fie', 'id', 'membership', 'member id', 'number'],
  rank: ['rank', 'ranking', 'classement', 'rang', 'pos'],
};
const COLUMN_OF = new Map<string, Column>(Object.entries(HEADINGS).flatMap(([column, names]) => names.map((n) => [n, column as Column])));

function read_grouped(lines: readonly string[], separator: string): ImportTeam[] | null {
  const split = (line: string) => (separator === '\t' ? line.split('\t').map((c) => c.trim()) : split_csv_line(line, separator));
  const header = split(lines[0]).map((h) => h.trim().toLowerCase().replace(/\s+/g, ' '));
  const at = new Map<Column, number>();
  header.forEach((h, i) => {
    const column = COLUMN_OF.get(h);
    if (column !== undefined && !at.has(column)) at.set(column, i);
  });
  if (!at.has('team')) return null;
  const teams: ImportTeam[] = [];
  for (const line of lines.slice(1)) {
    const cells = split(line);
    const cell = (c: Column) => (at.has(c) ? clean(cells[at.get(c)!]) : '');
    const name = cell('team').replace(/\s+/g, ' ');
    if (name === '') continue;
    const team: ImportTeam = { name, club: cell('club'), nation: clean_nation(cell('nation')), rank: whole(cell('teamRank'), 99999), members: [] };
    const named = cell('family') !== '' || cell('given') !== '' ? { family: cell('family'), given: cell('given') } : split_member_name(cell('name'));
    if (named.family !== '' || named.given !== '') {
      team.members.push({ ...named, club: cell('club'), nation: clean_nation(cell('nation')), licence: cell('licence'), rank: whole(cell('rank')) });
    }
    teams.push(team);
  }
  return teams;
}

const LINE_MARKER = /^\s*(?:(?:[-–—*+•◦▪▫‣·]+|\d{1,4}[.)])\s*)+/u;

function read_lines(lines: readonly string[]): ImportTeam[] {
  const teams: ImportTeam[] = [];
  for (const raw of lines) {
    const line = raw.replace(LINE_MARKER, '').trim();
    if (line === '') continue;
    const colon = line.indexOf(':');
    let head = (colon < 0 ? line : line.slice(0, colon)).trim();
    const tail = colon < 0 ? '' : line.slice(colon + 1);
    const team: ImportTeam = { name: head, club: '', nation: '', rank: null, members: [] };
    const details = /^(.*?)\s*\(([^()]*)\)\s*$/.exec(head);
    if (details !== null) {
      head = details[1].trim();
      team.name = head;
      for (const part of details[2].split(/[,/|]/).map((p) => p.trim())) {
        if (part === '') continue;
        if (/^\p{Lu}{3}$/u.test(part) && team.nation === '') team.nation = part;
        else if (/^#?\d+$/.test(part) && team.rank === null) team.rank = whole(part);
        else if (team.club === '') team.club = part;
      }
    } else if (colon < 0 && head.includes(',')) {
      const [name, club, nation, rank] = head.split(',').map((p) => p.trim());
      Object.assign(team, { name, club: club ?? '', nation: clean_nation(nation ?? ''), rank: whole(rank) });
    }
    team.name = team.name.replace(/\s+/g, ' ');
    for (const piece of tail.split(/[,;]/)) {
      const named = split_member_name(piece);
      if (named.family !== '' || named.given !== '') team.members.push({ ...named, club: team.club, nation: team.nation, licence: '', rank: null });
    }
    teams.push(team);
  }
  return teams;
}

/** A team file or pasted text: FIE team XML, a list with a team column, or one team per line. */
export function read_team_text(input: string): TeamRead {
  const text = input.replace(/^\uFEFF/, '');
  if (text.trimStart().startsWith('<')) {
    try {
      return done('fie', read_team_xml(text));
    } catch (e) {
      return { ok: false, problem: { key: e instanceof TeamXmlError ? e.message : 'team_xml_unreadable' } };
    }
  }
  const lines = text.split(/\r\n|\r|\n/).filter((l) => l.trim() !== '');
  if (lines.length === 0) return { ok: false, problem: { key: 'team_import_none' } };
  const first = lines[0];
  const separator = first.includes('\t') ? '\t' : first.includes(';') ? ';' : first.includes(',') ? ',' : null;
  if (separator !== null) {
    const grouped = read_grouped(lines, separator);
    if (grouped !== null) return done(separator === '\t' ? 'tsv' : 'csv', grouped);
  }
  return done('lines', read_lines(lines));
}

export type GroupBy = 'club' | 'nation';

/**
 * "From another event": its fencers grouped by club or nation, groups by
 * label; a group of six or more is split, in ranking order, into ceil(n / 4)
 * teams as equal as can be (larger first). Teams are named by the label and
 * a number from 1.
 */
export function teams_from_event(fencers: readonly EnteredFencer[], by: GroupBy, locale = 'en'): ImportTeam[] {
  const groups = new Map<string, { label: string; fencers: EnteredFencer[] }>();
  for (const f of fencers) {
    const label = f[by].trim().replace(/\s+/g, ' ');
    if (label === '') continue;
    const key = team_name_key(label);
    const g = groups.get(key);
    if (g === undefined) groups.set(key, { label, fencers: [f] });
    else g.fencers.push(f);
  }
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  const out: ImportTeam[] = [];
  for (const g of [...groups.values()].sort((a, b) => collator.compare(a.label, b.label))) {
    const list = [...g.fencers].sort((a, b) => compare_for_seeding(a, b, { order: 'rank-first' }));
    const count = list.length >= 6 ? Math.ceil(list.length / 4) : 1;
    const base = Math.floor(list.length / count);
    const extra = list.length % count;
    let at = 0;
    for (let i = 0; i < count; i++) {
      const size = base + (i < extra ? 1 : 0);
      const members = list.slice(at, at + size).map((f): ImportMember => {
        const { id: _id, name: _name, present: _present, hidden: _hidden, ...value } = f;
        return value;
      });
      at += size;
      out.push({ name: `${g.label} ${i + 1}`, club: by === 'club' ? g.label : '', nation: by === 'nation' ? clean_nation(g.label) : '', rank: null, members });
    }
  }
  return out;
}

// Member names compare ignoring case and accents; licences decide when both have one.
const same_member = (a: Pick<FencerValue, 'licence' | 'given' | 'family'>, b: Pick<FencerValue, 'licence' | 'given' | 'family'>) =>
  a.licence.trim() !== '' && b.licence.trim() !== ''
    ? a.licence.trim().toLowerCase() === b.licence.trim().toLowerCase()
    : fold(a.family.trim()) === fold(b.family.trim()) && fold(a.given.trim()) === fold(b.given.trim());

function new_members(known: readonly Pick<FencerValue, 'licence' | 'given' | 'family'>[], incoming: readonly ImportMember[]): ImportMember[] {
  const seen = [...known];
  const out: ImportMember[] = [];
  for (const m of incoming) {
    if (seen.some((k) => same_member(k, m))) continue;
    seen.push(m);
    out.push(m);
  }
  return out;
}

export interface TeamImportComparison {
  /** Teams not entered yet, each with its members (repeats dropped). */
  added: ImportTeam[];
  /** Teams already entered, with the members they do not have yet. */
  existing: { team: TeamRow; members: ImportMember[] }[];
  /** Fencers to add, over all teams. */
  fencers: number;
}

/** An incoming list against the entered teams: a team of the same name gains only members it lacks. */
export function compare_team_import(
  entered: readonly TeamRow[],
  members: ReadonlyMap<string, readonly MemberRow[]>,
  incoming: readonly ImportTeam[],
): TeamImportComparison {
  const byName = new Map(entered.map((t) => [team_name_key(t.name), t]));
  const out: TeamImportComparison = { added: [], existing: [], fencers: 0 };
  for (const t of incoming) {
    const team = byName.get(team_name_key(t.name));
    if (team === undefined) {
      const list = new_members([], t.members);
      out.added.push({ ...t, members: list });
      out.fencers += list.length;
    } else {
      const list = new_members(members.get(team.id) ?? [], t.members);
      out.existing.push({ team, members: list });
      out.fencers += list.length;
    }
  }
  return out;
}

/** Whether committing would enter anything. */
export const imports_anything = (c: TeamImportComparison): boolean => c.added.length > 0 || c.fencers > 0;

/** One batch: each new team with a new id and captain code, each new member checked in. */
export function team_import_writes(
  eventId: string,
  c: TeamImportComparison,
  ids: { team: () => string; member: () => string },
  usedCodes: ReadonlySet<string>,
  source: RandomSource,
): [string, Json][] {
  const codes = new Set(usedCodes);
  const out: [string, Json][] = [];
  const add_members = (teamId: string, list: readonly ImportMember[]) => {
    for (const m of list) {
      const id = ids.member();
      out.push([member_key(eventId, teamId, id), stored_value(m) as unknown as Json], [member_present_key(eventId, teamId, id), true]);
    }
  };
  for (const t of c.added) {
    const id = ids.team();
    const code = new_captain_code(codes, source);
    codes.add(code);
    const value: TeamValue = { name: t.name, club: t.club, nation: t.nation, rank: t.rank, captainCode: code };
    out.push([team_key(eventId, id), value as unknown as Json]);
    add_members(id, t.members);
  }
  for (const e of c.existing) add_members(e.team.id, e.members);
  return out;
}

/** The report after a commit. */
export const import_done = (c: TeamImportComparison): Said =>
  imports_anything(c) ? { key: 'team_import_done', params: { value1: c.added.length, value2: c.fencers } } : { key: 'team_import_nothing' };

export const TEAM_FORMAT_KEYS: Record<TeamFormat, string> = {
  fie: 'import_format_fie',
  csv: 'import_format_csv',
  tsv: 'import_format_tsv',
  lines: 'team_import_format_lines',
};
