import { describe, expect, it } from 'vitest';

import { bout_of, ranked_fencer, TestEvent, tr } from '../../../../test/competition_event';
import { DE_ONLY, dispatch_event, referee, venue, write_at } from '../../../../test/dispatch_fixture';
import type { Json } from '../../log/entry';
import { describe_change } from '../event/describe';
import { out_key } from '../pools/keys';
import { write_pool_score } from '../pools/pool_scores';
import { tableau_key } from '../tableau/keys';
import { apply_to_branch, assign_free_pistes, assign_table_referees, branch_offer, branch_range, busy_pistes, reported_writes } from './dispatch';
import { dispatch_key, pool_place, pool_second_place, where_key } from './keys';
import { competition_places, event_places } from './places';
import { referee_conflict, RefereeIndex, working_referees } from './referees';
import { read_where, set_where } from './where';
import { say } from '../pools/texts';

const values = (writes: [string, Json][]) => Object.fromEntries(writes.map(([k, v]) => [k.split('/').slice(-2).join('/'), v]));

describe('the branch of a bout', () => {
  it.each([
    [16, 1, 64, [1, 4]],
    [4, 2, 16, [5, 8]],
    [8, 3, 8, [3, 3]],
    [2, 1, 32, [1, 16]],
  ])('bout %i/%i reaches, in the table of %i, bouts %j', (size, n, larger, range) => expect(branch_range(size, n, larger)).toEqual(range));

  it('takes the piste onto every undecided bout of the branch, keeping times and call-room marks, with the referee and their official together', () => {
    const ev = new TestEvent(DE_ONLY, 16);
    const table = ev.make_table(1);
    ev.decide(1, bout_of(table, '16/1'), 'top');
    write_at(ev, [[where_key(ev.eventId, bout_of(table, '4/1').place), { piste: '9' }]], '09:00');
    write_at(ev, [[where_key(ev.eventId, bout_of(table, '16/2').place), { piste: '2', time: '10:00', date: '2026-06-06', reported: [true, false] }]], '09:00');
    const now = ev.table(1);
    expect(say(tr, branch_offer(now, '4/1')!)).toBe('Apply Piste 9 to this whole branch (5 earlier bouts)');
    expect(branch_offer(now, '4/2')).toBeNull();

    const index = new RefereeIndex([referee('kim', { label: 'Kim' })]);
    const writes = values(apply_to_branch(ev.log, ev.eventId, now, '4/1', '9', 'Kim', index));
    expect(Object.keys(writes).sort()).toEqual(['16/2', '16/3', '16/4', '4/1', '8/1', '8/2']);
    expect(writes['16/2']).toEqual({ piste: '9', time: '10:00', date: '2026-06-06', reported: [true, false], referee: 'Kim', official: 'kim' });
    expect(values(apply_to_branch(ev.log, ev.eventId, now, '4/1', '9', '', index))['4/1']).toBeUndefined();
  });
});

describe('busy and free pistes', () => {
  /** Pools of 4 and 3, a table of 8 and a discarded table of 4, in three events. */
  function three_events() {
    const pools = new TestEvent([{ kind: 'pools', hits: 5 }], 7, { eventId: 'pools' });
    const drawn = pools.draw_pools(1, [4, 3]);
    const small = drawn.pools[1];
    const [a, b, c] = small.fencers.map((f) => f.id);
    pools.write([
      [where_key('pools', drawn.pools[0].place), { piste: ' Red ' }],
      [where_key('pools', small.place), { piste: '2' }],
      write_pool_score('pools', drawn.id, a, b, { hits: [5, 1], winner: 'right' }),
      [out_key('pools', drawn.id, c), 'excluded'],
    ]);

    const de = new TestEvent(DE_ONLY, 8, { eventId: 'de' });
    const table = de.make_table(1);
    de.decide(1, bout_of(table, '8/2'), 'top');
    de.write([
      [where_key('de', bout_of(table, '8/1').place), { piste: '3' }],
      [where_key('de', bout_of(table, '8/2').place), { piste: '4' }],
      [where_key('de', bout_of(table, '4/1').place), { piste: '5' }],
    ]);

    const gone = new TestEvent(DE_ONLY, 4, { eventId: 'gone' });
    const old = gone.make_table(1);
    gone.write([[where_key('gone', bout_of(old, '4/1').place), { piste: 'finals' }]]);
    gone.write([[tableau_key('gone', 1), null]]);
    return { pools, de, gone };
  }

  it('counts open pool halves and undecided table bouts of every event, not annulled, scored or discarded ones', () => {
    const { pools, de, gone } = three_events();
    const comp = venue([dispatch_event(pools), dispatch_event(de), dispatch_event(gone)], [], [' RED', '2', '3', '4', '5', '6', 'Finals']);
    const places = competition_places(comp);
    expect([...busy_pistes(places)].sort()).toEqual(['3', '5', 'red']);
    expect([...busy_pistes(places, true)].sort()).toEqual(['3', 'red']);

    const tableWaits = event_places(comp.events[1]).filter((p) => p.kind === 'bout');
    expect(values(assign_free_pistes(de.log, comp, tableWaits, places))).toEqual({ '8/3': { piste: '2' }, '8/4': { piste: '4' } });
  });
});

describe('neutral referees', () => {
  const fencer = (club: string, nation: string) => ({ name: 'F', club, nation });
  it.each([
    ['neither has a club', { club: '', nation: '' }, [fencer('', '')], null],
    ['the same club spelt another way', { club: 'Club A', nation: '' }, [fencer(' club   a ', '')], 'club'],
    ['the same nation in another case', { club: '', nation: 'fra' }, [fencer('X', 'FRA ')], 'nation'],
    ['other clubs and nations', { club: 'A', nation: 'GBR' }, [fencer('B', 'FRA'), fencer('', '')], null],
  ])('%s', (_what, ref, parties, kind) => expect(referee_conflict(ref, parties)?.kind ?? null).toBe(kind));

  it('reports the first party the referee is not neutral for', () => {
    expect(
      referee_conflict({ club: 'A', nation: 'ITA' }, [
        { name: 'One', club: 'B', nation: 'ITA' },
        { name: 'Two', club: 'A', nation: '' },
      ])?.party.name,
    ).toBe('One');
  });

  it('works only referees who are here, not desk officials', () => {
    const list = [referee('a'), referee('b', { here: false }), referee('c', { desk: true })];
    expect(working_referees(list).map((r) => r.id)).toEqual(['a']);
  });

  it('assigns by load, neutral in nation and club first, then in nation, then in club', () => {
    // Bout 8/1 is fencer 1 (ITA, Club 1) against fencer 8 (FRA, Club 8).
    const ev = new TestEvent(DE_ONLY, 8, { fencer: (i) => ranked_fencer(i, { club: `Club ${i}`, nation: i === 1 ? 'ITA' : i === 8 ? 'FRA' : '' }) });
    const table = ev.make_table(1);
    ev.write([[where_key(ev.eventId, bout_of(table, '8/4').place), { referee: 'Ref busy', official: 'busy' }]]);
    const referees = [
      referee('nation', { nation: 'ITA' }),
      referee('club', { club: 'Club 8' }),
      referee('both', { nation: 'FRA', club: 'Club 1' }),
      referee('busy', { club: '' }),
    ];
    const event = dispatch_event(ev);
    const index = new RefereeIndex(referees);
    const got = values(assign_table_referees(ev.log, event, ev.table(1), event_places(event), referees, index));
    // 8/1: only "busy" is neutral; 8/2 and 8/3 have no conflicts: the least loaded, by id; the rest wait for a later round.
    expect(Object.fromEntries(Object.entries(got).map(([k, v]) => [k, (v as { official: string }).official]))).toMatchObject({
      '8/1': 'busy',
      '8/2': 'both',
      '8/3': 'club',
    });

    const onlyConflicts = [referees[0], referees[1], referees[2]];
    const firstBout = values(assign_table_referees(ev.log, event, ev.table(1), event_places(event), onlyConflicts, new RefereeIndex(onlyConflicts)))['8/1'];
    expect(firstBout).toMatchObject({ official: 'club' });
  });
});

describe('setting a where by hand', () => {
  const index = new RefereeIndex([
    referee('a', { label: 'Sam' }),
    referee('b', { label: 'Sam' }),
    referee('c', { label: 'Kim' }),
    referee('d', { label: 'Lee', desk: true }),
  ]);
  const ev = new TestEvent([{ kind: 'pools', hits: 5 }], 4);
  const place = pool_place('d1', 1);
  const key = where_key(ev.eventId, place);
  ev.write([[key, { piste: '1', date: '2026-06-06', reported: [false, true], future: 'kept' }]]);
  const edit = (e: Parameters<typeof set_where>[4]) => {
    const writes = set_where(tr, ev.log, ev.eventId, place, e, index);
    ev.write(writes);
    return writes;
  };

  it.each([
    ['Kim', 'c'],
    ['Sam', undefined],
    ['Lee', undefined],
  ])('names %s’s official only when one referee alone has the label', (label, official) => {
    edit({ referee: label });
    expect(read_where(ev.log, ev.eventId, place).official).toBe(official);
  });

  it('changes only the fields edited and clears the official with its referee', () => {
    edit({ referee: ' Kim ' });
    edit({ piste: '2', time: '9:05' });
    expect(ev.log.get(key)![0].value).toEqual({
      piste: '2',
      date: '2026-06-06',
      reported: [false, true],
      future: 'kept',
      referee: 'Kim',
      official: 'c',
      time: '09:05',
    });
    expect(edit({ piste: '2' })).toEqual([]);
    edit({ referee: '', video: 'Kim', assistants: ['Sam', ''] });
    expect(read_where(ev.log, ev.eventId, place)).toMatchObject({
      referee: '',
      assistants: [
        { role: 'V', referee: 'Kim', official: 'c' },
        { role: 'A', referee: 'Sam' },
      ],
    });
    expect(read_where(ev.log, ev.eventId, place).official).toBeUndefined();
    edit({ video: '', assistants: ['', ''] });
    expect(read_where(ev.log, ev.eventId, place).assistants).toBeUndefined();
  });

  it('refuses a time that is not H:MM and writes nothing', () => {
    expect(() => set_where(tr, ev.log, ev.eventId, place, { time: '25:00' }, index)).toThrow('Type the time as HH:MM, like 09:30.');
  });

  it('never writes over a record it cannot read', () => {
    ev.write([[where_key(ev.eventId, pool_place('d1', 2)), 'a newer shape']]);
    expect(set_where(tr, ev.log, ev.eventId, pool_place('d1', 2), { piste: '3' }, index)).toEqual([]);
  });

  it('ticks a fencer reported in the call room, keeping the rest', () => {
    const [[, value]] = reported_writes(ev.log, ev.eventId, place, 0, true);
    expect(value).toMatchObject({ piste: '2', reported: [true, true], future: 'kept' });
  });
});

describe('change texts', () => {
  const ev = new TestEvent([{ kind: 'pools', hits: 5 }], 4);
  const says = (place: string, value: Json) => {
    const text = describe_change(tr, ev.log, ev.eventId, where_key(ev.eventId, place))!;
    return [text.what, text.says(value)];
  };
  it.each([
    [
      pool_place('d1', 2),
      { piste: '3', referee: 'Ann', time: '09:00', date: '2026-06-06' },
      'the piste and referee of a pool (pool 2)',
      'piste 3, referee Ann, at 09:00, on 2026-06-06',
    ],
    [pool_second_place('d1', 2), { piste: '4' }, 'the piste and referee of a pool (pool 2, piste 2)', 'piste 4'],
    ['de/t1/16/3', null, 'the piste and referee of a tableau bout', 'neither'],
  ])('%s', (place, value, what, said) => expect(says(place, value as Json)).toEqual([what, said]));

  it('reads auto-assign settings as a setting', () => {
    const text = describe_change(tr, ev.log, ev.eventId, dispatch_key(ev.eventId, 't1'))!;
    expect([text.what, text.says({ active: false, pistes: [] })]).toEqual(['a setting (dispatch)', '{"active":false,"pistes":[]}']);
  });
});
