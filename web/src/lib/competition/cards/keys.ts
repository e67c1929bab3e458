// Cards given in the event's bouts.
import { make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['card'] as const satisfies readonly Kind[];

export const card_key = (eventId: string, cardId: string): string => make_key('card', eventId, cardId);
/** What every card key of the event begins with; the card id follows it. */
export const card_prefix = (eventId: string): string => `${make_key('card', eventId)}/`;
