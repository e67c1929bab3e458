// The fencers entered in an event, and how an imported list merges into them.
import { compare_ids, type Json, type LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { FURTHER_RANKS, read_kind } from '../event/kinds';
import type { ImportEntry, ImportField } from './import_text';
import { fencer_key, fencer_prefix, present_prefix } from './keys';
import { display_name } from './names';
import { team_entries } from '../teams/teams';

export interface FencerValue {
  given: string;
  family: string;
  club: string;
  nation: string;
  licence: string;
  rank: number | null;
  second?: number;
  third?: number;
  fourth?: number;
  fifth?: number;
  division?: string;
  homeNation?: string;
  rating?: string;
  dob?: string;
  gender?: 'men' | 'women';
  hidden?: true;
}

export interface EnteredFencer extends FencerValue {
  id: string;
  name: string;
  present: boolean;
}

/**
 * Every fencer of the event whose value reads, by family then given name (by
 * the locale, ignoring case and accents), then id. An event with no fencers
 * enters its teams instead.
 */
export function entered_fencers(log: LogState, eventId: string, locale = 'en'): EnteredFencer[] {
  const prefix = fencer_prefix(eventId);
  const out: EnteredFencer[] = [];
  for (const key of log.keys()) {
    if (!key.startsWith(prefix)) continue;
    const id = key.slice(prefix.length);
    if (id === '' || id.includes('/')) continue;
    const value = read_kind(log, 'fencer', eventId, id);
    if (value === NOTHING) continue;
    out.push({ id, ...value, name: display_name(value), present: read_kind(log, 'present', eventId, id) === true });
  }
  if (out.length === 0) return team_entries(log, eventId, locale);
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  const sortKey = new Map(out.map((f) => [f.id, `${f.family} ${f.given}`]));
  return out.sort((a, b) => collator.compare(sortKey.get(a.id)!, sortKey.get(b.id)!) || compare_ids(a.id, b.id));
}

/**
 * Entries by id, read as they are asked for: a fencer, or in an event with no
 * fencers its team; null for one no longer entered.
 */
export function entry_lookup(log: LogState, eventId: string): (id: string) => EnteredFencer | null {
  let teams: Map<string, EnteredFencer> | null = null;
  const cache = new Map<string, EnteredFencer | null>();
  return (id) => {
    let f = cache.get(id);
    if (f !== undefined) return f;
    const v = id === '' ? NOTHING : read_kind(log, 'fencer', eventId, id);
    if (v !== NOTHING) f = { id, ...v, name: display_name(v), present: read_kind(log, 'present', eventId, id) === true };
    else {
      teams ??= new Map(entered_fencers(log, eventId).map((e) => [e.id, e]));
      f = teams.get(id) ?? null;
    }
    cache.set(id, f);
    return f;
  };
}

/** The ids of every fencer and check-in key of the event, removed ones too: a new fencer never takes one. */
export function used_fencer_ids(log: LogState, eventId: string): Set<string> {
  const prefixes = [fencer_prefix(eventId), present_prefix(eventId)];
  const out = new Set<string>();
  for (const key of log.keys()) {
    for (const prefix of prefixes) if (key.startsWith(prefix)) out.add(key.slice(prefix.length));
  }
  return out;
}

/** A source of fresh fencer ids that skips every id in use (and each one it gave). */
export function fresh_fencer_ids(used: Set<string>, random_id: () => string): () => string {
  return () => {
    for (let tries = 0; tries < 1000; tries++) {
      const id = random_id();
      if (!used.has(id)) {
        used.add(id);
        return id;
      }
    }
    throw new Error('No fresh fencer id');
  };
}

const COMPARED: readonly ImportField[] = [
  'given',
  'family',
  'club',
  'division',
  'homeNation',
  'nation',
  'licence',
  'rating',
  'dob',
  'gender',
  'rank',
  ...FURTHER_RANKS,
];
const RANKS = ['rank', ...FURTHER_RANKS] as const;

const lower = (s: string | undefined) => (s ?? '').trim().toLowerCase();
const has = (v: FencerValue | ImportEntry, field: ImportField) => {
  const x = v[field];
  return x !== undefined && x !== null && x !== '' && x !== 0;
};

/** Licences decide when both have one (different licences are different fencers); else given, family and club, ignoring case. */
export function same_fencer(a: ImportEntry, b: ImportEntry): boolean {
  return same_keys(keys_of(a), keys_of(b));
}

/** The record as stored: optional fields only when they hold something. */
export function stored_value(v: FencerValue): FencerValue {
  const out: FencerValue = { given: v.given, family: v.family, club: v.club, nation: v.nation, licence: v.licence, rank: v.rank ?? null };
  for (const field of FURTHER_RANKS) if (v[field]) out[field] = v[field];
  for (const field of ['division', 'homeNation', 'rating', 'dob'] as const) if (v[field]) out[field] = v[field];
  if (v.gender) out.gender = v.gender;
  if (v.hidden) out.hidden = true;
  return out;
}

const plain_value = (f: FencerValue): FencerValue => {
  const { id: _id, name: _name, present: _present, ...value } = f as EnteredFencer;
  return value;
};

/**
 * An entered fencer updated from an incoming entry. Before any draw the
 * entry's details replace the fencer's; once a stage is drawn club and ranks
 * stay. Fields the file has no column for stay as entered.
 */
export function merged_value(entered: FencerValue, incoming: ImportEntry, drawn: boolean, fields?: ReadonlySet<ImportField>): FencerValue {
  const out: FencerValue = { ...incoming, rank: incoming.rank ?? null };
  const keep = (field: ImportField) => {
    const value = entered[field];
    if (value === undefined) delete out[field];
    else (out as unknown as Record<string, unknown>)[field] = value;
  };
  for (const field of ['division', 'homeNation', 'rating'] as const) if (entered[field] && (drawn || !incoming[field])) keep(field);
  if (drawn) {
    keep('club');
    for (const field of RANKS) keep(field);
  }
  if (entered.dob && !incoming.dob) keep('dob');
  if (fields !== undefined) for (const field of ['licence', 'nation', 'gender'] as const) if (!fields.has(field)) keep(field);
  if (entered.hidden) out.hidden = true;
  return stored_value(out);
}

/** Each field from the incoming entry when it has one, else from the entered fencer. */
export function filled_value(entered: FencerValue, incoming: ImportEntry): FencerValue {
  const out: FencerValue = { ...plain_value(entered) };
  for (const field of COMPARED) if (has(incoming, field)) (out as unknown as Record<string, unknown>)[field] = incoming[field];
  return stored_value(out);
}

function differs(a: FencerValue, b: FencerValue): boolean {
  return COMPARED.some((field) => {
    const x = a[field] ?? null;
    const y = b[field] ?? null;
    return (x === '' || x === 0 ? null : x) !== (y === '' || y === 0 ? null : y);
  });
}

export interface ChangedFencer {
  id: string;
  before: EnteredFencer;
  value: FencerValue;
}
export interface DoubtfulFencer {
  entered: EnteredFencer;
  incoming: ImportEntry;
  /** What "the same fencer" writes to the entered id. */
  merged: FencerValue;
}
export interface ImportComparison {
  added: ImportEntry[];
  changed: ChangedFencer[];
  doubtful: DoubtfulFencer[];
  /** Already entered as they are, or repeated in the list. */
  same: ImportEntry[];
}

// Candidates by licence and by names, so a long list against a long entry
// list costs lookups rather than every pair; each record's lower-cased
// fields are worked out once.
interface Keys {
  licence: string;
  names: string;
  club: string;
}
const keys_of = (x: ImportEntry): Keys => ({ licence: lower(x.licence), names: `${lower(x.given)}\u0000${lower(x.family)}`, club: lower(x.club) });
const same_keys = (a: Keys, b: Keys) => (a.licence !== '' && b.licence !== '' ? a.licence === b.licence : a.names === b.names && a.club === b.club);

class FencerIndex<T extends ImportEntry> {
  readonly #byLicence = new Map<string, number[]>();
  readonly #byNames = new Map<string, number[]>();
  readonly #keys: Keys[] = [];
  readonly items: T[] = [];

  add(item: T, keys: Keys = keys_of(item)): void {
    const i = this.items.push(item) - 1;
    this.#keys.push(keys);
    const push = (map: Map<string, number[]>, key: string) => {
      const list = map.get(key);
      if (list) list.push(i);
      else map.set(key, [i]);
    };
    if (keys.licence !== '') push(this.#byLicence, keys.licence);
    push(this.#byNames, keys.names);
  }

  /** The first item (in the order added) that is the same fencer. */
  same(x: Keys): T | undefined {
    let best = -1;
    const look = (list: number[] | undefined) => {
      if (list) for (const i of list) if ((best < 0 || i < best) && same_keys(x, this.#keys[i])) best = i;
    };
    if (x.licence !== '') look(this.#byLicence.get(x.licence));
    look(this.#byNames.get(x.names));
    return best < 0 ? undefined : this.items[best];
  }

  /** Indexes of the items with the same given and family names, ignoring case. */
  named(x: Keys): number[] {
    return this.#byNames.get(x.names) ?? [];
  }

  keys(i: number): Keys {
    return this.#keys[i];
  }
}

/** Sorts an incoming list into new, changed, doubtful and already entered. */
export function compare_import(
  entered: readonly EnteredFencer[],
  incoming: readonly ImportEntry[],
  drawn: boolean,
  fields?: ReadonlySet<ImportField>,
): ImportComparison {
  const out: ImportComparison = { added: [], changed: [], doubtful: [], same: [] };
  const known = new FencerIndex<EnteredFencer>();
  for (const f of entered) known.add(f);
  const seen = new FencerIndex<ImportEntry>();
  for (const entry of incoming) {
    const keys = keys_of(entry);
    const repeat = seen.same(keys) !== undefined;
    seen.add(entry, keys);
    if (repeat) {
      out.same.push(entry);
      continue;
    }
    const match = known.same(keys);
    if (match !== undefined) {
      const value = merged_value(match, entry, drawn, fields);
      if (differs(value, match)) out.changed.push({ id: match.id, before: match, value });
      else out.same.push(entry);
      continue;
    }
    const namesake = known.named(keys).find((i) => !(known.keys(i).licence !== '' && keys.licence !== ''));
    if (namesake !== undefined) {
      const f = known.items[namesake];
      out.doubtful.push({ entered: f, incoming: entry, merged: filled_value(f, entry) });
    } else out.added.push(entry);
  }
  return out;
}

const with_hidden = (value: FencerValue, hidden: boolean): FencerValue => (hidden ? { ...value, hidden: true } : value);

/** One batch: every new fencer under a fresh id, every changed one under its own. */
export function import_writes(eventId: string, comparison: ImportComparison, hidden: boolean, new_id: () => string): [string, Json][] {
  return [
    ...comparison.added.map((e): [string, Json] => [fencer_key(eventId, new_id()), with_hidden(stored_value({ ...e }), hidden) as unknown as Json]),
    ...comparison.changed.map((c): [string, Json] => [fencer_key(eventId, c.id), with_hidden(c.value, hidden) as unknown as Json]),
  ];
}

/** The organiser's answer to a doubtful row: the same fencer (changed) or another one (added). */
export function doubtful_writes(eventId: string, d: DoubtfulFencer, same: boolean, hidden: boolean, new_id: () => string): [string, Json][] {
  if (same) return [[fencer_key(eventId, d.entered.id), with_hidden(d.merged, hidden) as unknown as Json]];
  return [[fencer_key(eventId, new_id()), with_hidden(stored_value({ ...d.incoming }), hidden) as unknown as Json]];
}

export const remove_fencer_writes = (eventId: string, fencerId: string): [string, Json][] => [[fencer_key(eventId, fencerId), null]];

export function fencer_writes(eventId: string, fencerId: string, value: FencerValue): [string, Json][] {
  return [[fencer_key(eventId, fencerId), stored_value(value) as unknown as Json]];
}
