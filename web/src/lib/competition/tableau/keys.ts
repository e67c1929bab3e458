// Direct-elimination tables in the log: each stage's table, its swaps and its
// bouts, and the bout keys that name a bout inside a table.
import { make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['tableau', 'swap', 'de'] as const satisfies readonly Kind[];

/** The table of the n-th DE stage (counted from 1): `tableau` for the first, `tableau/<n>` after. */
export const tableau_key = (eventId: string, stage: number): string => (stage <= 1 ? make_key('tableau', eventId) : make_key('tableau', eventId, stage));
export const swap_key = (eventId: string, tableId: string): string => make_key('swap', eventId, tableId);
export const de_key = (eventId: string, tableId: string, boutKey: string): string => make_key('de', eventId, tableId, boutKey);

// Bout keys: where a bout sits in its table. Bout n counts from 1, top to bottom.
/** Bout n of the main table of `size`: 64/1, 2/1. */
export const main_bout = (size: number, n: number): string => `${size}/${n}`;
/** Bout n of repêchage round r: r/2/5. */
export const repechage_bout = (round: number, n: number): string => `r/${round}/${n}`;
/** Bout n of the final of 8 after repêchage, at `size`: f/8/3, f/2/1. */
export const final_bout = (size: number, n: number): string => `f/${size}/${n}`;
/** Bout n of the placement sub-table for places from..to of `size`: p/5-8/4/1. */
export const placement_bout = (from: number, to: number, size: number, n: number): string => `p/${from}-${to}/${size}/${n}`;
export const THIRD_BOUT = '3/1';
