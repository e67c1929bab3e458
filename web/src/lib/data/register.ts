// The log register: folds a competition's append-only log into the current
// value (heads) of every key. Every view is recomputed from what `read` gives.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** One log record; never changed once written, equal by id. */
export interface Entry {
  id: string;
  key: string;
  value: Json;
  replaces: string[];
  at: string;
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

export class LogRegister {
  readonly device: string;
  #all = new Map<string, Entry>();
  // replaced id → the key (or keys) of the entries whose replaces name it;
  // nearly always one key, so a plain text until a second one turns up.
  #replaced = new Map<string, string | Set<string>>();
  #heads = new Map<string, Entry[]>();
  #last = 0;

  constructor(device: string, entries: readonly Entry[] = []) {
    this.device = device;
    this.#merge(entries, null);
  }

  get entries(): Entry[] {
    return [...this.#all.values()];
  }

  get size(): number {
    return this.#all.size;
  }

  /** The highest sequence number seen for this register's own device. */
  get last_seq(): number {
    return this.#last;
  }

  has(id: string): boolean {
    return this.#all.has(id);
  }

  /** Adds the entries not known yet; returns them in list order. */
  merge(entries: readonly Entry[]): Entry[] {
    const fresh: Entry[] = [];
    this.#merge(entries, fresh);
    return fresh;
  }

  #merge(entries: readonly Entry[], fresh: Entry[] | null): void {
    const own = this.device + '/';
    for (const e of entries) {
      if (this.#all.has(e.id)) continue;
      this.#add(e);
      fresh?.push(e);
      if (e.id.startsWith(own)) {
        const seq = seq_of(e.id);
        if (seq > this.#last) this.#last = seq;
      }
    }
  }

  /** Makes, adds and returns the next entry of this device; it replaces all current heads. */
  write(key: string, value: Json, at: string = new Date().toISOString()): Entry {
    this.#last += 1;
    const heads = this.#heads.get(key);
    const entry: Entry = {
      id: `${this.device}/${pad_seq(this.#last)}`,
      key,
      value,
      replaces: heads ? heads.map((h) => h.id) : [],
      at,
    };
    this.#add(entry);
    return entry;
  }

  /** key → copy of its heads. */
  read(): LogState {
    const out: LogState = new Map();
    for (const [key, heads] of this.#heads) out.set(key, heads.slice());
    return out;
  }

  /** The heads of one key (a copy; empty when none). */
  heads(key: string): Entry[] {
    return this.#heads.get(key)?.slice() ?? [];
  }

  #is_replaced(key: string, id: string): boolean {
    const by = this.#replaced.get(id);
    return by === key || (by !== undefined && typeof by !== 'string' && by.has(key));
  }

  #add(e: Entry): void {
    this.#all.set(e.id, e);
    const key = e.key;
    let heads = this.#heads.get(key);
    if (e.replaces.length > 0) {
      for (const id of e.replaces) {
        const by = this.#replaced.get(id);
        if (by === undefined) this.#replaced.set(id, key);
        else if (typeof by === 'string') {
          if (by !== key) this.#replaced.set(id, new Set([by, key]));
        } else by.add(key);
      }
      if (heads !== undefined) {
        const kept = heads.length === 1 ? (this.#is_replaced(key, heads[0].id) ? [] : heads) : heads.filter((h) => !this.#is_replaced(key, h.id));
        if (kept.length === 0) {
          this.#heads.delete(key);
          heads = undefined;
        } else if (kept !== heads) {
          this.#heads.set(key, kept);
          heads = kept;
        }
      }
    }
    if (this.#is_replaced(key, e.id)) return;
    if (heads === undefined) {
      this.#heads.set(key, [e]);
      return;
    }
    heads.push(e);
    heads.sort((a, b) => compare_ids(a.id, b.id));
  }
}

// ---- keys ----------------------------------------------------------------

export const KINDS = [
  'fencer', 'present', 'format', 'targets', 'rounds', 'rankings', 'seeding', 'pools', 'bout', 'move',
  'late', 'out', 'tableau', 'swap', 'de', 'card', 'where', 'source', 'dispatch', 'team', 'member',
  'memberPresent', 'defaultLineup', 'matchMeta', 'lineup', 'leg', 'boutLeg', 'fixture', 'approval',
  'league', 'sparring',
] as const;
export type Kind = (typeof KINDS)[number];
const KIND_SET: ReadonlySet<string> = new Set(KINDS);

export function is_kind(text: string): text is Kind {
  return KIND_SET.has(text);
}

export interface ParsedKey {
  event: string;
  kind: Kind;
  rest: string[];
}

export function make_key(kind: Kind, eventId: string, ...parts: (string | number)[]): string {
  return parts.length === 0 ? `event/${eventId}/${kind}` : `event/${eventId}/${kind}/${parts.join('/')}`;
}

export function parse_key(key: string): ParsedKey | null {
  const segments = key.split('/');
  if (segments.length < 3 || segments[0] !== 'event' || segments[1] === '') return null;
  const kind = segments[2];
  if (!is_kind(kind)) return null;
  return { event: segments[1], kind, rest: segments.slice(3) };
}

/** The two fencer ids of a bout key in ascending code-unit order. */
export function bout_pair(idA: string, idB: string): string {
  return compare_ids(idA, idB) <= 0 ? `${idA}:${idB}` : `${idB}:${idA}`;
}

// ---- value readers -------------------------------------------------------

/** A reader gives the read value, or NOTHING when the value does not fit. */
export const NOTHING: unique symbol = Symbol('nothing');
export type Read<T> = T | typeof NOTHING;
export type Reader<T> = (value: unknown) => Read<T>;

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

export const text: Reader<string> = (v) => (typeof v === 'string' ? v : NOTHING);
export const flag: Reader<boolean> = (v) => (typeof v === 'boolean' ? v : NOTHING);
export const number: Reader<number> = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : NOTHING);
export const count: Reader<number> = (v) => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : NOTHING);
export const side: Reader<0 | 1> = (v) => (v === 0 || v === 1 ? v : NOTHING);
export const any: Reader<Json> = (v) => v as Json;

export function one_of<const T extends readonly (string | number | boolean | null)[]>(values: T): Reader<T[number]> {
  return (v) => (values.some((x) => x === v) ? (v as T[number]) : NOTHING);
}

export function list_of<T>(r: Reader<T>): Reader<T[]> {
  return (v) => {
    if (!Array.isArray(v)) return NOTHING;
    const out: T[] = [];
    for (const item of v) {
      const read = r(item);
      if (read === NOTHING) return NOTHING;
      out.push(read);
    }
    return out;
  };
}

export function pair_of<T>(r: Reader<T>): Reader<[T, T]> {
  const list = list_of(r);
  return (v) => {
    const read = list(v);
    return read !== NOTHING && read.length === 2 ? (read as [T, T]) : NOTHING;
  };
}

export function nullable<T>(r: Reader<T>): Reader<T | null> {
  return (v) => (v === null ? null : r(v));
}

type Readers = Record<string, Reader<unknown>>;
type ReadFields<R extends Readers> = { [K in keyof R]: R[K] extends Reader<infer T> ? T : never };

export function record<Req extends Readers, Opt extends Readers = Record<never, never>>(
  required: Req,
  optional?: Opt,
): Reader<ReadFields<Req> & Partial<ReadFields<Opt>>> {
  return (v) => {
    if (!isPlainObject(v)) return NOTHING;
    const out: Record<string, unknown> = {};
    for (const [name, r] of Object.entries(required)) {
      const read = r(v[name]);
      if (read === NOTHING) return NOTHING;
      out[name] = read;
    }
    if (optional) {
      for (const [name, r] of Object.entries(optional)) {
        if (!(name in v)) continue;
        const read = r(v[name]);
        if (read !== NOTHING) out[name] = read;
      }
    }
    return out as ReadFields<Req> & Partial<ReadFields<Opt>>;
  };
}

// Each kind's reader. The Parts that own a kind's value shape register a
// stricter reader as they are built; until then a kind reads any value.
const READERS = new Map<Kind, Reader<unknown>>();

export function set_reader(kind: Kind, reader: Reader<unknown>): void {
  READERS.set(kind, reader);
}

export function reader_of(kind: Kind): Reader<unknown> {
  return READERS.get(kind) ?? any;
}

/** The first head's value of a key, read with its kind's reader; NOTHING when not set. */
export function read_value(log: LogState, kind: Kind, eventId: string, ...parts: (string | number)[]): Read<unknown> {
  const heads = log.get(make_key(kind, eventId, ...parts));
  if (!heads || heads.length === 0) return NOTHING;
  const value = heads[0].value;
  if (value === null) return NOTHING;
  return reader_of(kind)(value);
}

/** NOTHING when the key does not parse; null for null; else the value read with its kind's reader. */
export function read_key_value(key: string, value: unknown): Read<unknown> {
  const parsed = parse_key(key);
  if (!parsed) return NOTHING;
  if (value === null) return null;
  return reader_of(parsed.kind)(value);
}

/** [key, value] as pages hand changes to the sync session. */
export function key_value_pair(kind: Kind, eventId: string, ...rest: [...(string | number)[], Json]): [string, Json] {
  const value = rest[rest.length - 1] as Json;
  const parts = rest.slice(0, -1) as (string | number)[];
  return [make_key(kind, eventId, ...parts), value];
}

/** The [key, heads] pairs of an event's keys that have more than one head, in the map's order. */
export function conflicting_keys(log: LogState, eventId: string): [string, Entry[]][] {
  const prefix = `event/${eventId}/`;
  const out: [string, Entry[]][] = [];
  for (const [key, heads] of log) {
    if (heads.length > 1 && key.startsWith(prefix)) out.push([key, heads]);
  }
  return out;
}

// ---- sanitizing ----------------------------------------------------------

function sanitize_string(s: string): string {
  let out = s.includes('\u0000') ? s.replaceAll('\u0000', '') : s;
  // Unpaired surrogates cannot be written as UTF-8 (the vault's files).
  if (!/[\uD800-\uDFFF]/.test(out)) return out;
  let fixed = '';
  for (let i = 0; i < out.length; i++) {
    const c = out.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < out.length) {
      const d = out.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        fixed += out[i] + out[i + 1];
        i++;
        continue;
      }
    }
    fixed += c >= 0xd800 && c <= 0xdfff ? '\uFFFD' : out[i];
  }
  return fixed;
}

/** The same value when nothing changes, so callers can tell by identity. */
export function sanitize_value<T>(value: T): T {
  if (typeof value === 'string') return sanitize_string(value) as T;
  if (Array.isArray(value)) {
    let copy: unknown[] | null = null;
    value.forEach((item, i) => {
      const clean = sanitize_value(item);
      if (clean !== item) {
        copy ??= value.slice();
        copy[i] = clean;
      }
    });
    return (copy ?? value) as T;
  }
  if (isPlainObject(value)) {
    let copy: Record<string, unknown> | null = null;
    for (const [name, item] of Object.entries(value)) {
      const clean = sanitize_value(item);
      if (clean !== item) {
        copy ??= { ...value };
        copy[name] = clean;
      }
    }
    return (copy ?? value) as T;
  }
  return value;
}

export function sanitize_entry(entry: Entry): Entry {
  const value = sanitize_value(entry.value);
  return value === entry.value ? entry : { ...entry, value };
}

// ---- conflict prompt -----------------------------------------------------

export type HeadOrigin = { kind: 'this-laptop' } | { kind: 'same-account' } | { kind: 'other-device'; tag: string };

/** Where a conflicting head came from, seen from the register's device. */
export function head_origin(head: Entry, device: string): HeadOrigin {
  const headDevice = device_of(head.id);
  if (headDevice === device) return { kind: 'this-laptop' };
  const account = (d: string) => (d.includes('.') ? d.slice(0, d.indexOf('.')) : d);
  if (account(headDevice) === account(device)) return { kind: 'same-account' };
  const segments = headDevice.split('.');
  return { kind: 'other-device', tag: segments[segments.length - 1].slice(0, 4) };
}
