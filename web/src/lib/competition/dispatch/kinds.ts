// The value shapes of where records and auto-assign settings, registered as
// the kinds' readers when this module loads. Every module that reads these
// kinds reads through here.
import type { Json, LogState } from '../../log/entry';
import { count, flag, list_of, NOTHING, one_of, pair_of, read_value, record, set_reader, text, type Read, type Reader } from '../../log/readers';
import { dispatch_key, where_key } from './keys';

export const ASSISTANT_ROLES = ['V', 'A'] as const;
export type AssistantRole = (typeof ASSISTANT_ROLES)[number];

export interface Assistant {
  /** V: video referee; A: assistant. */
  role: AssistantRole;
  referee: string;
  official?: string;
}

/** Where a pool, pool half or bout is fenced and who referees it; every field optional. */
export interface WhereValue {
  piste?: string;
  /** The referee's label, or the address of one invited but not signed in yet. */
  referee?: string;
  /** The referee's id in the competition's referee list. */
  official?: string;
  /** HH:MM. */
  time?: string;
  /** YYYY-MM-DD. */
  date?: string;
  assistants?: Assistant[];
  /** Top and bottom fencer reported to the call room. */
  reported?: [boolean, boolean];
}

/** Auto-assign of a table. */
export interface DispatchSettings {
  active: boolean;
  /** Empty: any free venue piste. */
  pistes: string[];
  /** The table size down to which it acts; 2 is every round. */
  through?: number;
  restMinutes?: number;
  autoRef?: boolean;
  stickyRef?: boolean;
  /** Absent: every working referee. */
  referees?: string[];
}

export const where_value: Reader<WhereValue> = record(
  {},
  {
    piste: text,
    referee: text,
    official: text,
    time: text,
    date: text,
    assistants: list_of(record({ role: one_of(ASSISTANT_ROLES), referee: text }, { official: text })),
    reported: pair_of(flag),
  },
);

export const dispatch_settings: Reader<DispatchSettings> = record(
  { active: flag, pistes: list_of(text) },
  { through: count, restMinutes: count, autoRef: flag, stickyRef: flag, referees: list_of(text) },
);

set_reader('where', where_value as Reader<unknown>);
set_reader('dispatch', dispatch_settings as Reader<unknown>);

export const read_where_value = (log: LogState, eventId: string, place: string): Read<WhereValue> =>
  read_value(log, 'where', eventId, place) as Read<WhereValue>;
export const read_dispatch = (log: LogState, eventId: string, tableId: string): Read<DispatchSettings> =>
  read_value(log, 'dispatch', eventId, tableId) as Read<DispatchSettings>;

const isPlainObject = (v: unknown): v is Record<string, Json> => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * The stored record a write starts from, so fields the write does not own
 * (and fields a newer device added) survive it: {} when the key holds
 * nothing, null when it holds something that does not read, which is never
 * written over.
 */
function stored_object(log: LogState, key: string, reader: Reader<unknown>): Record<string, Json> | null {
  const value = log.get(key)?.[0]?.value;
  if (value === undefined || value === null) return {};
  return isPlainObject(value) && reader(value) !== NOTHING ? value : null;
}

export const stored_where = (log: LogState, eventId: string, place: string): Record<string, Json> | null =>
  stored_object(log, where_key(eventId, place), where_value as Reader<unknown>);
export const stored_dispatch = (log: LogState, eventId: string, tableId: string): Record<string, Json> | null =>
  stored_object(log, dispatch_key(eventId, tableId), dispatch_settings as Reader<unknown>);
