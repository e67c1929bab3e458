// The Venue tab's link between the competition and a saved venue.
import { compress_piste_list } from '../../competition/pistes/piste_list';

export interface VenueRecord {
  id: string;
  name: string;
  country?: string | null;
  jurisdiction?: string | null;
  pistes?: readonly string[] | null;
  screens?: readonly { id: string; name: string; pistes?: readonly string[]; mirror?: boolean }[] | null;
  slug?: string | null;
}

/** The venue whose id is the competition's place, else the one named as its venue text (trimmed, any case), else null. */
export function linked_venue<V extends VenueRecord>(competition: { place?: string | null; venue?: string | null }, venues: readonly V[]): V | null {
  if (competition.place) {
    const byId = venues.find((v) => v.id === competition.place);
    if (byId) return byId;
  }
  const text = (competition.venue ?? '').trim().toLowerCase();
  if (text === '') return null;
  return venues.find((v) => v.name.trim().toLowerCase() === text) ?? null;
}

export type VenueState = 'linked' | 'unlinked' | 'none';

export function venue_state(competition: { venue?: string | null }, linked: VenueRecord | null): VenueState {
  if (linked) return 'linked';
  return (competition.venue ?? '').trim() !== '' ? 'unlinked' : 'none';
}

/** The piste part of a venue's line: "1-4, Finals", or null when it has none. */
export const piste_line = (venue: VenueRecord): string | null => (venue.pistes && venue.pistes.length > 0 ? compress_piste_list(venue.pistes) : null);

/** The picker shows with saved venues, when opened or when there is nothing to show instead. */
export const picker_shown = (venues: readonly VenueRecord[], open: boolean, state: VenueState): boolean => venues.length > 0 && (open || state === 'none');
