// The value shapes of the event's entry, format and pool kinds, registered
// as the kinds' readers when this module loads. Every module that reads
// these kinds reads through here, so the readers are in place whichever
// page loaded first.
import type { LogState } from '../../log/entry';
import type { Kind } from '../../log/keys';
import {
  count,
  flag,
  list_of,
  nullable,
  NOTHING,
  one_of,
  pair_of,
  read_value,
  record,
  set_reader,
  side,
  text,
  type Read,
  type Reader,
} from '../../log/readers';
import type { FencerValue } from '../entries/entries';
import { split_name } from '../entries/names';
import type { CutRound, DeRound, PoolsRound, RoundSpec } from './rounds';

const isPlainObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export const FURTHER_RANKS = ['second', 'third', 'fourth', 'fifth'] as const;
export type FurtherRank = (typeof FURTHER_RANKS)[number];
export const RANK_FIELDS = ['rank', ...FURTHER_RANKS] as const;
export type RankField = (typeof RANK_FIELDS)[number];
export const SEEDING_ORDERS = ['rank-first', 'rating-first', 'rating-only', 'rank-age', 'rating-age'] as const;
export type SeedingOrder = (typeof SEEDING_ORDERS)[number];
export const SLICES = ['all', 'advanced', 'eliminated', 'men', 'women', 'selected'] as const;

/** A fencer record; `name` is split when given or family is missing, and a record with no name at all is no fencer. */
export const fencer_value: Reader<FencerValue> = (v) => {
  if (!isPlainObject(v)) return NOTHING;
  const str = (x: unknown) => (typeof x === 'string' ? x : undefined);
  let given = str(v.given);
  let family = str(v.family);
  const name = str(v.name);
  if ((given === undefined || family === undefined) && name !== undefined) {
    const split = split_name(name);
    given ??= split.given;
    family ??= split.family;
  }
  given ??= '';
  family ??= '';
  if (given.trim() === '' && family.trim() === '') return NOTHING;
  const out: FencerValue = {
    given,
    family,
    club: str(v.club) ?? '',
    nation: str(v.nation) ?? '',
    licence: str(v.licence) ?? '',
    rank: finite(v.rank) ? v.rank : null,
  };
  for (const field of FURTHER_RANKS) {
    const rank = v[field];
    if (finite(rank) && rank !== 0) out[field] = rank;
  }
  for (const field of ['division', 'homeNation', 'rating', 'dob'] as const) {
    const value = str(v[field]);
    if (value !== undefined && value !== '') out[field] = value;
  }
  if (v.gender === 'men' || v.gender === 'women') out.gender = v.gender;
  if (v.hidden === true) out.hidden = true;
  return out;
};

const pools_round = record({ kind: one_of(['pools'] as const), hits: count }, { alone: flag, exempt: count, wheelchair: flag, banded: flag });
const cut_round = record({ kind: one_of(['cut'] as const), keep: nullable(count) }, { percent: flag, barrage: flag });
const de_round = record(
  { kind: one_of(['de'] as const), hits: count, third: flag },
  {
    placement: count,
    repechage: count,
    exempt: count,
    to: count,
    bypass: count,
    fieBands: flag,
    videoFrom: count,
    callRoomFrom: count,
    callRoomMinutes: count,
  },
);
export const round_spec: Reader<RoundSpec> = (v) => {
  const kind = isPlainObject(v) ? v.kind : undefined;
  if (kind === 'pools') return pools_round(v) as Read<PoolsRound>;
  if (kind === 'cut') return cut_round(v) as Read<CutRound>;
  if (kind === 'de') return de_round(v) as Read<DeRound>;
  return NOTHING;
};

const stage_number: Reader<number> = (v) => (typeof v === 'number' && Number.isInteger(v) && v >= 1 ? v : NOTHING);

export const READERS = {
  fencer: fencer_value,
  present: flag,
  format: record({}, { pools: count, de: flag }),
  targets: record({}, { pool: count, de: count, rounds: list_of(count) }),
  rounds: list_of(round_spec),
  rankings: list_of(text),
  seeding: record({}, { order: one_of(SEEDING_ORDERS), protect: count }),
  bout: record({ hits: pair_of(count), winner: side }),
  move: record({ pool: count }, { reason: text }),
  late: record({ pool: count }),
  out: one_of(['withdrew', 'excluded'] as const),
  source: record({ event: text, stage: stage_number, draw: text, slice: one_of(SLICES), order: list_of(text) }),
} satisfies Partial<Record<Kind, Reader<unknown>>>;

type Readers = typeof READERS;
export type ValueOf<K extends keyof Readers> = Readers[K] extends Reader<infer T> ? T : never;

for (const [kind, reader] of Object.entries(READERS)) set_reader(kind as Kind, reader);

/** The current value of one of these kinds' keys, read with its reader. */
export function read_kind<K extends keyof Readers>(log: LogState, kind: K, eventId: string, ...parts: (string | number)[]): Read<ValueOf<K>> {
  return read_value(log, kind, eventId, ...parts) as Read<ValueOf<K>>;
}

export const read_rounds = (log: LogState, eventId: string) => read_kind(log, 'rounds', eventId);
export const read_format = (log: LogState, eventId: string) => read_kind(log, 'format', eventId);
export const read_targets = (log: LogState, eventId: string) => read_kind(log, 'targets', eventId);
export type BoutValue = ValueOf<'bout'>;
export type SourceValue = ValueOf<'source'>;
export type SeedingValue = ValueOf<'seeding'>;
