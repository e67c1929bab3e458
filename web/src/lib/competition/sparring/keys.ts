// Open sparring bouts.
import { make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['sparring'] as const satisfies readonly Kind[];

export const sparring_key = (eventId: string, boutId: string): string => make_key('sparring', eventId, boutId);
/** What every sparring key of the event begins with; the bout id follows it. */
export const sparring_prefix = (eventId: string): string => `${make_key('sparring', eventId)}/`;
