// Log entries and their ids: what every device writes, stores and sends.
// Entry ids are `<device>/<seq>`; the device id never contains a slash.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** One log record; never changed once written, equal by id. */
export interface Entry {
  id: string;
  key: string;
  value: Json;
  replaces: string[];
  at: string;
}

/** Whether a value read from outside (a server, a file, storage) is an entry: id and key non-empty texts, replaces texts, at a text. */
export function is_entry(e: unknown): e is Entry {
  if (typeof e !== 'object' || e === null || Array.isArray(e)) return false;
  const o = e as Record<string, unknown>;
  return (
    typeof o.id === 'string' &&
    o.id !== '' &&
    typeof o.key === 'string' &&
    o.key !== '' &&
    Array.isArray(o.replaces) &&
    o.replaces.every((r) => typeof r === 'string') &&
    typeof o.at === 'string'
  );
}

/** key → heads (sorted by id); keys without heads are absent. */
export type LogState = Map<string, Entry[]>;

/**
 * Head order: plain UTF-16 code-unit order of the ids. A locale-aware
 * collation would differ between devices (Danish sorts "aa" after "z"), and
 * then two devices would disagree about which head of a conflict wins.
 */
export function compare_ids(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Device id of an entry id: the text before the first "/". */
export function device_of(id: string): string {
  const slash = id.indexOf('/');
  return slash < 0 ? id : id.slice(0, slash);
}

/** Sequence number of an entry id, or NaN when the id has none. */
export function seq_of(id: string): number {
  const slash = id.indexOf('/');
  if (slash < 0 || slash === id.length - 1) return NaN;
  let n = 0;
  for (let i = slash + 1; i < id.length; i++) {
    const c = id.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return NaN;
    n = n * 10 + c;
  }
  return n;
}

export function pad_seq(seq: number): string {
  return String(seq).padStart(6, '0');
}
