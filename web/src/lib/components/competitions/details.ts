// The competition details form's defaults and venue matching, and the text of
// a backup preview.
import type { Translator } from '../../i18n/translator';
import { list_of, NOTHING, nullable, record, text } from '../../log/readers';

/** The next Saturday on the UTC calendar, today when today is one (YYYY-MM-DD). */
export function next_saturday(now: Date = new Date()): string {
  const d = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate()));
  d.setUTCDate(d.getUTCDate() + ((6 - d.getUTCDay() + 7) % 7));
  return d.toISOString().slice(0, 10);
}

/** 1 + the whole days from start to end, else 1. */
export function days_of(starts?: string | null, ends?: string | null): number {
  const a = Date.parse(`${starts}T00:00:00Z`);
  const b = Date.parse(`${ends}T00:00:00Z`);
  if (Number.isNaN(a) || Number.isNaN(b)) return 1;
  return Math.min(31, Math.max(1, 1 + Math.round((b - a) / 86_400_000)));
}

export interface SavedVenue {
  id: string;
  name: string;
  country?: string | null;
  jurisdiction?: string | null;
  pistes?: readonly string[] | null;
}

const venue_reader = record({ id: text, name: text }, { country: nullable(text), jurisdiction: nullable(text), pistes: nullable(list_of(text)) });

/** The venues of a `/venues` answer that have what the form shows; others are left out. */
export function saved_venues(answer: unknown): SavedVenue[] {
  const list = (answer as { venues?: unknown } | null)?.venues;
  if (!Array.isArray(list)) return [];
  return list.flatMap((v) => {
    const read = venue_reader(v);
    return read === NOTHING ? [] : [read];
  });
}

/** The details an answer echoes back to refill the form: only its text fields. */
export function given_details(answer: Record<string, unknown>): {
  [K in 'name' | 'scope' | 'venue' | 'country' | 'jurisdiction' | 'starts' | 'ends']?: string;
} {
  const out: Record<string, string> = {};
  for (const field of ['name', 'scope', 'venue', 'country', 'jurisdiction', 'starts', 'ends']) {
    if (typeof answer[field] === 'string') out[field] = answer[field] as string;
  }
  return out;
}

/** The saved venue a typed location names (trimmed, any case), if any. */
export function matching_venue<V extends SavedVenue>(venues: readonly V[], text: string): V | null {
  const want = text.trim().toLowerCase();
  if (want === '') return null;
  return venues.find((v) => v.name.trim().toLowerCase() === want) ?? null;
}

export type VenueNote = { key: 'inherits'; count: number } | { key: 'linked' } | { key: 'unsaved' } | null;

/** The note under the location field. */
export function venue_note(venues: readonly SavedVenue[], text: string): VenueNote {
  if (venues.length === 0) return null;
  const venue = matching_venue(venues, text);
  if (venue) return venue.pistes && venue.pistes.length > 0 ? { key: 'inherits', count: venue.pistes.length } : { key: 'linked' };
  return text.trim() === '' ? null : { key: 'unsaved' };
}

export interface PreviewArchive {
  competitionId: string;
  createdAt: string;
  entryCount: number;
  meta?: { competition?: unknown; events?: unknown } | null;
}

/** "{name} · {n} events · {m} entries (saved {when})" for a backup about to be restored. */
export function preview_text(archive: PreviewArchive, tr: Translator): string {
  const given = (archive.meta?.competition as { name?: unknown } | null | undefined)?.name;
  const name = typeof given === 'string' && given !== '' ? given : archive.competitionId;
  const events = Array.isArray(archive.meta?.events) ? archive.meta.events.length : 0;
  const time = Date.parse(archive.createdAt);
  const when = Number.isNaN(time) ? archive.createdAt : new Intl.DateTimeFormat(tr.locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(time));
  return tr.t('restore_preview', {
    value1: name,
    value2: tr.t('count_events', { count: events }),
    value3: tr.t('count_entries', { count: archive.entryCount }),
    value4: when,
  });
}
