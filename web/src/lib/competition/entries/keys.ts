// The event's entries in the log: each fencer's record and check-in.
import { make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['fencer', 'present'] as const satisfies readonly Kind[];

export const fencer_key = (eventId: string, fencerId: string): string => make_key('fencer', eventId, fencerId);
export const present_key = (eventId: string, fencerId: string): string => make_key('present', eventId, fencerId);
/** What every fencer key of the event begins with; the fencer id follows it. */
export const fencer_prefix = (eventId: string): string => `${make_key('fencer', eventId)}/`;
export const present_prefix = (eventId: string): string => `${make_key('present', eventId)}/`;
