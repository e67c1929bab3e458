// Direct-elimination tables in the log: each stage's table, its swaps and its bouts.
import { make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['tableau', 'swap', 'de'] as const satisfies readonly Kind[];

/** The table of the n-th DE stage (counted from 1): `tableau` for the first, `tableau/<n>` after. */
export const tableau_key = (eventId: string, stage: number): string => (stage <= 1 ? make_key('tableau', eventId) : make_key('tableau', eventId, stage));
export const swap_key = (eventId: string, tableId: string): string => make_key('swap', eventId, tableId);
export const de_key = (eventId: string, tableId: string, boutKey: string): string => make_key('de', eventId, tableId, boutKey);
