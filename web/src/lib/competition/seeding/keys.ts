// How the event seeds its entries: the ranking sources and the seeding order.
import { make_key, type Kind } from '../../log/keys';

export const OWNED_KINDS = ['rankings', 'seeding'] as const satisfies readonly Kind[];

export const rankings_key = (eventId: string): string => make_key('rankings', eventId);
export const seeding_key = (eventId: string): string => make_key('seeding', eventId);
