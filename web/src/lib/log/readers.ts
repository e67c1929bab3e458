// Value readers: a stored value becomes the value the pages use, or NOTHING
// when it does not fit (the key then counts as not set).
import type { Json, LogState } from './entry';
import { make_key, parse_key, type Kind } from './keys';

/** A reader gives the read value, or NOTHING when the value does not fit. */
export const NOTHING: unique symbol = Symbol('nothing');
export type Read<T> = T | typeof NOTHING;
export type Reader<T> = (value: unknown) => Read<T>;

const isPlainObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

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
