// Laying out a stage before it starts: the piste and start time of every
// pool (or pool half) and of every table bout, and the call-room list that
// follows from the bouts' times. One-shot computations that write where
// records; a refused schedule fails with the text to show and writes nothing.
import type { Translator } from '../../i18n/translator';
import { TEAM_FORMATS } from '../event/model';
import type { DeRound } from '../event/rounds';
import type { DrawnPools } from '../pools/drawn_pools';
import type { Said } from '../pools/texts';
import type { BoutView, DeTable } from '../tableau/tableau';
import type { LogState } from '../../log/entry';
import { where_change, type Writes } from '../dispatch/where';
import { as_where } from '../dispatch/places';
import { bout_minutes } from './minutes';
import { hhmm, time_minutes } from './timetable';

/** Minutes since midnight of H:MM or HH:MM (spaces around allowed), else null. */
export const parse_time = (text: unknown): number | null => time_minutes(text);
/** Minutes as two-digit HH:MM, modulo 24 hours. */
export const format_time = (minutes: number): string => hhmm(minutes);

export interface ScheduledEvent {
  weapon: string;
  format?: string;
  team?: boolean;
}

const is_team = (e: ScheduledEvent): boolean => e.team === true || (TEAM_FORMATS as readonly string[]).includes(e.format ?? '');

/** Minutes of one wave of pools whose largest pool has `largest` fencers (or teams). */
export function wave_minutes(event: ScheduledEvent, largest: number): number {
  if (is_team(event)) return largest >= 4 ? 180 : 120;
  const base = largest >= 7 ? 90 : largest >= 6 ? 75 : 60;
  return event.weapon === 'sabre' ? Math.max(45, base - 15) : base;
}

/** Minutes of one table bout or team match. */
export const table_bout_minutes = (event: ScheduledEvent): number => bout_minutes(event);

export const POOL_START = '09:00';
export const TABLE_START = '11:00';

/** "Schedule & reports" as it opens: start 09:00, the wave of the largest pool (6 when there is none), flights automatic. */
export function pool_panel_defaults(event: ScheduledEvent, drawn: DrawnPools | null): { start: string; wave: number; flights: null } {
  const largest = Math.max(0, ...(drawn?.pools ?? []).map((p) => p.fencers.length));
  return { start: POOL_START, wave: wave_minutes(event, largest > 0 ? largest : 6), flights: null };
}

/** "Advance timetable" as it opens: start 11:00, the event's minutes per bout. */
export const table_panel_defaults = (event: ScheduledEvent): { start: string; boutMinutes: number } => ({
  start: TABLE_START,
  boutMinutes: table_bout_minutes(event),
});

export interface Scheduled {
  writes: Writes;
  /** Pools or bouts given a piste and a time. */
  count: number;
  message: Said;
}

const whole = (n: number, min: number): boolean => Number.isInteger(n) && n >= min;

/** The start time typed, or the refusal. */
function start_of(tr: Translator, text: string): number {
  const start = parse_time(text);
  if (start === null) throw new Error(tr.t('schedule_bad_start'));
  return start;
}

export interface PoolScheduleInput {
  log: LogState;
  eventId: string;
  drawn: DrawnPools;
  /** The venue's pistes in venue order. */
  pistes: readonly string[];
  start: string;
  /** Minutes per wave, at least 15. */
  wave: number;
  /** Pools per piste; null: automatic (every piste). */
  flights: number | null;
  /** The day written with each time. */
  date?: string;
}

/**
 * Pools in order onto the earliest-free piste (the first in list order on
 * ties), each keeping it for one wave; a two-piste pool takes the two
 * earliest-free pistes and starts when the later is free. With flights, only
 * as many pistes as a flight needs are used.
 */
export function schedule_pools(tr: Translator, input: PoolScheduleInput): Scheduled {
  const start = start_of(tr, input.start);
  if (!whole(input.wave, 15)) throw new Error(tr.t('schedule_short_wave'));
  const all = input.pistes.map((p) => p.trim()).filter((p) => p !== '');
  if (all.length === 0) throw new Error(tr.t('schedule_pools_no_pistes'));
  const pools = input.drawn.pools;
  const halves = pools.some((p) => p.second !== null) ? 2 : 1;
  const flights = input.flights !== null && whole(input.flights, 1) ? input.flights : null;
  const used = flights === null ? all : all.slice(0, Math.max(halves, Math.ceil(pools.length / flights) * halves));
  const free = used.map(() => start);
  const earliest = (n: number): number[] =>
    free
      .map((t, i) => [t, i] as const)
      .sort((a, b) => a[0] - b[0] || a[1] - b[1])
      .slice(0, n)
      .map(([, i]) => i);

  const writes: Writes = [];
  const put = (place: string, piste: number, at: number) => {
    const w = where_change(input.log, input.eventId, place, { piste: used[piste], time: format_time(at), ...(input.date ? { date: input.date } : {}) });
    if (w !== null) writes.push(w);
  };
  for (const sheet of pools) {
    const two = sheet.second !== null && used.length >= 2;
    const take = earliest(two ? 2 : 1);
    const at = Math.max(...take.map((i) => free[i]));
    for (const i of take) free[i] = at + input.wave;
    put(sheet.place, take[0], at);
    if (sheet.second !== null) put(sheet.second.place, take[two ? 1 : 0], at);
  }
  return { writes, count: pools.length, message: { key: 'schedule_pools_done', params: { count: pools.length } } };
}

export interface TableScheduleInput {
  log: LogState;
  eventId: string;
  table: DeTable;
  /** The sections panel's pistes. */
  pistes: readonly string[];
  start: string;
  /** Minutes per bout, at least 5. */
  boutMinutes: number;
  /** The rest between a fencer's bouts. */
  restMinutes: number;
  date?: string;
}

/**
 * Main-table bouts, largest table first and top to bottom (byes and decided
 * bouts skipped), each on the piste free earliest once its two feeding bouts
 * have ended plus the rest; a piste a feeder was fenced on wins a tie. The
 * third-place bout follows the semi-finals the same way.
 */
export function schedule_table(tr: Translator, input: TableScheduleInput): Scheduled {
  const start = start_of(tr, input.start);
  const b = input.boutMinutes;
  if (!whole(b, 5)) throw new Error(tr.t('schedule_short_bout'));
  const pistes = input.pistes.map((p) => p.trim()).filter((p) => p !== '');
  if (pistes.length === 0) throw new Error(tr.t('schedule_table_no_pistes'));
  const rest = Math.max(0, Number.isFinite(input.restMinutes) ? input.restMinutes : 0);
  const free = pistes.map(() => start);
  const ended = new Map<string, { end: number; piste: number }>();
  const writes: Writes = [];
  let count = 0;

  const place = (bout: BoutView, feeders: readonly string[]) => {
    let ready = start;
    const fed = new Set<number>();
    for (const key of feeders) {
      const f = ended.get(key);
      if (f === undefined) continue;
      ready = Math.max(ready, f.end + rest);
      fed.add(f.piste);
    }
    let best = -1;
    let bestAt = Infinity;
    for (let i = 0; i < pistes.length; i++) {
      const at = Math.max(free[i], ready);
      if (at < bestAt || (at === bestAt && fed.has(i) && !fed.has(best))) {
        best = i;
        bestAt = at;
      }
    }
    free[best] = bestAt + b;
    ended.set(bout.key, { end: bestAt + b, piste: best });
    count++;
    const w = where_change(input.log, input.eventId, bout.place, {
      piste: pistes[best],
      time: format_time(bestAt),
      ...(input.date ? { date: input.date } : {}),
    });
    if (w !== null) writes.push(w);
  };
  const waiting = (bout: BoutView) => !bout.bye && bout.winner === null;

  for (const round of input.table.tables) {
    for (const bout of round.bouts) {
      if (!waiting(bout)) continue;
      const n = bout.number;
      place(bout, [`${round.size * 2}/${2 * n - 1}`, `${round.size * 2}/${2 * n}`]);
    }
  }
  const third = input.table.third;
  if (third !== null && waiting(third)) place(third, ['4/1', '4/2']);
  return { writes, count, message: { key: 'schedule_table_done', params: { count } } };
}

export interface CallRoomRow {
  bout: BoutView;
  /** The size of the bout's round: 2 for the final and the third-place bout. */
  size: number;
  piste: string;
  /** The bout's time, or "". */
  time: string;
  /** Minutes of the call, or null when the bout has no time. */
  call: number | null;
  /** The call time, or "-". */
  shown: string;
  video: boolean;
  /** Both fencers reported. */
  ready: boolean;
  reported: [boolean, boolean];
}

const numeric = new Intl.Collator('en', { numeric: true });

/**
 * The call-room list of a table stage whose `callRoomFrom` is set (else
 * null): waiting bouts with both fencers of the main rounds and the final of
 * 8 at or below that size, and the third-place bout; called `callRoomMinutes`
 * (default 20) before their time, never before 00:00.
 */
export function call_room_list(table: DeTable, spec: Pick<DeRound, 'callRoomFrom' | 'callRoomMinutes' | 'videoFrom'>): CallRoomRow[] | null {
  const from = spec.callRoomFrom ?? 0;
  if (from <= 0) return null;
  const before = Math.max(0, spec.callRoomMinutes ?? 20);
  const video = spec.videoFrom ?? 0;
  const rows: CallRoomRow[] = [];
  const add = (bout: BoutView, size: number) => {
    if (bout.bye || bout.winner !== null || bout.top === null || bout.bottom === null) return;
    const where = as_where(bout.where);
    const at = parse_time(where.time);
    const call = at === null ? null : Math.max(0, at - before);
    const reported = where.reported ?? [false, false];
    rows.push({
      bout,
      size,
      piste: where.piste,
      time: at === null ? '' : format_time(at),
      call,
      shown: call === null ? '-' : format_time(call),
      video: video > 0 && size <= video,
      ready: reported[0] && reported[1],
      reported: [reported[0], reported[1]],
    });
  };
  for (const round of [...table.tables, ...table.final]) if (round.size <= from) for (const b of round.bouts) add(b, round.size);
  if (table.third !== null) add(table.third, 2);
  return rows.sort(
    (a, b) => (a.call ?? Infinity) - (b.call ?? Infinity) || b.size - a.size || numeric.compare(a.piste, b.piste) || numeric.compare(a.bout.key, b.bout.key),
  );
}

/** The call-room list's columns, marks and empty text. */
export const CALL_ROOM_TEXTS = {
  call: 'call_room_call',
  bout: 'call_room_bout',
  fencers: 'call_room_fencers',
  video: 'call_room_video',
  ready: 'call_room_ready',
  empty: 'call_room_empty',
} as const;

/** "Call room (n)". */
export const call_room_heading = (rows: readonly CallRoomRow[]): Said => ({ key: 'call_room_heading', params: { value1: rows.length } });
