// After sign-in: what was made signed out goes to the account.
import { open_entry_store } from '../log/store';
import { read_competitions, read_venues, venue_named, write_competitions, write_venues } from './storage';

export type FormPost = (path: string, form: FormData) => Promise<Response>;

export interface UploadReport {
  venuesKept: { id: string; name: string; problem: string }[];
  competitionsKept: string[];
}

/**
 * Sends the local venues and competitions to the maker's service and renames
 * the uploaded competitions' entries to the account. A venue the service
 * refuses stays in the local list with its pistes and screens, and its problem
 * is reported, so nothing typed is lost.
 */
export async function upload_local_data(accountId: string, post: FormPost): Promise<UploadReport> {
  const report: UploadReport = { venuesKept: [], competitionsKept: [] };
  const venues = read_venues();
  const venueResults = await Promise.all(
    venues.map(async (v) => {
      const form = new FormData();
      form.set('id', v.id);
      form.set('name', v.name);
      form.set('country', v.country ?? '');
      form.set('jurisdiction', v.jurisdiction ?? '');
      form.set('pistes', v.pistes.join('\n'));
      form.set('screens', JSON.stringify(v.screens));
      try {
        const response = await post('/venues', form);
        if (response.ok) return { id: v.id, done: true };
        let text = `vanto answered ${response.status}`;
        if (response.status === 400) {
          const body = (await response.json().catch(() => ({}))) as { problem?: unknown };
          if (typeof body.problem === 'string') text = body.problem;
        }
        return { id: v.id, done: false, problem: text };
      } catch (error) {
        return { id: v.id, done: false, problem: error instanceof Error ? error.message : String(error) };
      }
    }),
  );
  const uploaded = new Set(venueResults.filter((r) => r.done).map((r) => r.id));
  for (const r of venueResults) {
    if (!r.done) report.venuesKept.push({ id: r.id, name: venues.find((v) => v.id === r.id)?.name ?? '', problem: r.problem ?? '' });
  }
  write_venues(read_venues().filter((v) => !uploaded.has(v.id)));

  const competitions = read_competitions();
  const done = new Set<string>();
  await Promise.all(
    competitions.map(async (c) => {
      const form = new FormData();
      form.set('id', c.id);
      form.set('name', c.name);
      form.set('venue', c.venue);
      form.set('starts', c.starts);
      form.set('country', c.country ?? '');
      form.set('jurisdiction', c.jurisdiction ?? '');
      form.set('scope', c.scope || 'tournament');
      form.set('days', String(days_between(c.starts, c.ends) + 1));
      form.set('events', JSON.stringify(c.events));
      form.set('pistes', (venue_named(venues, c.venue)?.pistes ?? []).join('\n'));
      try {
        const response = await post('/competitions', form);
        if (!response.ok) return;
        const store = await open_entry_store(`competition-${c.id}`);
        await store.rename('local.', `${accountId}.`);
        done.add(c.id);
      } catch {
        // Kept for the next sign-in.
      }
    }),
  );
  report.competitionsKept = competitions.filter((c) => !done.has(c.id)).map((c) => c.id);
  if (done.size > 0) write_competitions(read_competitions().filter((c) => !done.has(c.id)));
  return report;
}

function days_between(starts: string, ends: string): number {
  const a = Date.parse(`${starts}T00:00:00Z`);
  const b = Date.parse(`${ends}T00:00:00Z`);
  return Number.isNaN(a) || Number.isNaN(b) ? 0 : Math.max(0, Math.round((b - a) / 86_400_000));
}
