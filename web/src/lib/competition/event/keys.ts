// The event's own settings in the log: its rounds (and their older forms) and
// the stage of another event it was derived from.
import { make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['format', 'targets', 'rounds', 'source'] as const satisfies readonly Kind[];

export const format_key = (eventId: string): string => make_key('format', eventId);
export const targets_key = (eventId: string): string => make_key('targets', eventId);
export const rounds_key = (eventId: string): string => make_key('rounds', eventId);
export const source_key = (eventId: string): string => make_key('source', eventId);
