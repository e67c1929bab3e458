// The value shape of a card, registered as the kind's reader when this module
// loads. Every module that reads cards reads through here.
import type { LogState } from '../../log/entry';
import { one_of, read_value, record, set_reader, text, type Read, type Reader } from '../../log/readers';

export const COLOURS = ['yellow', 'red', 'black', 'p-yellow', 'p-red', 'p-black'] as const;
export type Colour = (typeof COLOURS)[number];

/** A card as stored: all four fields required; another colour reads as no card. */
export interface CardValue {
  /** The fencer's entry id. */
  fencer: string;
  colour: Colour;
  /** The bout's name (English); "" when not given in a bout. */
  at: string;
  /** The signed-in account's name; "" when none. */
  by: string;
}

export const card_value: Reader<CardValue> = record({ fencer: text, colour: one_of(COLOURS), at: text, by: text });

set_reader('card', card_value as Reader<unknown>);

export const read_card = (log: LogState, eventId: string, cardId: string): Read<CardValue> => read_value(log, 'card', eventId, cardId) as Read<CardValue>;
