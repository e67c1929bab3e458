import { describe, expect, it } from 'vitest';

import type { Json } from '../../log/entry';
import { EVENTS, fixture_register, POOL_DRAW, POOLS_EVENT, RELAY_EVENT, TABLE_EVENT } from '../../../../test/apparatus_fixture';
import { card_key } from '../cards/keys';
import { where_key } from '../dispatch/keys';
import { out_writes } from '../pools/drawn_pools';
import { key_value_pair } from '../../log/keys';
import { job_view, lost_bout_notice, status_texts } from './bout_list';
import { desk_panels } from './desk';
import { find_bout, holds_place, referee_jobs, type Job } from './jobs';

const RITA = { id: 'r1', label: 'Rita Ref' };

describe('referee jobs', () => {
  it('give the official their pools and table bouts, named as the apparatus stores them, with sides as the referee stands', () => {
    const jobs = referee_jobs(fixture_register().read(), EVENTS, RITA);
    expect(jobs.map((j) => [j.id, j.bouts.map((b) => b.at)])).toEqual([
      ['pool/pd1/1', ['Pool 1, bout 1', 'Pool 1, bout 2', 'Pool 1, bout 3']],
      ['de/tb2/4/1', ['Semi-finals, bout 1']],
      ['de/tb2/4/2', ['Semi-finals, bout 2']],
    ]);
    const pool = jobs[0].bouts[0];
    // Side 0 on the left: the pool bout's left fencer; the write turns round to right first.
    expect(pool.send([5, 3], 0)).toEqual([[pool.matchId, { hits: [3, 5], winner: 1 }]]);
    const de = jobs[1].bouts[0];
    expect(de.sides.map((s) => s.id)).toEqual(['b4000004', 'b1000001']);
    // A P-black decides whatever the score: the record is written at 2–4 for side 0.
    expect(de.send([2, 4], 0)).toEqual([[`event/${TABLE_EVENT}/de/tb2/4/1`, { fencers: ['b1000001', 'b4000004'], hits: [4, 2], winner: 1 }]]);
    expect(de.sendTeam([2, 4], 0)).toEqual([[`event/${TABLE_EVENT}/de/tb2/4/1`, { fencers: ['b1000001', 'b4000004'], hits: [2, 4], winner: 0 }]]);
  });

  it('give a split pool’s second half as a job of its own with only its bouts, numbered as in the whole pool', () => {
    const r = fixture_register();
    r.write(where_key(POOLS_EVENT, `pool/${POOL_DRAW}/2/2`), { piste: '3', referee: 'Other', official: 'r2' });
    const jobs = referee_jobs(r.read(), EVENTS, { id: 'r2', label: 'Other' });
    expect(jobs).toHaveLength(1);
    expect(jobs[0].id).toBe(`pool/${POOL_DRAW}/2/2`);
    expect(jobs[0].name).toEqual({ key: 'referee_job_piste', params: { value1: { key: 'referee_job_pool', params: { value1: 2 } }, value2: '3' } });
    const numbers = jobs[0].bouts.map((b) => Number(b.at.replace(/.*bout /, '')));
    expect(numbers.length).toBeGreaterThan(0);
    expect(numbers.length).toBeLessThan(6);
    expect(jobs[0].bouts.every((b) => b.title.params!.value2 === 6)).toBe(true);
  });

  it.each([
    ['official id', { official: 'r1', referee: 'Someone else' }, true],
    ['another official id', { official: 'r2', referee: 'Rita Ref' }, false],
    ['referee text without id', { referee: ' Rita Ref ' }, true],
    ['referee text of someone else', { referee: 'Rita' }, false],
    ['nothing', {}, false],
    ['unreadable', 'garbage', false],
  ])('hold a place by %s', (_name, where, held) => {
    expect(holds_place(where as Json, RITA)).toBe(held);
  });

  it('find a bout by its id, or none', () => {
    const jobs = referee_jobs(fixture_register().read(), EVENTS, RITA);
    expect(find_bout(jobs, jobs[1].bouts[0].id)?.at).toBe('Semi-finals, bout 1');
    expect(find_bout(jobs, 'pool/x|y')).toBeNull();
  });
});

describe('bout list', () => {
  const pool_job = (extra: (r: ReturnType<typeof fixture_register>, job: Job) => void): Job => {
    const r = fixture_register();
    const first = referee_jobs(r.read(), EVENTS, RITA)[0];
    extra(r, first);
    return referee_jobs(r.read(), EVENTS, RITA)[0];
  };

  it('show the next bout and the one after, fold the rest, and say when every bout is in', () => {
    let view = job_view(pool_job(() => {}));
    expect(view.shown.map((l) => l.role)).toEqual(['next', 'after']);
    expect(view.more).toHaveLength(1);
    expect(view.progress).toEqual({ fenced: 0, total: 3 });

    view = job_view(
      pool_job((r, job) => {
        for (const b of job.bouts) for (const [k, v] of b.send([5, 1], 0)) r.write(k, v);
      }),
    );
    expect([view.shown.length, view.fenced.length, view.allIn]).toEqual([0, 3, true]);
  });

  it('keep a bout with two different results and one with a black-carded fencer in full', () => {
    const view = job_view(
      pool_job((r, job) => {
        const [k, v] = job.bouts[2].send([5, 1], 0)[0];
        r.write(k, v);
        // A second device's different result, written without seeing the first.
        const other = fixture_register('fix.bb');
        other.write(k, { hits: [5, 2], winner: 0 });
        r.merge([...other.values()].filter((e) => e.key === k));
        r.write(card_key(POOLS_EVENT, '2026-06-06T10:00:00.000Z-abcdef01'), {
          fencer: job.bouts[0].sides[0].id,
          colour: 'black',
          at: 'Pool 1, bout 1',
          by: 'Rita Ref',
        });
      }),
    );
    const roles = view.shown.map((l) => [l.bout.at, l.role]);
    expect(roles).toContainEqual(['Pool 1, bout 3', 'asked']);
    expect(roles).toContainEqual(['Pool 1, bout 1', 'black']);
  });
});

describe('status line', () => {
  const s = { open: true, desk: false, label: 'Rita Ref', synced: true as boolean | null, waiting: 0, refused: 0 };
  it.each([
    ['before the log opens', { ...s, open: false }, false, ['referee_loading']],
    ['everything sent', s, false, ['referee_status_sent']],
    ['everything sent, bout open: hidden', s, true, []],
    ['at the desk', { ...s, desk: true }, false, ['referee_status_desk_sent']],
    ['offline with two waiting', { ...s, synced: false, waiting: 2 }, true, ['referee_no_connection', 'referee_saved_on_phone']],
    ['refused', { ...s, refused: 1 }, true, ['referee_refused']],
  ])('%s', (_name, state, open, keys) => {
    expect(status_texts(state, open).map((t) => t.key)).toEqual(keys);
  });
  it('counts what waits', () => {
    expect(status_texts({ ...s, synced: false, waiting: 2 }, false)[1].params).toEqual({ value1: { key: 'referee_to_send', params: { count: 2 } } });
  });
});

describe('a bout that is no longer the official’s', () => {
  it.each([
    ['given to a named referee', { piste: '1', referee: 'Bob Ref', official: 'r9' }, { key: 'referee_lost_given', params: { value1: 'Bob Ref' } }],
    ['given to an invited address', { piste: '1', referee: 'bob@example.org' }, { key: 'referee_lost_not_yours' }],
  ])('the pool was %s', (_name, where, why) => {
    const r = fixture_register();
    const id = referee_jobs(r.read(), EVENTS, RITA)[0].bouts[0].id;
    r.write(where_key(POOLS_EVENT, `pool/${POOL_DRAW}/1`), where);
    expect(lost_bout_notice(r.read(), [POOLS_EVENT], id, RITA)).toEqual({
      key: 'referee_lost_bout',
      params: { value1: { key: 'referee_lost_pool' }, value2: why },
    });
  });

  it('says who left when a fencer of the bout withdrew', () => {
    const r = fixture_register();
    const bout = referee_jobs(r.read(), EVENTS, RITA)[0].bouts[0];
    for (const [k, v] of out_writes(POOLS_EVENT, POOL_DRAW, bout.sides[1].id, 'withdrew')) r.write(k, v);
    expect(lost_bout_notice(r.read(), [POOLS_EVENT], bout.id, RITA)).toEqual({
      key: 'referee_lost_fencer',
      params: { value1: bout.sides[1].name, value2: { key: 'referee_lost_withdrawn' } },
    });
  });

  it('reads nothing from an id that names no bout', () => {
    expect(lost_bout_notice(fixture_register().read(), [POOLS_EVENT], 'nonsense', RITA)).toBeNull();
  });
});

describe('desk check-in', () => {
  it('lists the entered fencers by family name, searches ignoring case and accents, and keeps the drawn here for good', () => {
    const r = fixture_register();
    r.write(...key_value_pair('present', TABLE_EVENT, 'b2000002', true));
    const log = r.read();
    const [pools, table, relay] = desk_panels(log, EVENTS, '');
    expect([pools.here, pools.entered, pools.settled]).toEqual([7, 7, true]);
    expect(pools.rows.every((row) => row.drawn && row.here)).toBe(true);
    expect(table.rows.map((row) => row.shown)).toEqual(['BRAVO1 Bea1', 'BRAVO2 Bea2', 'BRAVO3 Bea3', 'BRAVO4 Bea4']);
    expect(relay).toBeDefined();
    expect(desk_panels(log, EVENTS, 'emile3')[0].rows.map((row) => row.shown)).toEqual(['ALPHA3 Émile3']);
    expect(desk_panels(log, [{ ...EVENTS[0], uploaded: true }], '')).toEqual([]);
  });

  it('lists a team event’s teams by name as written, and finds a team by its nation or a member’s name', () => {
    const r = fixture_register();
    const relay = (search: string) => desk_panels(r.read(), EVENTS, search).find((p) => p.event.id === RELAY_EVENT)!;
    const all = relay('');
    expect(all.teams).toBe(true);
    expect(all.rows.map((row) => [row.shown, row.fencer.nation, row.here, row.drawn])).toEqual([
      ['Team One', 'HUN', true, true],
      ['Team Two', 'POL', true, true],
    ]);
    expect(relay('pol').rows.map((row) => row.shown)).toEqual(['Team Two']);
    expect(relay('two3').rows.map((row) => row.shown)).toEqual(['Team Two']);
    expect(desk_panels(r.read(), EVENTS, '')[1].teams).toBe(false);
  });
});
