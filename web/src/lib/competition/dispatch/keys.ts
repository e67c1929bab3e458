// Where the event's pools and bouts are fenced and who referees them, and the
// places that name them.
import { bout_pair, make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['where', 'dispatch'] as const satisfies readonly Kind[];

// Place texts: they key `where` records and name places in prints and exports.
export const pool_place = (drawId: string, poolNo: number): string => `pool/${drawId}/${poolNo}`;
/** The second piste of a pool fenced on two. */
export const pool_second_place = (drawId: string, poolNo: number): string => `pool/${drawId}/${poolNo}/2`;
export const pool_bout_place = (drawId: string, poolNo: number, idA: string, idB: string): string => `pool/${drawId}/${poolNo}/${bout_pair(idA, idB)}`;
export const de_place = (tableId: string, boutKey: string): string => `de/${tableId}/${boutKey}`;
export const match_place = (matchId: string): string => `match/${matchId}`;

export const where_key = (eventId: string, place: string): string => make_key('where', eventId, place);
export const dispatch_key = (eventId: string, tableId: string): string => make_key('dispatch', eventId, tableId);
