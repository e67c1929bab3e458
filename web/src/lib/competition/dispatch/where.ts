// Where records as the console edits them: reading a place's record, writing
// only the fields an action owns, the editor's summary and assistant fields,
// and the texts of a where or settings key two devices disagree about.
import type { Translator } from '../../i18n/translator';
import type { Json, LogState } from '../../log/entry';
import { parse_key } from '../../log/keys';
import type { ChangeText } from '../event/describe';
import { say, type Said } from '../pools/texts';
import { hhmm as format_time, time_minutes as parse_time } from '../timetables/timetable';
import { where_key } from './keys';
import { read_where_value, stored_where, where_value, type Assistant, type AssistantRole } from './kinds';
import { as_where, type WhereView } from './places';
import type { RefereeIndex } from './referees';

export type Writes = [string, Json][];

/** A place's where record as read; piste and referee "" when not set. */
export function read_where(log: LogState, eventId: string, place: string): WhereView {
  const v = read_where_value(log, eventId, place);
  return as_where(typeof v === 'symbol' ? null : (v as Json));
}

/** What a write changes: a field given as undefined or "" is removed, every other field kept. */
export type WhereChange = { [K in 'piste' | 'referee' | 'official' | 'time' | 'date']?: string } & {
  assistants?: Assistant[];
  reported?: [boolean, boolean];
};

const canonical = (v: Json): string =>
  JSON.stringify(v, (_k, x: Json) =>
    x !== null && typeof x === 'object' && !Array.isArray(x) ? Object.fromEntries(Object.entries(x).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) : x,
  );

/**
 * The write of a change to one place, or null when it changes nothing or the
 * stored record does not read (it is never written over). Fields the change
 * does not name survive, those of newer devices too; a record left empty
 * becomes null.
 */
export function where_change(log: LogState, eventId: string, place: string, change: WhereChange): [string, Json] | null {
  const stored = stored_where(log, eventId, place);
  if (stored === null) return null;
  const next: Record<string, Json> = { ...stored };
  for (const [field, value] of Object.entries(change)) {
    const empty = value === undefined || value === '' || (Array.isArray(value) && value.length === 0 && field === 'assistants');
    if (empty) delete next[field];
    else next[field] = value as unknown as Json;
  }
  if (canonical(next) === canonical(stored)) return null;
  return [where_key(eventId, place), Object.keys(next).length === 0 ? null : next];
}

/** The referee fields of a label: `official` only when exactly one referee has that label, so no namesake's phone gets the bout. */
export function referee_fields(label: string, referees: RefereeIndex, kept?: { referee?: string; official?: string }): { referee: string; official: string } {
  const text = label.trim();
  if (text === '') return { referee: '', official: '' };
  // An unchanged label keeps its official, as a draw or a replacement set it.
  if (kept !== undefined && (kept.referee ?? '').trim() === text) return { referee: text, official: kept.official ?? '' };
  return { referee: text, official: referees.by_label(text)?.id ?? '' };
}

/** What the pool and bout editors type; a field left out stays as it is. */
export interface WhereEdit {
  piste?: string;
  referee?: string;
  time?: string;
  /** The video referee; "" removes them. */
  video?: string;
  /** Assistant 1 and 2; an emptied one is removed. */
  assistants?: readonly [string, string];
}

/** "Set a where": the edited fields of a place, its other fields kept. Refuses a time that is not H:MM. */
export function set_where(tr: Translator, log: LogState, eventId: string, place: string, edit: WhereEdit, referees: RefereeIndex): Writes {
  const current = read_where(log, eventId, place);
  const change: WhereChange = {};
  if (edit.piste !== undefined) change.piste = edit.piste.trim();
  if (edit.referee !== undefined) Object.assign(change, referee_fields(edit.referee, referees, current));
  if (edit.time !== undefined) {
    const minutes = parse_time(edit.time);
    if (edit.time.trim() !== '' && minutes === null) throw new Error(tr.t('where_bad_time'));
    change.time = minutes === null ? '' : format_time(minutes);
  }
  if (edit.video !== undefined || edit.assistants !== undefined) {
    const had = current.assistants ?? [];
    const typed = (role: AssistantRole, labels: readonly string[]): Assistant[] => {
      const before = had.filter((a) => a.role === role);
      return labels.flatMap((label, i) => {
        const f = referee_fields(label, referees, before[i]);
        if (f.referee === '') return [];
        return [f.official !== '' ? { role, referee: f.referee, official: f.official } : { role, referee: f.referee }];
      });
    };
    const video = edit.video !== undefined ? typed('V', [edit.video]) : had.filter((a) => a.role === 'V');
    const assistants = edit.assistants !== undefined ? typed('A', edit.assistants) : had.filter((a) => a.role === 'A');
    change.assistants = [...video, ...assistants];
  }
  const write = where_change(log, eventId, place, change);
  return write === null ? [] : [write];
}

/** Whether a bout's editor shows "Video referee", "Assistant 1" and "Assistant 2": it has assistants, or its round is at or below `videoFrom`. */
export const shows_assistants = (where: WhereView, roundSize: number, videoFrom: number | undefined): boolean =>
  (where.assistants?.length ?? 0) > 0 || (videoFrom !== undefined && videoFrom > 0 && roundSize <= videoFrom);

/** The assistant fields as the editor fills them. */
export function assistant_fields(where: WhereView): { video: string; assistants: [string, string] } {
  const list = where.assistants ?? [];
  const a = list.filter((x) => x.role === 'A');
  return { video: list.find((x) => x.role === 'V')?.referee ?? '', assistants: [a[0]?.referee ?? '', a[1]?.referee ?? ''] };
}

/** A table bout editor's summary: time, piste, referee, video, assistants joined by " · ", or "Piste, referee, or no bout". */
export function where_summary(tr: Translator, where: WhereView): string {
  const parts: string[] = [];
  if (where.time) parts.push(where.time);
  if (where.piste) parts.push(tr.t('where_summary_piste', { value1: where.piste }));
  if (where.referee) parts.push(tr.t('where_summary_referee', { value1: where.referee }));
  const of = (role: AssistantRole) => (where.assistants ?? []).filter((a) => a.role === role).map((a) => a.referee);
  if (of('V').length > 0) parts.push(tr.t('where_summary_video', { value1: of('V').join(', ') }));
  if (of('A').length > 0) parts.push(tr.t('where_summary_assistants', { value1: of('A').join(', ') }));
  return parts.length === 0 ? tr.t('where_summary_empty') : parts.join(' · ');
}

/** What a where record or auto-assign settings key says; null for another kind. */
export function describe_dispatch_change(tr: Translator, _log: LogState, eventId: string, key: string): ChangeText | null {
  const parsed = parse_key(key);
  if (parsed === null || parsed.event !== eventId) return null;
  if (parsed.kind === 'dispatch') {
    return { what: tr.t('describe_setting', { value1: 'dispatch' }), says: (value) => (value === null ? tr.t('describe_none') : JSON.stringify(value)) };
  }
  if (parsed.kind !== 'where') return null;
  const rest = parsed.rest;
  let of: Said = { key: 'where_describe_bout' };
  if (rest[0] === 'pool' && rest.length === 3) of = { key: 'where_describe_pool', params: { value1: rest[2] } };
  else if (rest[0] === 'pool' && rest.length === 4) of = { key: 'where_describe_pool_piste', params: { value1: rest[2], value2: rest[3] } };
  return {
    what: say(tr, { key: 'where_describe', params: { value1: of } }),
    says(value) {
      const v = value === null ? null : where_value(value);
      const read = v === null || typeof v === 'symbol' ? {} : v;
      const parts: string[] = [];
      if (read.piste !== undefined) parts.push(tr.t('where_describe_piste', { value1: read.piste }));
      if (read.referee !== undefined) parts.push(tr.t('where_describe_referee', { value1: read.referee }));
      if (read.time !== undefined) parts.push(tr.t('where_describe_time', { value1: read.time }));
      if (read.date !== undefined) parts.push(tr.t('where_describe_date', { value1: read.date }));
      return parts.length === 0 ? tr.t('where_describe_neither') : parts.join(', ');
    },
  };
}
