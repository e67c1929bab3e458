// The venue pages' reading of the answers and the lines they show.
import { compress_piste_list } from '../../competition/pistes/piste_list';
import { board_query } from '../../competition/pistes/board_query';

export interface ScreenRecord {
  id: string;
  name: string;
  pistes: string[];
  mirror?: boolean;
}

export interface Venue {
  id: string;
  name: string;
  country: string;
  jurisdiction: string;
  pistes: string[];
  screens: ScreenRecord[];
  slug: string;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export function venue_of(v: unknown): Venue | null {
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Record<string, unknown>;
  if (typeof r.id !== 'string' || typeof r.name !== 'string') return null;
  const screens = Array.isArray(r.screens)
    ? r.screens.flatMap((s) => {
        if (typeof s !== 'object' || s === null) return [];
        const x = s as Record<string, unknown>;
        return typeof x.id === 'string' ? [{ id: x.id, name: str(x.name), pistes: texts(x.pistes), mirror: x.mirror === true }] : [];
      })
    : [];
  return { id: r.id, name: r.name, country: str(r.country), jurisdiction: str(r.jurisdiction), pistes: texts(r.pistes), screens, slug: str(r.slug) };
}

export const venues_of = (answer: unknown): Venue[] => {
  const list = (answer as { venues?: unknown } | null)?.venues;
  return Array.isArray(list) ? list.flatMap((v) => venue_of(v) ?? []) : [];
};

/** "5 pistes · 1-4, Finals"'s second half, or null without pistes. */
export const pistes_text = (pistes: readonly string[]): string | null => (pistes.length > 0 ? compress_piste_list(pistes) : null);

/** A screen's permanent board link, under the venue's all-pistes link. */
export const screen_link = (allPistes: string, screen: ScreenRecord): string => allPistes + board_query(screen, true);

export const VENUE_NOTICES: Record<string, string> = {
  changed: 'notice_changed',
  pistes: 'notice_pistes',
  linked: 'notice_venue',
  screen_added: 'notice_screen_added',
  screen_removed: 'notice_screen_removed',
};
