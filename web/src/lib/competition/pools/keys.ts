// Rounds of pools in the log: each round's draw, its bouts, hand moves, late
// entries and fencers out of their pool.
import { bout_pair, make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['pools', 'bout', 'move', 'late', 'out'] as const satisfies readonly Kind[];

/** The draw of the n-th pools round (counted from 1): `pools` for the first, `pools/<n>` after. */
export const pools_key = (eventId: string, round: number): string => (round <= 1 ? make_key('pools', eventId) : make_key('pools', eventId, round));
/** A pool bout; the two fencer ids go in ascending code-unit order whichever way they are given. */
export const bout_key = (eventId: string, drawId: string, idA: string, idB: string): string => make_key('bout', eventId, drawId, bout_pair(idA, idB));
export const move_key = (eventId: string, drawId: string, fencerId: string): string => make_key('move', eventId, drawId, fencerId);
export const late_key = (eventId: string, drawId: string, fencerId: string): string => make_key('late', eventId, drawId, fencerId);
export const out_key = (eventId: string, drawId: string, fencerId: string): string => make_key('out', eventId, drawId, fencerId);

/** The draw id of the barrage at the cut after a round; its bouts are keyed like pool bouts under it. */
export const barrage_draw_id = (drawId: string): string => `barrage-${drawId}`;
