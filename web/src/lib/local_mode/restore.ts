// A competition restored from a backup is recorded among the local ones.
import { check_event_fields, type EventRecord } from '../competition/event/model';
import { today } from './competition_form';
import { read_competitions, write_competitions, type LocalCompetition } from './storage';

export function restore_local_competition(competition: Record<string, unknown>, events: unknown[]): void {
  if (typeof competition.id !== 'string') return;
  const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
  const kept: EventRecord[] = [];
  for (const raw of events) {
    if (typeof raw !== 'object' || raw === null) continue;
    const e = raw as Record<string, unknown>;
    if (typeof e.id !== 'string') continue;
    const category = (text(e.category) ?? '').trim() || 'Open';
    const fields = check_event_fields(e.weapon, e.gender, category, text(e.mode), text(e.format), text(e.participants));
    if (fields !== null) kept.push({ id: e.id, ...fields });
  }
  const starts = text(competition.starts) ?? today();
  const record: LocalCompetition = {
    id: competition.id,
    name: text(competition.name) ?? 'Restored competition',
    slug: text(competition.slug) ?? '',
    starts,
    ends: text(competition.ends) ?? starts,
    venue: text(competition.venue) ?? '',
    country: text(competition.country) ?? null,
    jurisdiction: text(competition.jurisdiction) ?? null,
    scope: competition.scope === 'club' ? 'club' : 'tournament',
    published: competition.published === true,
    test: competition.test === true,
    events: kept,
  };
  const list = read_competitions();
  const at = list.findIndex((c) => c.id === record.id);
  if (at >= 0) list[at] = record;
  else list.push(record);
  write_competitions(list);
}
