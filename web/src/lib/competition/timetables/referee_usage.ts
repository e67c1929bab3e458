// How much each referee has been given, per day: pools, table bouts, video
// and assistant duties, and the minutes they come to.
import type { Json } from '../../log/entry';
import type { Stage } from '../event/stages';
import type { DrawnPools } from '../pools/drawn_pools';
import type { DeTable } from '../tableau/tableau';
import { bout_minutes, pool_minutes } from './minutes';
import { all_table_bouts } from './timetable';

export interface UsageReferee {
  id: string;
  name?: string;
  email?: string;
  nation?: string;
  club?: string;
  category?: string;
}

export interface UsageEvent {
  id: string;
  weapon: string;
  format?: string;
  date?: string | null;
  team: boolean;
  stages: readonly Stage[];
}

export interface UsageRow {
  date: string;
  /** The referee's id, or the label typed for one not in the list. */
  referee: string;
  name: string;
  nation: string;
  club: string;
  category: string;
  pools: number;
  poolBouts: number;
  deBouts: number;
  videoBouts: number;
  assistantBouts: number;
  teamMatches: number;
  minutes: number;
}

type Where = Record<string, Json>;
const as_where = (w: unknown): Where | null => (typeof w === 'object' && w !== null && !Array.isArray(w) ? (w as Where) : null);
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

class Tally {
  readonly rows = new Map<string, UsageRow>();
  readonly #byId: Map<string, UsageReferee>;
  readonly #byLabel: Map<string, UsageReferee>;

  constructor(referees: readonly UsageReferee[]) {
    this.#byId = new Map(referees.map((r) => [r.id, r]));
    this.#byLabel = new Map();
    for (const r of referees) {
      for (const label of [r.name, r.email]) if (label) this.#byLabel.set(label.trim().toLowerCase(), r);
    }
  }

  /** The row of whoever the official id or label names on that day; null for nobody. */
  row(date: string, official: string, label: string): UsageRow | null {
    const known = (official !== '' ? this.#byId.get(official) : undefined) ?? (label.trim() !== '' ? this.#byLabel.get(label.trim().toLowerCase()) : undefined);
    if (known === undefined && label.trim() === '') return null;
    const who = known?.id ?? `label:${label.trim().toLowerCase()}`;
    const key = `${date}\u0000${who}`;
    let row = this.rows.get(key);
    if (row === undefined) {
      row = {
        date,
        referee: known?.id ?? label.trim(),
        name: known ? known.name || known.email || known.id : label.trim(),
        nation: known?.nation ?? '',
        club: known?.club ?? '',
        category: known?.category ?? '',
        pools: 0,
        poolBouts: 0,
        deBouts: 0,
        videoBouts: 0,
        assistantBouts: 0,
        teamMatches: 0,
        minutes: 0,
      };
      this.rows.set(key, row);
    }
    return row;
  }

  of(date: string, where: Where | null): UsageRow | null {
    return where === null ? null : this.row(date, str(where.official), str(where.referee));
  }

  assistants(date: string, where: Where | null, minutes: number): void {
    const list = where?.assistants;
    if (!Array.isArray(list)) return;
    for (const a of list) {
      const assistant = as_where(a);
      const row = this.of(date, assistant);
      if (row === null) continue;
      if (assistant!.role === 'V') row.videoBouts++;
      else row.assistantBouts++;
      row.minutes += minutes;
    }
  }
}

function pools_usage(t: Tally, e: UsageEvent, drawn: DrawnPools, date: string, B: number): void {
  for (const sheet of drawn.pools) {
    const live = sheet.bouts.filter((b) => !b.annulled);
    if (e.team) {
      const counted = new Set<UsageRow>();
      for (const b of live) {
        const where = as_where(b.where) ?? as_where(sheet.where);
        const row = t.of(date, where);
        if (row !== null) {
          if (!counted.has(row)) {
            counted.add(row);
            row.pools++;
          }
          row.teamMatches++;
          row.minutes += B;
        }
        t.assistants(date, as_where(b.where), B);
      }
      continue;
    }
    const P = pool_minutes(e, sheet.fencers.length);
    const halves =
      sheet.second === null
        ? [{ where: sheet.where, bouts: live, minutes: P }]
        : [1, 2].map((h) => ({
            where: h === 1 ? sheet.where : sheet.second!.where,
            bouts: live.filter((b) => b.piste === h),
            minutes: Math.round(P / 2),
          }));
    for (const half of halves) {
      const row = t.of(date, as_where(half.where));
      if (row === null) continue;
      row.pools++;
      row.poolBouts += half.bouts.length;
      row.minutes += half.minutes;
    }
  }
}

function table_usage(t: Tally, e: UsageEvent, table: DeTable, date: string, B: number): void {
  for (const b of all_table_bouts(table)) {
    if (b.bye) continue;
    const where = as_where(b.where);
    const row = t.of(date, where);
    if (row !== null) {
      if (e.team) row.teamMatches++;
      else row.deBouts++;
      row.minutes += B;
    }
    t.assistants(date, where, B);
  }
}

/** One row per day and referee, by date, then most minutes, then name. */
export function referee_usage(events: readonly UsageEvent[], referees: readonly UsageReferee[], starts: string): UsageRow[] {
  const t = new Tally(referees);
  for (const e of events) {
    const date = e.date || starts;
    const B = bout_minutes(e);
    for (const s of e.stages) {
      if (s.kind === 'pools' && s.drawn !== null) pools_usage(t, e, s.drawn as DrawnPools, date, B);
      else if (s.kind === 'de' && s.table !== null) table_usage(t, e, s.table as DeTable, date, B);
    }
  }
  const collator = new Intl.Collator('en', { sensitivity: 'base' });
  return [...t.rows.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0) || b.minutes - a.minutes || collator.compare(a.name, b.name));
}

export const usage_hours = (minutes: number, digits: number): string => (minutes / 60).toFixed(digits);

const HEADER = [
  'Date',
  'Referee',
  'Nation',
  'Club',
  'Category',
  'Pools',
  'Pool bouts',
  'DE bouts',
  'Video bouts',
  'Assistant bouts',
  'Team matches',
  'Estimated minutes',
  'Estimated hours',
];

/**
 * A text cell as a spreadsheet takes it: quoted when it holds a quote, comma
 * or line break; one that would start a formula (= + - @) gets a leading '.
 */
function text_cell(value: string): string {
  const safe = /^[=+\-@]/.test(value) ? `'${value}` : value;
  return /[",\n\r]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

/** The usage as a CSV file's text: CR LF line ends and a final CR LF. */
export function usage_csv(rows: readonly UsageRow[]): string {
  const lines = [HEADER.join(',')];
  for (const r of rows) {
    const texts = [r.date, r.name, r.nation, r.club, r.category].map(text_cell);
    const numbers = [r.pools, r.poolBouts, r.deBouts, r.videoBouts, r.assistantBouts, r.teamMatches, r.minutes].map(String);
    lines.push([...texts, ...numbers, usage_hours(r.minutes, 2)].join(','));
  }
  return lines.join('\r\n') + '\r\n';
}
