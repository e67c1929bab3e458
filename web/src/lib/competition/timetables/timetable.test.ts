import { describe, expect, it } from 'vitest';

import { TestEvent, tr } from '../../../../test/competition_event';
import { de_place, pool_place, pool_second_place, where_key } from '../dispatch/keys';
import { referee_usage, usage_csv, type UsageEvent } from './referee_usage';
import { spans_days, time_minutes, timetable_rows, type TimetableEvent } from './timetable';

const ROUNDS = [
  { kind: 'pools', hits: 5 },
  { kind: 'de', hits: 15 },
];
const SEATED = [
  { kind: 'pools', hits: 5, wheelchair: true },
  { kind: 'de', hits: 15 },
];

/** Foil: 7 fencers in pools of 4 and 3, all scored, then a table of 8 with one bye. Sabre: one seated pool of 5 on two pistes, not scored. */
function fixture() {
  const foil = new TestEvent(ROUNDS, 7, { eventId: 'foil' });
  const drawn = foil.draw_pools(1, [4, 3]);
  const [p1, p2] = drawn.pools;
  foil.write([
    [where_key('foil', pool_place(drawn.id, 1)), { piste: '2', referee: 'Ann Ref', official: 'r1', time: '9:00' }],
    [where_key('foil', pool_place(drawn.id, 2)), { piste: '10', referee: 'bob ref', time: '09:00' }],
  ]);
  foil.score_pools(1);
  const table = foil.make_table(2);
  const bye = table.tables[0].bouts.find((b) => b.bye)!;
  const [first, second] = table.tables[0].bouts.filter((b) => !b.bye);
  foil.write([
    [where_key('foil', de_place(table.id, bye.key)), { piste: '1', time: '11:00' }],
    [where_key('foil', de_place(table.id, first.key)), { piste: '1', time: '11:00', referee: 'Ann Ref', assistants: [{ role: 'V', referee: 'Bob Ref' }] }],
    [where_key('foil', de_place(table.id, second.key)), { piste: '1', time: '11:30', date: '2026-06-07', referee: 'Cy' }],
  ]);
  foil.decide(
    2,
    foil.table(2).tables[0].bouts.find((b) => b.key === first.key)!,
    'top',
  );

  const sabre = new TestEvent(SEATED, 5, { eventId: 'sabre' });
  const seated = sabre.draw_pools(1, [5], 2);
  sabre.write([
    [where_key('sabre', pool_place(seated.id, 1)), { piste: '3', time: '09:00', referee: 'Ann Ref' }],
    [where_key('sabre', pool_second_place(seated.id, 1)), { piste: '4', time: '09:00', referee: 'Bob Ref' }],
  ]);
  return { foil, sabre, p1, p2 };
}

describe('timetable rows', () => {
  const { foil, sabre } = fixture();
  const events = (date?: string): TimetableEvent[] => [
    { id: 'foil', title: 'Senior Men’s Foil', team: false, stages: foil.stages() },
    { id: 'sabre', title: 'Cat A Women’s Sabre', team: false, stages: sabre.stages(), date },
  ];

  it('lists timed pools, pool halves and bouts, byes left out, sorted by date, time, piste, event, label', () => {
    const rows = timetable_rows(tr, events(), '2026-06-06');
    expect(rows.map((r) => [r.date, r.time, r.piste, r.event.split(' ')[0], r.label, r.detail, r.referee, r.done])).toEqual([
      ['2026-06-06', '09:00', '2', 'Senior', 'Pool 1', '4 fencers', 'Ann Ref', true],
      ['2026-06-06', '09:00', '3', 'Cat', 'Pool 1 (P1)', '5 fencers', 'Ann Ref', false],
      ['2026-06-06', '09:00', '4', 'Cat', 'Pool 1 (P2)', '5 fencers', 'Bob Ref', false],
      ['2026-06-06', '09:00', '10', 'Senior', 'Pool 2', '3 fencers', 'bob ref', true],
      ['2026-06-06', '11:00', '1', 'Senior', rows[4].label, rows[4].detail, 'Ann Ref', true],
      ['2026-06-07', '11:30', '1', 'Senior', rows[5].label, rows[5].detail, 'Cy', false],
    ]);
    expect(rows[4].detail).toMatch(/ vs /);
    expect(rows[4].label).toBe('Table of 8');
    expect(spans_days(rows)).toBe(true);
  });

  it('on one day has no Date column', () => {
    const rows = timetable_rows(tr, events(), '2026-06-06').filter((r) => r.date === '2026-06-06');
    expect(spans_days(rows)).toBe(false);
  });

  it('takes an event’s own date, and leaves out what has no time', () => {
    const rows = timetable_rows(tr, events('2026-06-08'), '2026-06-06');
    expect(rows.filter((r) => r.event.startsWith('Cat')).map((r) => r.date)).toEqual(['2026-06-08', '2026-06-08']);
    expect(rows).toHaveLength(6);
  });

  it.each([
    ['9:05', 545],
    [' 23:59 ', 1439],
    ['24:00', null],
    ['9.05', null],
    [null, null],
  ])('reads the time %j', (text, minutes) => {
    expect(time_minutes(text)).toBe(minutes);
  });
});

describe('referee usage', () => {
  const { foil, sabre, p1, p2 } = fixture();
  const referees = [
    { id: 'r1', name: 'Ann Ref', nation: 'GBR', category: 'A' },
    { id: 'r2', name: 'Bob Ref', club: 'Salle, "Nord"' },
  ];
  const events: UsageEvent[] = [
    { id: 'foil', weapon: 'foil', format: 'standard', team: false, stages: foil.stages() },
    { id: 'sabre', weapon: 'sabre', format: 'standard', team: false, stages: sabre.stages() },
  ];
  const rows = referee_usage(events, referees, '2026-06-06');
  const of = (date: string, name: string) => rows.find((r) => r.date === date && r.name === name)!;

  it('counts pools, halves, bouts and assistants per day, by the official id or the label in any case', () => {
    // Ann: foil pool 1 (4 fencers, 60), sabre first half (5 fencers: 60 - 15 = 45, halved to 23), a table bout (25).
    expect(of('2026-06-06', 'Ann Ref')).toMatchObject({ pools: 2, poolBouts: p1.bouts.length + 5, deBouts: 1, minutes: 60 + 23 + 25 });
    // Bob: foil pool 2 by a lower-case label (3 fencers, 60), sabre second half (23), a video bout (25).
    expect(of('2026-06-06', 'Bob Ref')).toMatchObject({ pools: 2, poolBouts: p2.bouts.length + 5, videoBouts: 1, minutes: 60 + 23 + 25 });
    // Cy is in no list: counted by the label typed, on the event's day (not the bout's).
    expect(of('2026-06-06', 'Cy')).toMatchObject({ deBouts: 1, minutes: 25 });
    expect(rows.map((r) => r.name)).toEqual(['Ann Ref', 'Bob Ref', 'Cy']);
  });

  it('writes the CSV with CR LF, quoted cells and formula cells made harmless', () => {
    const csv = usage_csv([{ ...of('2026-06-06', 'Bob Ref') }, { ...of('2026-06-06', 'Cy'), name: '=HYPERLINK("x")', club: '-1' }]);
    const lines = csv.split('\r\n');
    expect(lines[0]).toBe(
      'Date,Referee,Nation,Club,Category,Pools,Pool bouts,DE bouts,Video bouts,Assistant bouts,Team matches,Estimated minutes,Estimated hours',
    );
    expect(lines[1]).toBe(`2026-06-06,Bob Ref,,"Salle, ""Nord""",,2,${p2.bouts.length + 5},0,1,0,0,108,1.80`);
    expect(lines[2]).toBe(`2026-06-06,"'=HYPERLINK(""x"")",,'-1,,0,0,1,0,0,0,25,0.42`);
    expect(csv.endsWith('\r\n')).toBe(true);
    expect(lines).toHaveLength(4);
  });
});
