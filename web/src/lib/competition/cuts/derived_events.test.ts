import { describe, expect, it } from 'vitest';

import { TestEvent } from '../../../../test/competition_event';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import type { FencerValue } from '../entries/entries';
import { source_key } from '../event/keys';
import { derive_stages, type PoolsStage } from '../event/stages';
import type { DrawnPools } from '../pools/drawn_pools';
import { pools_key } from '../pools/keys';
import { write_pool_score } from '../pools/pool_scores';
import { say } from '../pools/texts';
import {
  create_derived_event,
  default_slice,
  derived_event_fields,
  refresh_writes,
  slice_label,
  slice_presets,
  source_status,
  stage_candidates,
  stage_slice,
} from './derived_events';

const tr = make_translator('en', 'en-GB', null, ENGLISH);
const P = 'parent';
const ids = ['a', 'b', 'c', 'd', 'e', 'f'];
const fencer = (i: number): FencerValue => ({
  given: `G${i}`,
  family: `F${i}`,
  club: '',
  nation: '',
  licence: '',
  rank: i + 1,
  gender: i % 2 === 0 ? 'women' : 'men',
});

/** A mixed parent event: one pool of six, a cut keeping four; `a` beats everybody, and so on down. */
function parent() {
  const r = new LogRegister('t.1');
  const write = (pairs: [string, Json][]) => pairs.forEach(([k, v]) => r.write(k, v));
  write([
    key_value_pair('rounds', P, [
      { kind: 'pools', hits: 5 },
      { kind: 'cut', keep: 4 },
      { kind: 'de', hits: 15, third: false },
    ]),
    ...ids.map((id, i) => key_value_pair('fencer', P, id, fencer(i) as unknown as Json)),
    [pools_key(P, 1), { id: 'd1', sizes: [6], order: ids }],
  ]);
  ids.forEach((x, i) => ids.slice(i + 1).forEach((y) => write([write_pool_score(P, 'd1', x, y, { hits: [5, 1], winner: 'right' })])));
  const stage = () => derive_stages(r.read(), P)[0] as PoolsStage<DrawnPools>;
  return { r, write, stage };
}
const answering = (body: unknown) => async () => new Response(JSON.stringify(body), { status: 200 });

describe('events made from a stage', () => {
  it('offer the round’s ranking, split by the cut, and its slices', () => {
    const { stage } = parent();
    const c = stage_candidates(stage())!;
    expect(c.candidates.map((x) => `${x.fencer.id}:${x.place}:${x.group}`)).toEqual([
      'a:1:advanced',
      'b:2:advanced',
      'c:3:advanced',
      'd:4:advanced',
      'e:5:eliminated',
      'f:6:eliminated',
    ]);
    expect(c.complete).toBe(true);
    expect(slice_presets(c.candidates).map((p) => say(tr, slice_label(p)))).toEqual(['All (6)', 'Advanced (4)', 'Eliminated here (2)', 'Women (3)', 'Men (3)']);
    expect(default_slice(c.candidates, 'mixed')).toBe('women');
    expect(default_slice(c.candidates, 'men')).toBe('eliminated');
    expect(stage_slice(stage(), 'selected', ['f', 'b'])!.order).toEqual(['b', 'f']);
    expect(stage_slice(stage(), 'women', [])!.fencers[0]).toEqual({ id: 'a', details: fencer(0) });
  });

  it.each([
    ['eliminated', 'Senior', 'mixed', 'Senior Plate'],
    ['eliminated', 'Open plate', 'mixed', 'Open plate'],
    ['eliminated', 'x'.repeat(38), 'mixed', `${'x'.repeat(38)} P`],
    ['women', 'Senior', 'women', 'Senior'],
  ])('%s of “%s” makes a %s event “%s”', (slice, category, gender, made) => {
    expect(derived_event_fields({ weapon: 'foil', gender: 'mixed', category }, slice as 'women')).toEqual({ weapon: 'foil', gender, category: made });
  });

  it('are added through the router, filled in one batch, and go stale when the stage changes', async () => {
    const { r, write, stage } = parent();
    const posted: string[] = [];
    const request = async (path: string, init: RequestInit) => {
      const form = init.body as FormData;
      posted.push(`${init.method} ${path} ${form.get('action')} ${form.get('weapon')} ${form.get('gender')} ${form.get('category')}`);
      return answering({ done: 'added', id: 'child' })();
    };
    const made = await create_derived_event(tr, {
      competitionId: 'c1',
      parentId: P,
      parent: { weapon: 'epee', gender: 'mixed', category: 'Senior' },
      stage: stage(),
      slice: 'eliminated',
      request,
    });
    expect(posted).toEqual(['POST /competitions/c1 add epee mixed Senior Plate']);
    expect(made.writes.map(([k]) => k.replace('event/child/', ''))).toEqual(['fencer/e', 'present/e', 'fencer/f', 'present/f', 'rounds', 'source']);
    expect(made.writes.at(-1)![1]).toEqual({ event: P, stage: 1, draw: 'd1', slice: 'eliminated', order: ['e', 'f'] });
    write(made.writes);
    expect(source_status(r.read(), 'child')?.stale).toBe(false);

    // f now beats e: the slice keeps its fencers but not their order.
    write([write_pool_score(P, 'd1', 'e', 'f', { hits: [1, 5], winner: 'left' })]);
    const status = source_status(r.read(), 'child')!;
    expect([status.stale, status.currentOrder]).toEqual([true, ['f', 'e']]);
    write(refresh_writes('child', status));
    expect(source_status(r.read(), 'child')?.stale).toBe(false);
  });

  it.each([
    [
      'a problem the server gives',
      answering({ problem: 'This competition already has Senior Plate Men’s Foil.' }),
      'This competition already has Senior Plate Men’s Foil.',
    ],
    ['an answer without an id', answering({ done: 'added' }), 'This laptop couldn’t save your last change.'],
    ['no answer', async () => Promise.reject(new Error('offline')), 'This laptop couldn’t save your last change.'],
  ])('fail with %s, writing nothing', async (_, request, text) => {
    const { stage } = parent();
    await expect(
      create_derived_event(tr, {
        competitionId: 'c1',
        parentId: P,
        parent: { weapon: 'foil', gender: 'men', category: 'Senior' },
        stage: stage(),
        slice: 'all',
        request,
      }),
    ).rejects.toThrow(text);
  });

  it('have no source to show when it is missing, their own, gone, or a loop', () => {
    const { r, write } = parent();
    const source = (event: string) => ({ event, stage: 1, draw: 'd1', slice: 'all', order: ['a'] });
    write([key_value_pair('source', 'child', source(P)), key_value_pair('source', 'self', source('self'))]);
    expect(source_status(r.read(), 'child')).not.toBeNull();
    expect(source_status(r.read(), 'child', (id) => id !== P)).toBeNull();
    expect(source_status(r.read(), 'self')).toBeNull();
    expect(source_status(r.read(), 'nobody')).toBeNull();
    write([key_value_pair('source', P, source('child'))]);
    expect(source_status(r.read(), 'child')).toBeNull();
  });
});

describe('events made from a table', () => {
  const groups = (c: ReturnType<typeof stage_candidates>) =>
    c === null
      ? null
      : {
          complete: c.complete,
          advanced: c.candidates.filter((x) => x.group === 'advanced').map((x) => [x.fencer.id, x.place]),
          eliminated: c.candidates.filter((x) => x.group === 'eliminated').map((x) => x.fencer.id),
        };

  it('take a qualifying table’s advancing fencers once it is finished, and those it placed', () => {
    const ev = new TestEvent(
      [
        { kind: 'de', hits: 15, third: false, to: 4 },
        { kind: 'de', hits: 15, third: false },
      ],
      8,
    );
    expect(stage_candidates(ev.stage(1))).toBeNull();
    ev.make_table(1);
    expect(groups(stage_candidates(ev.stage(1)))).toEqual({ complete: false, advanced: [], eliminated: [] });
    ev.play(1);
    const c = groups(stage_candidates(ev.stage(1)))!;
    expect(c.complete).toBe(true);
    expect(c.advanced).toEqual([
      ['f001', 1],
      ['f002', 2],
      ['f003', 3],
      ['f004', 4],
    ]);
    expect(c.eliminated.sort()).toEqual(['f005', 'f006', 'f007', 'f008']);
  });

  it('take a final’s unplaced seeds while it runs, and its winner once it is finished', () => {
    const ev = new TestEvent([{ kind: 'de', hits: 15, third: false }], 4);
    ev.make_table(1);
    ev.play(1, undefined, 1);
    const running = groups(stage_candidates(ev.stage(1)))!;
    expect(running.complete).toBe(false);
    expect(running.advanced.map(([id, place]) => [id, place])).toEqual([
      ['f001', null],
      ['f002', null],
      ['f003', null],
    ]);
    expect(running.eliminated).toEqual(['f004']);
    ev.play(1);
    expect(groups(stage_candidates(ev.stage(1)))).toEqual({ complete: true, advanced: [['f001', 1]], eliminated: ['f002', 'f003', 'f004'] });
  });

  it('follow the table in the derived event’s source: a re-scored bout makes it stale', () => {
    const ev = new TestEvent(
      [
        { kind: 'de', hits: 15, third: false, to: 2 },
        { kind: 'de', hits: 15, third: false },
      ],
      4,
      { eventId: 'parent' },
    );
    ev.make_table(1);
    ev.play(1);
    const slice = stage_slice(ev.stage(1), 'eliminated')!;
    ev.write([[source_key('child'), { event: 'parent', stage: 1, draw: slice.draw, slice: 'eliminated', order: slice.order }]]);
    expect(source_status(ev.log, 'child')?.stale).toBe(false);
    const first = ev.table(1).tables[0].bouts[0];
    ev.decide(1, first, 'bottom');
    expect(source_status(ev.log, 'child')?.stale).toBe(true);
  });
});
