import { describe, expect, it } from 'vitest';

import { memory_store } from '../../../test/memory_store';
import { better_seed, TestEvent, tr } from '../../../test/competition_event';
import type { Entry, Json } from '../log/entry';
import type { LogPost } from '../log/exchange';
import { open_sync_session, type SyncSession } from '../log/sync_session';
import { ConsoleWrites, step_label, WRITE_FAILED, type WriteState } from './console_writes';
import { derive_stages } from './event/stages';
import { entered_fencers } from './entries/entries';
import { write_pool_score } from './pools/pool_scores';
import { discard_draw_writes } from './pools/pool_draw';
import { everyone_writes, tick_writes } from './seeding/check_in';
import { discard_tableau_writes, score_writes } from './tableau/tableau_actions';
import type { DrawnPools } from './pools/drawn_pools';
import type { DeTable } from './tableau/tableau';

// A log server that takes everything.
const post: LogPost = async (request) => {
  const body = JSON.parse(request.body) as { after: number; entries: Entry[] };
  return Response.json({ entries: [], next: body.after + body.entries.length, refused: [], events: [] });
};

interface Console {
  session: SyncSession;
  writes: ConsoleWrites;
  states: WriteState[];
  refreshed: number;
  value(key: string): Json | undefined;
  pools(): DrawnPools | null;
  table(): DeTable | null;
}

/** A console over the real sync session, its store seeded with an event's log. */
async function open_console(ev: TestEvent, store = memory_store()): Promise<Console> {
  await store.add(ev.register.entries, 'seed');
  const session = await open_sync_session(`c-${Math.random()}`, null, post, { openStore: async () => store });
  const out: Console = {
    session,
    states: [],
    refreshed: 0,
    writes: null as unknown as ConsoleWrites,
    value: (key) => session.log.heads(key)[0]?.value,
    pools: () => {
      const s = derive_stages(session.log.read(), ev.eventId)[0];
      return s.kind === 'pools' ? s.drawn : null;
    },
    table: () => {
      const s = derive_stages(session.log.read(), ev.eventId).find((x) => x.kind === 'de');
      return s?.kind === 'de' ? s.table : null;
    },
  };
  out.writes = new ConsoleWrites(session, { refresh: () => out.refreshed++, report: (s) => out.states.push(s) });
  return out;
}

const pools = { kind: 'pools', hits: 5 };
const de = { kind: 'de', hits: 15, third: false };

describe('undo through the register and the sync session', () => {
  it('takes back a table score by writing null, labelled as a tableau score', async () => {
    const ev = new TestEvent([de], 4);
    const c = await open_console(ev);
    await c.writes.write_batch([['event/ev/tableau', { id: 't1', pools: '', seeds: ['f001', 'f002', 'f003', 'f004'] }]]);
    const bout = c.table()!.ready[0];
    await c.writes.write_batch(score_writes(tr, ev.eventId, c.table()!, bout.key, [15, 8], 0));
    expect(c.table()!.ready).toHaveLength(1);
    expect(c.writes.state.undo).toEqual({ key: 'undo_one_tableau_score' });
    await c.writes.undo();
    expect(c.value(`event/ev/de/t1/${bout.key}`)).toBeNull();
    expect(c.table()!.ready.map((b) => b.key)).toEqual(['4/1', '4/2']);
    expect(c.writes.state.undo).toEqual({ key: 'undo_one_tableau' });
    // Every write went to the store and the register at once.
    expect(c.session.log.heads(`event/ev/de/t1/${bout.key}`)).toHaveLength(1);
  });

  it('restores a corrected score exactly, and a key written twice in one batch to its value before the batch', async () => {
    const ev = new TestEvent([pools], 4);
    const drawn = ev.draw_pools(1, [4]);
    const c = await open_console(ev);
    const [right, left] = [drawn.pools[0].bouts[0].right, drawn.pools[0].bouts[0].left];
    const first = write_pool_score(ev.eventId, drawn.id, right, left, { hits: [5, 3], winner: 'right' });
    const second = write_pool_score(ev.eventId, drawn.id, right, left, { hits: [4, 5], winner: 'left' });
    await c.writes.write_batch([first]);
    await c.writes.write_batch([second]);
    await c.writes.undo();
    expect(c.value(first[0])).toEqual(first[1]);
    await c.writes.write_batch([second, [second[0], { hits: [1, 5], winner: 1 }]]);
    expect(c.writes.state.undo).toEqual({ key: 'undo_pool_scores', params: { count: 2 } });
    await c.writes.undo();
    expect(c.value(first[0])).toEqual(first[1]);
  });

  it('brings back a discarded draw with its scores counting, and a discarded table with its bouts', async () => {
    const ev = new TestEvent([pools, de], 4);
    ev.draw_pools(1, [4]);
    ev.score_pools(1);
    ev.make_table(2, 'tt');
    ev.play(2, better_seed, 1);
    const c = await open_console(ev);
    const decided = () =>
      c
        .table()!
        .tables.flatMap((r) => r.bouts)
        .filter((b) => b.winner !== null).length;
    expect(decided()).toBe(1);
    await c.writes.write_batch(discard_tableau_writes(ev.eventId, 1));
    expect(c.table()).toBeNull();
    await c.writes.undo();
    expect(decided()).toBe(1);

    await c.writes.write_batch(discard_draw_writes(ev.eventId, 1));
    expect(c.writes.state.undo).toEqual({ key: 'undo_one_draw' });
    expect(c.pools()).toBeNull();
    await c.writes.undo();
    expect([c.pools()!.fenced, c.pools()!.bouts]).toEqual([6, 6]);
    expect(c.table()!.id).toBe('tt');
  });

  it('undoes everyone checked in as one step, and ticks one by one', async () => {
    const ev = new TestEvent([pools], 5, { here: () => false });
    const c = await open_console(ev);
    const fencers = () => entered_fencers(c.session.log.read(), ev.eventId);
    await c.writes.write_batch(tick_writes(ev.eventId, fencers()[0], true, new Set()));
    await c.writes.write_batch(everyone_writes(ev.eventId, fencers(), true, new Set()));
    expect(c.writes.state.undo).toEqual({ key: 'undo_check_ins', params: { count: 4 } });
    await c.writes.undo();
    expect(fencers().map((f) => f.present)).toEqual([true, false, false, false, false]);
    expect(c.writes.state.undo).toEqual({ key: 'undo_one_check_in' });
    await c.writes.undo();
    expect(fencers().every((f) => !f.present)).toBe(true);
    // With nothing left, undo writes nothing.
    const size = c.session.log.size;
    await c.writes.undo();
    expect([c.session.log.size, c.writes.state.undo]).toEqual([size, null]);
  });

  it('remembers nothing for writes that skip the undo step, and nothing for a batch the session refuses', async () => {
    const c = await open_console(new TestEvent([pools], 3));
    await c.writes.write_batch([['event/ev/where/pool/d1/1', { piste: '4' }]], true);
    expect(c.writes.steps).toEqual([]);
    // A key no server takes: the session refuses the batch whole.
    const long = `event/ev/fencer/${'x'.repeat(300)}`;
    await expect(c.writes.write_batch([[long, { given: 'A', family: 'B' }]])).rejects.toThrow();
    expect([c.writes.steps, c.value(long), c.writes.state.inFlight]).toEqual([[], undefined, 0]);
  });

  it('counts a write in flight until stored, and a store failure leaves the failure texts', async () => {
    const store = memory_store();
    const c = await open_console(new TestEvent([pools], 3), store);
    let release!: () => void;
    const add = store.add;
    store.add = (list, device) => new Promise((resolve) => (release = () => resolve(add(list, device))));
    const writing = c.writes.write_batch([['event/ev/present/f001', false]]);
    expect([c.writes.state.inFlight, c.refreshed, c.value('event/ev/present/f001')]).toEqual([1, 1, false]);
    release();
    await writing;
    expect(c.writes.state).toEqual({ inFlight: 0, failed: false, undo: { key: 'undo_one_check_in' } });

    store.add = async () => {
      throw new Error('disk full');
    };
    await c.writes.write_batch([['event/ev/present/f002', false]]);
    expect(c.writes.state.failed).toBe(true);
    expect(c.states.at(-1)).toEqual({ inFlight: 0, failed: true, undo: { key: 'undo_one_check_in' } });
    expect(WRITE_FAILED.map((s) => tr.t(s.key))).toEqual(['This laptop couldn’t save your last change.', 'Reload the page and type it again.']);
  });
});

describe('step labels', () => {
  it.each([
    ['event/e/fencer/f1', 1, 'undo_one_fencer'],
    ['event/e/fencer/f1', 3, 'undo_fencers'],
    ['event/e/present/f1', 2, 'undo_check_ins'],
    ['event/e/pools', 1, 'undo_one_draw'],
    ['event/e/pools/2', 1, 'undo_one_draw'],
    ['event/e/bout/d1/a:b', 1, 'undo_one_pool_score'],
    ['event/e/bout/barrage-d1/a:b', 2, 'undo_pool_scores'],
    ['event/e/sparring/s1', 4, 'undo_sparring'],
    ['event/e/out/d1/f1', 1, 'undo_one_withdrawal'],
    ['event/e/move/d1/f1', 2, 'undo_moves'],
    ['event/e/late/d1/f1', 1, 'undo_one_change'],
    ['event/e/tableau', 1, 'undo_one_tableau'],
    ['event/e/tableau/3', 2, 'undo_tableaus'],
    ['event/e/where/de/t1/64/1', 1, 'undo_one_where'],
    ['event/e/where/pool/d1/2/2', 5, 'undo_wheres'],
    ['event/e/dispatch/t1', 1, 'undo_dispatch'],
    ['event/e/de/t1/p/5-8/4/1', 1, 'undo_one_tableau_score'],
    ['event/e/rounds', 1, 'undo_one_setting'],
    ['event/e/targets', 2, 'undo_settings'],
    ['event/e/format', 1, 'undo_one_setting'],
    ['event/e/swap/t1', 1, 'undo_one_change'],
    ['event/e/card/2026-x', 3, 'undo_changes'],
  ])('%s (%d keys) is %s', (key, count, label) => expect(step_label(key, count).key).toBe(label));

  it('reads in English as the status line shows it', () => {
    expect(tr.t('undo_step', { value1: tr.t('undo_one_tableau_score') })).toBe('Undo the last tableau score');
    expect(tr.t('undo_step', { value1: tr.t('undo_check_ins', { count: 12 }) })).toBe('Undo 12 check-ins');
  });
});
