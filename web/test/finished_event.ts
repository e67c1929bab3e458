// A small finished individual event for the export and print tests: one pool
// of six, a table of eight with two byes and a walkover, a card, pistes and
// referees (one entered as an e-mail address), names that need quoting.
import type { Json } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { card_key } from '../src/lib/competition/cards/keys';
import { pool_place, pool_second_place, where_key } from '../src/lib/competition/dispatch/keys';
import type { FencerValue } from '../src/lib/competition/entries/entries';
import { export_event, type ExportEvent, type ExportInput } from '../src/lib/competition/exports/export_event';
import { better_seed, TestEvent, type Decision } from './competition_event';
import type { BoutView } from '../src/lib/competition/tableau/tableau';

export const FENCERS: FencerValue[] = [
  { given: 'Ada', family: 'Okafor', club: 'Salle "Nord"', nation: 'NGR', licence: '100201', rank: 1, dob: '2001-04-09', rating: 'A25' },
  { given: 'Jean, Paul', family: 'Dupont', club: 'Club, Lyon', nation: 'FRA', licence: '100202', rank: 2, dob: '9/3/1999', rating: 'B24' },
  { given: 'Mia', family: 'Schmidt', club: 'TSV Hamburg', nation: 'GER', licence: '100203', rank: 3, rating: 'C23' },
  { given: 'Luis', family: 'García Pérez', club: 'Club Madrid', nation: 'ESP', licence: '', rank: 4, dob: '31.12.2003' },
  { given: 'Kenji', family: 'Sato', club: '', nation: 'JPN', licence: '100205', rank: 5, dob: 'unknown' },
  { given: 'Ewa', family: 'Nowak', club: 'AZS Warszawa', nation: 'POL', licence: '100206', rank: 6, dob: '2000-02-30' },
];

export const COMPETITION = { name: 'Autumn Open', venue: 'Hall A, Leeds', startDate: '2026-09-05', country: 'GBR' };
export const EVENT = { id: 'ev', weapon: 'epee', gender: 'men', category: 'Senior', participants: 'individual', format: 'standard' };
export const REFEREES = [{ id: 'r1', label: 'Marie CURIE', nation: 'fra', club: 'Paris', licence: 'L-7', category: 'a' }];
export const POOL_REFEREE = 'anna@example.org';

const where = (w: Record<string, Json>): Json => w;

/** The event fenced to its end; `walkover` says which table bout is decided by a withdrawal. */
export function finished_event(): TestEvent {
  const ev = new TestEvent(
    [
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 15, third: false },
    ],
    FENCERS.length,
    { fencer: (i) => FENCERS[i - 1] },
  );
  const drawn = ev.draw_pools(1, [6]);
  ev.score_pools(1);
  ev.write([
    [where_key(ev.eventId, pool_place(drawn.id, 1)), where({ piste: '1', referee: POOL_REFEREE, time: '09:00', date: '2026-09-05' })],
    [where_key(ev.eventId, pool_second_place(drawn.id, 1)), where({ piste: '2' })],
  ]);
  ev.make_table(2, 'tab1');
  let first = true;
  const decide = (b: BoutView): Decision => {
    if (!first) return better_seed(b);
    first = false;
    return { out: 'withdrew', loser: 'bottom' };
  };
  const table = ev.table(2);
  for (const [n, b] of table.tables[0].bouts.entries()) {
    if (b.bye) continue;
    ev.write([
      [where_key(ev.eventId, b.place), where({ piste: `${n + 1}`, referee: n === 1 ? 'Marie Curie' : 'bob@example.org', time: '10:30', date: '2026-09-05' })],
    ]);
  }
  ev.play(2, decide);
  ev.write([
    [card_key(ev.eventId, '2026-09-05T09:12:00.000Z-0a1b2c3d'), { fencer: 'f003', colour: 'yellow', at: 'Pool 1, bout 4', by: '' }],
    [card_key(ev.eventId, '2026-09-05T10:40:00.000Z-9f8e7d6c'), { fencer: 'f002', colour: 'red', at: 'Semi-finals', by: 'Marie Curie' }],
    key_value_pair('card', ev.eventId, 'broken', { fencer: 'f001', colour: 'green', at: '', by: '' }),
  ]);
  return ev;
}

export const export_input: ExportInput = { competition: COMPETITION, event: EVENT, referees: REFEREES };

export const finished_export = (ev: TestEvent = finished_event(), input: ExportInput = export_input): ExportEvent => export_event(ev.log, ev.eventId, input);
