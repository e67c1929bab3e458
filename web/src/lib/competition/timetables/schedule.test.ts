import { describe, expect, it } from 'vitest';

import { bout_of, TestEvent, tr } from '../../../../test/competition_event';
import { DE_ONLY } from '../../../../test/dispatch_fixture';
import type { Json } from '../../log/entry';
import { where_key } from '../dispatch/keys';
import type { DeRound } from '../event/rounds';
import { say } from '../pools/texts';
import { call_room_list, format_time, parse_time, pool_panel_defaults, schedule_pools, schedule_table, wave_minutes } from './schedule';

/** place → "piste time" of each write. */
const laid = (writes: [string, Json][]) =>
  Object.fromEntries(
    writes.map(([k, v]) => {
      const w = v as { piste: string; time: string };
      return [k.split('/where/')[1], `${w.piste} ${w.time}`];
    }),
  );

describe('times', () => {
  it.each([
    ['9:05', 545],
    [' 09:05 ', 545],
    ['23:59', 1439],
    ['24:00', null],
    ['9:5', null],
    ['', null],
  ])('%j reads as %j', (text, minutes) => expect(parse_time(text)).toBe(minutes));

  it.each([
    [1450, '00:10'],
    [-10, '23:50'],
    [545, '09:05'],
  ])('%i minutes are written %s', (minutes, text) => expect(format_time(minutes)).toBe(text));

  it.each([
    [{ weapon: 'foil' }, 7, 90],
    [{ weapon: 'epee' }, 6, 75],
    [{ weapon: 'sabre' }, 6, 60],
    [{ weapon: 'sabre' }, 4, 45],
    [{ weapon: 'foil', format: 'relay' }, 4, 180],
    [{ weapon: 'foil', format: 'relay' }, 3, 120],
  ])('a wave of %j with pools of %i takes %i minutes', (event, largest, minutes) => expect(wave_minutes(event, largest)).toBe(minutes));

  it('opens the pool panel at 09:00 on the wave of a pool of 6 when nothing is drawn', () =>
    expect(pool_panel_defaults({ weapon: 'foil' }, null)).toEqual({ start: '09:00', wave: 75, flights: null }));
});

describe('the pool timetable', () => {
  it('uses as many pistes as a flight needs: 9 pools in flights of 2 on five of six pistes', () => {
    const ev = new TestEvent([{ kind: 'pools', hits: 5 }], 27);
    const drawn = ev.draw_pools(1, new Array<number>(9).fill(3));
    const got = schedule_pools(tr, {
      log: ev.log,
      eventId: ev.eventId,
      drawn,
      pistes: ['1', '2', '3', '4', '5', ' 6 '],
      start: '9:00',
      wave: 60,
      flights: 2,
      date: '2026-06-06',
    });
    const p = (n: number) => `pool/${drawn.id}/${n}`;
    expect(laid(got.writes)).toEqual({
      [p(1)]: '1 09:00',
      [p(2)]: '2 09:00',
      [p(3)]: '3 09:00',
      [p(4)]: '4 09:00',
      [p(5)]: '5 09:00',
      [p(6)]: '1 10:00',
      [p(7)]: '2 10:00',
      [p(8)]: '3 10:00',
      [p(9)]: '4 10:00',
    });
    expect(got.writes[0][1]).toMatchObject({ date: '2026-06-06' });
    expect(say(tr, got.message)).toBe('9 pools scheduled.');
  });

  it('starts a two-piste pool when the later of its two pistes is free', () => {
    const ev = new TestEvent([{ kind: 'pools', hits: 5, wheelchair: true }], 11);
    const drawn = ev.draw_pools(1, [4, 4, 3], 2);
    expect(drawn.pools.map((s) => s.second !== null)).toEqual([true, true, false]);
    const got = schedule_pools(tr, { log: ev.log, eventId: ev.eventId, drawn, pistes: ['A', 'B', 'C'], start: '09:00', wave: 90, flights: null });
    // The second pool has C from 09:00 and A from 10:30.
    expect(Object.values(laid(got.writes))).toEqual(['A 09:00', 'B 09:00', 'C 10:30', 'A 10:30', 'B 10:30']);
  });

  it.each([
    [{ start: 'nine' }, 'Type a start time like 09:00.'],
    [{ wave: 14 }, 'A wave of pools takes at least 15 minutes.'],
    [{ pistes: [' '] }, 'Add pistes on the Venue tab to schedule times.'],
  ])('refuses %j', (bad, text) => {
    const ev = new TestEvent([{ kind: 'pools', hits: 5 }], 6);
    const drawn = ev.draw_pools(1, [3, 3]);
    expect(() => schedule_pools(tr, { log: ev.log, eventId: ev.eventId, drawn, pistes: ['1'], start: '09:00', wave: 60, flights: null, ...bad })).toThrow(text);
  });
});

describe('the table timetable', () => {
  const pistes = ['1', '2', '3', '4', '5', '6', '7', '8'];

  it('starts quarter-finals after their feeders and the rest, on a piste a feeder used', () => {
    const ev = new TestEvent([{ kind: 'de', hits: 15, third: true }], 16);
    const table = ev.make_table(1);
    const got = schedule_table(tr, { log: ev.log, eventId: ev.eventId, table, pistes, start: '11:00', boutMinutes: 20, restMinutes: 10 });
    const at = laid(got.writes);
    const of = (key: string) => at[bout_of(table, key).place];
    expect(['16/1', '16/8'].map(of)).toEqual(['1 11:00', '8 11:00']);
    expect(['8/1', '8/2', '8/3', '8/4'].map(of)).toEqual(['1 11:30', '3 11:30', '5 11:30', '7 11:30']);
    expect(['4/1', '4/2', '2/1', '3/1'].map(of)).toEqual(['1 12:00', '5 12:00', '1 12:30', '5 12:30']);
    expect(say(tr, got.message)).toBe('Scheduled 16 bouts across pistes.');
  });

  it('skips decided bouts and refuses a bout shorter than 5 minutes or no pistes', () => {
    const ev = new TestEvent(DE_ONLY, 4);
    ev.decide(1, bout_of(ev.make_table(1), '4/1'), 'top');
    const table = ev.table(1);
    expect(schedule_table(tr, { log: ev.log, eventId: ev.eventId, table, pistes, start: '11:00', boutMinutes: 20, restMinutes: 0 }).count).toBe(2);
    expect(() => schedule_table(tr, { log: ev.log, eventId: ev.eventId, table, pistes, start: '11:00', boutMinutes: 4, restMinutes: 0 })).toThrow(
      'A bout takes at least 5 minutes.',
    );
    expect(() => schedule_table(tr, { log: ev.log, eventId: ev.eventId, table, pistes: [], start: '11:00', boutMinutes: 20, restMinutes: 0 })).toThrow(
      'Add pistes above or on the Venue tab to schedule times.',
    );
  });
});

describe('the call room', () => {
  it('calls bouts by call time, never before 00:00, then by piste in numeric order, untimed last', () => {
    const ev = new TestEvent([{ kind: 'de', hits: 15, third: false, callRoomFrom: 8, videoFrom: 4 }], 8);
    const table = ev.make_table(1);
    const put = (key: string, where: Json) => ev.write([[where_key(ev.eventId, bout_of(table, key).place), where]]);
    put('8/1', { piste: '2', time: '00:10' });
    put('8/2', { piste: '10', time: '09:00', reported: [true, true] });
    put('8/3', { piste: '9', time: '09:00' });
    const rows = call_room_list(ev.table(1), ev.stage(1).spec as DeRound)!;
    expect(rows.map((r) => [r.bout.key, r.shown, r.ready, r.video])).toEqual([
      ['8/1', '00:00', false, false],
      ['8/3', '08:40', false, false],
      ['8/2', '08:40', true, false],
      ['8/4', '-', false, false],
    ]);
    expect(call_room_list(ev.table(1), {})).toBeNull();
  });
});
