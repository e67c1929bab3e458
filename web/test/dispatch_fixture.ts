// A small venue for dispatch tests: referees, an event's stages as the
// console hands them over, and writes stamped with a chosen time.
import type { Json } from '../src/lib/log/entry';
import type { Competition, DispatchEvent } from '../src/lib/competition/dispatch/places';
import type { Referee } from '../src/lib/competition/dispatch/referees';
import type { OutReason } from '../src/lib/competition/tableau/kinds';
import type { BoutView } from '../src/lib/competition/tableau/tableau';
import { no_bout_writes, score_writes } from '../src/lib/competition/tableau/tableau_actions';
import { TestEvent, tr } from './competition_event';

export const DAY = '2026-06-06';
/** The time of day on the fixture's day, in ms since 1970 (UTC). */
export const at = (hhmmss: string): number => Date.parse(`${DAY}T${hhmmss.length === 5 ? `${hhmmss}:00` : hhmmss}Z`);
export const iso = (hhmmss: string): string => new Date(at(hhmmss)).toISOString();

export const referee = (id: string, more: Partial<Referee> = {}): Referee => ({
  id,
  label: `Ref ${id}`,
  here: true,
  nation: '',
  club: '',
  category: '',
  weapons: '',
  ...more,
});

export const dispatch_event = (ev: TestEvent, more: Partial<DispatchEvent> = {}): DispatchEvent => ({
  id: ev.eventId,
  weapon: 'foil',
  stages: ev.stages(),
  ...more,
});

export const venue = (events: DispatchEvent[], referees: Referee[], pistes: string[]): Competition => ({ events, referees, pistes, date: DAY });

/** Writes each pair as an entry stamped at that time. */
export function write_at(ev: TestEvent, pairs: readonly [string, Json][], when: string): void {
  for (const [k, v] of pairs) ev.register.write(k, v, iso(when));
}

/** A bout decided at a time: the top fencer wins 15–9, or the loser leaves without a bout. */
export function decide_at(ev: TestEvent, n: number, bout: BoutView, when: string, out?: { loser: 'top' | 'bottom'; reason: OutReason }): void {
  const table = ev.table(n);
  const writes = out ? no_bout_writes(ev.eventId, table, bout.key, out.loser, out.reason) : score_writes(tr, ev.eventId, table, bout.key, [15, 9], 0);
  write_at(ev, writes, when);
}

export const DE_ONLY = [{ kind: 'de', hits: 15, third: false }];
