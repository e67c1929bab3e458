import { describe, expect, it } from 'vitest';

import { bout_of, ranked_fencer, TestEvent, tr } from '../../../../test/competition_event';
import { at, decide_at, DE_ONLY, dispatch_event, referee, venue, write_at } from '../../../../test/dispatch_fixture';
import type { Json } from '../../log/entry';
import { LogRegister } from '../../log/register';
import { derive_stages } from '../event/stages';
import { say } from '../pools/texts';
import { auto_assign } from './auto_assign';
import { dispatch_key, where_key } from './keys';
import type { Referee } from './referees';

const PISTES = ['1', '2', '3', '4', '5', '6', '7', '8'];

/** A table of 32 with every first-round bout decided at 09:00, but bout 1 at `first` and bout 2 at 09:50. */
function after_first_round(first: string, walkover = false) {
  const ev = new TestEvent(DE_ONLY, 32);
  const table = ev.make_table(1);
  for (const b of table.tables[0].bouts) {
    if (b.key === '32/1') decide_at(ev, 1, b, first, walkover ? { loser: 'bottom', reason: 'withdrew' } : undefined);
    else decide_at(ev, 1, b, b.key === '32/2' ? '09:50' : '09:00');
  }
  return ev;
}

function settle(ev: TestEvent, settings: Record<string, Json>) {
  write_at(ev, [[dispatch_key(ev.eventId, ev.table(1).id), { active: true, pistes: PISTES, ...settings }]], '09:00');
}

/** The piste each written place takes, by bout key. */
const pistes_of = (writes: [string, Json][]) => Object.fromEntries(writes.map(([k, v]) => [k.split('/').slice(-2).join('/'), (v as { piste?: string }).piste]));

describe('auto-assign keeps a rest between bouts', () => {
  const run = (ev: TestEvent, now: string, callNow: string[] = [], referees: Referee[] = []) =>
    auto_assign(ev.log, venue([dispatch_event(ev)], referees, PISTES), ev.table(1).id, at(now), new Set(callNow));

  it('holds a fencer whose last bout was recorded at 10:02 until 10:12, then takes the piste left', () => {
    const ev = after_first_round('10:02');
    settle(ev, { restMinutes: 10 });
    const early = run(ev, '10:11:59');
    expect(pistes_of(early.writes)).toEqual({ '16/2': '1', '16/3': '2', '16/4': '3', '16/5': '4', '16/6': '5', '16/7': '6', '16/8': '7' });
    expect(early.resting.map((r) => [r.bout.key, r.until])).toEqual([['16/1', at('10:12')]]);
    expect(say(tr, early.status!.rest)).toBe('10m rest guard');
    write_at(ev, early.writes, '10:11:59');
    const due = run(ev, '10:12');
    expect(pistes_of(due.writes)).toEqual({ '16/1': '8' });
    expect(due.resting).toEqual([]);
  });

  it('moves a resting bout at once when it is called now, and with rest off', () => {
    const ev = after_first_round('10:02');
    settle(ev, { restMinutes: 10 });
    const place = bout_of(ev.table(1), '16/1').place;
    expect(pistes_of(run(ev, '10:11:59', [place]).writes)['16/1']).toBe('1');
    settle(ev, { restMinutes: 0 });
    expect(run(ev, '10:03').resting).toEqual([]);
  });

  it('moves bouts queued behind another on one piste to free pistes, longest queue first', () => {
    const ev = after_first_round('09:00');
    settle(ev, { restMinutes: 0, pistes: ['1', '2', '3', '4', '5', '6', '7'] });
    const table = ev.table(1);
    const queue: [string, string][] = [
      ['16/1', '1'],
      ['16/2', '1'],
      ['16/3', '2'],
      ['16/4', '2'],
      ['16/5', '2'],
      ['16/6', '2'],
      ['16/7', '5'],
      ['16/8', '6'],
    ];
    write_at(
      ev,
      queue.map(([key, piste]) => [where_key(ev.eventId, bout_of(table, key).place), { piste, time: '10:00' }]),
      '09:10',
    );
    const pass = run(ev, '09:30');
    expect(pistes_of(pass.writes)).toEqual({ '16/4': '3', '16/5': '4', '16/6': '7' });
    expect(pass.writes.every(([, v]) => (v as { time?: string }).time === '10:00')).toBe(true);
  });

  it('leaves alone a bout whose where record it cannot read, and gives its piste to the next', () => {
    const ev = after_first_round('09:00');
    settle(ev, { restMinutes: 0 });
    write_at(ev, [[where_key(ev.eventId, bout_of(ev.table(1), '16/1').place), 'a newer shape']], '09:10');
    expect(pistes_of(run(ev, '09:30').writes)).toMatchObject({ '16/2': '1' });
    expect(pistes_of(run(ev, '09:30').writes)['16/1']).toBeUndefined();
  });

  it('does not rest the winner of a walkover', () => {
    const ev = after_first_round('10:05', true);
    settle(ev, {});
    const pass = run(ev, '10:06');
    expect(pass.resting).toEqual([]);
    expect(pistes_of(pass.writes)['16/1']).toBe('1');
  });
});

describe('auto-assign spreads pistes and referees', () => {
  /** A table of 16: every first-round bout on piste n with referee rn, decided at 09:00; the table of 8 waits. */
  function quarter_finals(more: (i: number) => Partial<Referee> = () => ({})) {
    const ev = new TestEvent(DE_ONLY, 16, { fencer: (i) => ranked_fencer(i, { club: `Club ${i}` }) });
    const table = ev.make_table(1);
    const referees = [1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => referee(`r${i}`, more(i)));
    for (const b of table.tables[0].bouts) {
      write_at(
        ev,
        [[where_key(ev.eventId, b.place), { piste: String(b.number), referee: `Ref r${b.number}`, official: `r${b.number}`, time: '09:00' }]],
        '08:00',
      );
      decide_at(ev, 1, b, '09:00');
    }
    write_at(ev, [[dispatch_key(ev.eventId, table.id), { active: true, pistes: PISTES, restMinutes: 0 }]], '08:00');
    return { ev, referees };
  }
  const run = (ev: TestEvent, referees: Referee[], pistes = PISTES) =>
    auto_assign(ev.log, venue([dispatch_event(ev)], referees, pistes), ev.table(1).id, at('09:30'));
  const referee_of = (writes: [string, Json][]) =>
    Object.fromEntries(writes.map(([k, v]) => [k.split('/').slice(-2).join('/'), (v as { official?: string }).official]));

  it('keeps the referee who finished last on a piste', () => {
    const { ev, referees } = quarter_finals();
    const pass = run(ev, referees);
    expect(pistes_of(pass.writes)).toEqual({ '8/1': '1', '8/2': '2', '8/3': '3', '8/4': '4' });
    expect(referee_of(pass.writes)).toEqual({ '8/1': 'r1', '8/2': 'r2', '8/3': 'r3', '8/4': 'r4' });
  });

  it('passes over a piste’s last referee who shares a club with a fencer', () => {
    // Bout 8/1 is seed 1 against seed 9; r1 is of seed 9's club, spelt another way.
    const { ev, referees } = quarter_finals((i) => (i === 1 ? { club: ' club  9 ' } : {}));
    const pass = run(ev, referees);
    expect(referee_of(pass.writes)).toEqual({ '8/1': 'r2', '8/2': 'r1', '8/3': 'r3', '8/4': 'r4' });
    expect(pass.conflicts).toEqual([]);
  });

  it('replaces a referee who is not neutral, or reports the conflict and keeps them when nobody free is', () => {
    const { ev, referees } = quarter_finals((i) => (i === 9 ? { club: 'Club 1' } : {}));
    const qf = bout_of(ev.table(1), '8/1');
    const place = where_key(ev.eventId, qf.place);
    write_at(ev, [[place, { piste: '1', referee: 'Ref r9', official: 'r9', time: '10:00', reported: [true, false] }]], '09:10');
    const replaced = run(ev, referees);
    expect(replaced.writes.find(([k]) => k === place)?.[1]).toEqual({ piste: '1', referee: 'Ref r1', official: 'r1', time: '10:00', reported: [true, false] });

    const reported = run(
      ev,
      referees.filter((r) => r.id === 'r9'),
    );
    expect(reported.writes.find(([k]) => k === place)).toBeUndefined();
    expect(reported.conflicts.map((c) => say(tr, c.text))).toEqual([`Ref r9 has a club conflict with ${qf.top!.fencer.name} on Piste 1`]);
  });

  it('writes nothing on a pass over what it wrote, and the same on every console whatever order the entries came in', () => {
    const { ev, referees } = quarter_finals((i) => (i === 2 ? { club: 'Club 13' } : {}));
    const first = run(ev, referees);
    expect(first.writes.length).toBeGreaterThan(0);

    const entries = ev.register.entries;
    const shuffled = [entries.slice().reverse(), [...entries.filter((_, i) => i % 2 === 1), ...entries.filter((_, i) => i % 2 === 0)]];
    for (const order of shuffled) {
      const other = new LogRegister('dev.other', order);
      const log = other.read();
      const event = { ...dispatch_event(ev), stages: derive_stages(log, ev.eventId) };
      const pass = auto_assign(log, venue([event], [...referees].reverse(), PISTES), ev.table(1).id, at('09:30'));
      expect(pass.writes).toEqual(first.writes);
    }

    write_at(ev, first.writes, '09:30');
    expect(run(ev, referees).writes).toEqual([]);
  });
});
