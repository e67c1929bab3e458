// Logs of events for the print pages, made through the real register and
// competition logic: pools drawn and scored, tables made and partly fenced,
// where records with pistes and referees.
import type { Entry, Json } from '../../../src/lib/log/entry';
import { where_key } from '../../../src/lib/competition/dispatch/keys';
import { TestEvent } from '../../../test/competition_event';

export interface Fixture {
  eventId: string;
  entries: Entry[];
}

const NATIONS = ['FRA', 'GBR', 'ITA', 'HUN', 'USA', 'KOR', 'JPN', 'GER'];

function fencer(i: number) {
  return { given: `Given${i}`, family: `Family${i}`, club: `Club ${i % 9}`, nation: NATIONS[i % NATIONS.length], licence: String(1000 + i), rank: i };
}

const where = (w: Record<string, Json>): Json => w;

/** A pools round of `n` fencers in pools of `sizes`, scored, then a table with its first round half fenced. */
export function pools_then_table(n = 20, sizes = [7, 7, 6]): Fixture {
  const ev = new TestEvent(
    [
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 15, third: false },
    ],
    n,
    { fencer },
  );
  const drawn = ev.draw_pools(1, sizes);
  ev.score_pools(1);
  drawn.pools.forEach((p, i) =>
    ev.write([[where_key(ev.eventId, p.place), where({ piste: `${i + 1}`, referee: i === 0 ? 'ref.one@example.org' : `Referee ${i}`, time: '09:00' })]]),
  );
  const table = ev.make_table(2, 'tab1');
  const first = table.tables[0].bouts.filter((b) => !b.bye && b.top && b.bottom);
  first.forEach((b, i) =>
    ev.write([
      [
        where_key(ev.eventId, b.place),
        where(i === first.length - 1 ? { piste: '99', referee: 'invited@example.org' } : { piste: `${i + 1}`, referee: `Referee ${i}` }),
      ],
    ]),
  );
  ev.play(2, (b) => (b.top!.seed <= b.bottom!.seed ? 'top' : 'bottom'), Math.floor(first.length / 2));
  return { eventId: ev.eventId, entries: ev.register.entries };
}

/** A table of `n` fencers made straight from the entries, nothing fenced. */
export function table_only(n = 64, more: Record<string, Json> = {}): Fixture {
  const ev = new TestEvent([{ kind: 'de', hits: 15, third: false, ...more }], n, { fencer });
  ev.make_table(1, 'big');
  return { eventId: ev.eventId, entries: ev.register.entries };
}

/** `n` fencers drawn into pools of about seven and every bout scored. */
export function many_pools(n: number, pools: number): Fixture {
  const ev = new TestEvent([{ kind: 'pools', hits: 5 }], n, { fencer });
  const sizes = Array.from({ length: pools }, (_, i) => Math.floor(n / pools) + (i < n % pools ? 1 : 0));
  ev.draw_pools(1, sizes);
  ev.score_pools(1);
  return { eventId: ev.eventId, entries: ev.register.entries };
}
