// The competition's timetable: every pool (or pool half) and table bout that
// has a start time, over all events, in the order they are fenced.
import type { Json } from '../../log/entry';
import type { Translator } from '../../i18n/translator';
import type { Stage } from '../event/stages';
import type { DrawnPools, PoolSheet } from '../pools/drawn_pools';
import { say } from '../pools/texts';
import type { BoutView, DeTable } from '../tableau/tableau';

export interface TimetableEvent {
  id: string;
  title: string;
  /** YYYY-MM-DD, when the event has a day of its own. */
  date?: string | null;
  team: boolean;
  stages: readonly Stage[];
}

export interface TimetableRow {
  eventId: string;
  date: string;
  /** Minutes of the day. */
  minutes: number;
  time: string;
  piste: string;
  event: string;
  label: string;
  detail: string;
  referee: string;
  done: boolean;
}

/** Minutes of H:MM or HH:MM (spaces around allowed), or null. */
export function time_minutes(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const m = /^\s*(\d{1,2}):(\d{2})\s*$/.exec(text);
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  return h <= 23 && min <= 59 ? h * 60 + min : null;
}

export const hhmm = (minutes: number): string => {
  const m = ((Math.round(minutes) % 1440) + 1440) % 1440;
  return `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
};

const field = (where: Json | null | undefined, name: string): string => {
  if (typeof where !== 'object' || where === null || Array.isArray(where)) return '';
  const v = where[name];
  return typeof v === 'string' ? v : '';
};

/** Every bout of a table, the third-place bout once. */
export function all_table_bouts(table: DeTable): BoutView[] {
  const bouts = [...table.tables, ...table.repechage, ...table.final, ...table.placements].flatMap((r) => r.bouts);
  if (table.third && !bouts.some((b) => b.key === table.third!.key)) bouts.push(table.third);
  return bouts;
}

const collator = new Intl.Collator('en', { numeric: true });

function pool_rows(tr: Translator, e: TimetableEvent, drawn: DrawnPools, round: number, rounds: number, day: string, out: TimetableRow[]): void {
  const prefix = rounds > 1 ? `R${round} ` : '';
  const unit = e.team ? 'timetable_teams' : 'timetable_fencers';
  const add = (sheet: PoolSheet, where: Json | null, half: 0 | 1 | 2) => {
    const minutes = time_minutes(field(where, 'time'));
    if (minutes === null) return;
    const bouts = sheet.bouts.filter((b) => !b.annulled && (half === 0 || b.piste === half));
    out.push({
      eventId: e.id,
      date: field(where, 'date') || day,
      minutes,
      time: hhmm(minutes),
      piste: field(where, 'piste'),
      event: e.title,
      label: `${prefix}${tr.t('pool_number', { value1: sheet.number })}${half === 0 ? '' : ` (P${half})`}`,
      detail: tr.t(unit, { count: sheet.fencers.length, value1: sheet.fencers.length }),
      referee: field(where, 'referee'),
      done: bouts.every((b) => b.result !== null),
    });
  };
  for (const sheet of drawn.pools) {
    if (sheet.second === null) add(sheet, sheet.where, 0);
    else {
      add(sheet, sheet.where, 1);
      add(sheet, sheet.second.where, 2);
    }
  }
}

function bout_rows(tr: Translator, e: TimetableEvent, table: DeTable, day: string, out: TimetableRow[]): void {
  for (const b of all_table_bouts(table)) {
    if (b.bye) continue;
    const minutes = time_minutes(b.where.time);
    if (minutes === null) continue;
    const names = [b.top?.fencer.name, b.bottom?.fencer.name].filter((n): n is string => typeof n === 'string' && n !== '');
    out.push({
      eventId: e.id,
      date: (typeof b.where.date === 'string' && b.where.date) || day,
      minutes,
      time: hhmm(minutes),
      piste: b.where.piste,
      event: e.title,
      label: say(tr, b.label),
      detail: names.length === 0 ? tr.t('timetable_tbd') : names.join(' vs '),
      referee: b.where.referee,
      done: b.winner !== null,
    });
  }
}

/** The rows, sorted by date, time, piste, event and label; `starts` stands in for an event's missing date. */
export function timetable_rows(tr: Translator, events: readonly TimetableEvent[], starts: string): TimetableRow[] {
  const out: TimetableRow[] = [];
  for (const e of events) {
    const day = e.date || starts;
    const rounds = e.stages.filter((s) => s.kind === 'pools').length;
    for (const s of e.stages) {
      if (s.kind === 'pools' && s.drawn !== null) pool_rows(tr, e, s.drawn as DrawnPools, s.ordinal, rounds, day, out);
      else if (s.kind === 'de' && s.table !== null) bout_rows(tr, e, s.table as DeTable, day, out);
    }
  }
  return out.sort(
    (a, b) =>
      (a.date < b.date ? -1 : a.date > b.date ? 1 : 0) ||
      a.minutes - b.minutes ||
      collator.compare(a.piste, b.piste) ||
      collator.compare(a.event, b.event) ||
      collator.compare(a.label, b.label),
  );
}

/** The timetable spans more than one day: it shows a Date column. */
export const spans_days = (rows: readonly TimetableRow[]): boolean => rows.some((r) => r.date !== rows[0].date);
