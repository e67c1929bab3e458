// The value shapes of tables, swap lists and DE bouts, registered as the
// kinds' readers when this module loads. Every module that reads these kinds
// reads through here.
import type { LogState } from '../../log/entry';
import { count, flag, list_of, nullable, one_of, pair_of, read_value, record, set_reader, side, text, type Read, type Reader } from '../../log/readers';

/** A stored table: who is seeded where, and the settings it was made with. */
export interface TableauRecord {
  /** Names the table's bout records. */
  id: string;
  /** The draw id of the stage before; "" when the table is the first stage. */
  pools: string;
  /** Fencer ids in seed order; "" holds the slot of an absent exempt seed. */
  seeds: string[];
  third?: boolean;
  placement?: number;
  repechage?: number;
  to?: number;
  fieBands?: boolean;
  /** Fencers who skip this table and join the next stage. */
  bypass?: string[];
  /** Exempt fencers joining here (when the stage has exempt), else passing through. */
  exempt?: string[];
  held?: boolean;
}

export interface SwapValue {
  pair: [string, string];
  reason?: string;
}

export const OUT_REASONS = ['withdrew', 'excluded'] as const;
export type OutReason = (typeof OUT_REASONS)[number];

/** A stored DE bout: the pair as it was when scored, top first. */
export interface DeBoutValue {
  fencers: [string, string];
  /** Top's and bottom's hits; null for a bout not fenced. */
  hits: [number, number] | null;
  winner: 0 | 1;
  /** The loser left the competition. */
  out?: OutReason;
}

export const tableau_record: Reader<TableauRecord> = record(
  { id: text, pools: text, seeds: list_of(text) },
  {
    third: flag,
    placement: count,
    repechage: count,
    to: count,
    fieBands: flag,
    bypass: list_of(text),
    exempt: list_of(text),
    held: flag,
  },
);
export const swap_list: Reader<SwapValue[]> = list_of(record({ pair: pair_of(text) }, { reason: text }));
export const de_bout: Reader<DeBoutValue> = record({ fencers: pair_of(text), hits: nullable(pair_of(count)), winner: side }, { out: one_of(OUT_REASONS) });

set_reader('tableau', tableau_record as Reader<unknown>);
set_reader('swap', swap_list as Reader<unknown>);
set_reader('de', de_bout as Reader<unknown>);

export const read_tableau = (log: LogState, eventId: string, stage: number): Read<TableauRecord> =>
  (stage <= 1 ? read_value(log, 'tableau', eventId) : read_value(log, 'tableau', eventId, stage)) as Read<TableauRecord>;
export const read_swaps = (log: LogState, eventId: string, tableId: string): Read<SwapValue[]> =>
  read_value(log, 'swap', eventId, tableId) as Read<SwapValue[]>;
export const read_de_bout = (log: LogState, eventId: string, tableId: string, boutKey: string): Read<DeBoutValue> =>
  read_value(log, 'de', eventId, tableId, boutKey) as Read<DeBoutValue>;
