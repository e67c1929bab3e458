import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { NOTHING } from '../../log/readers';
import { LogRegister } from '../../log/register';
import { entered_fencers, type FencerValue } from '../entries/entries';
import { derive_stages, type PoolsStage } from '../event/stages';
import { clash_line, clash_value, moves_detail, moves_summary } from './draw_texts';
import type { DrawnPools } from './drawn_pools';
import { late_key, move_key, pools_key } from './keys';
import { pool_draw } from './kinds';
import { check_hand_move, draw_round, hand_move_writes, late_entry_writes, type PoolDraw } from './pool_draw';
import { say } from './texts';

const E = 'ev';
const tr = make_translator('en', 'en-GB', null, ENGLISH);
const f = (i: number, club: string, nation = 'GBR'): FencerValue => ({ given: `G${i}`, family: `F${i}`, club, nation, licence: '', rank: i });
const ids = (n: number, from = 1) => Array.from({ length: n }, (_, i) => `f${String(i + from).padStart(2, '0')}`);

function log_of(pairs: [string, Json][]) {
  const r = new LogRegister('t.1');
  for (const [k, v] of pairs) r.write(k, v);
  return r.read();
}
/** An event whose fencers f01… are entered and here, with a first round drawn as given. */
function drawn(n: number, draw: Partial<PoolDraw> & { sizes: number[] }, more: [string, Json][] = [], clubs: (i: number) => string = () => '') {
  const pairs: [string, Json][] = [];
  ids(n).forEach((id, i) => pairs.push(key_value_pair('fencer', E, id, f(i + 1, clubs(i + 1)) as unknown as Json), key_value_pair('present', E, id, true)));
  pairs.push([pools_key(E, 1), { id: 'd1', order: ids(n), ...draw } as unknown as Json], ...more);
  const log = log_of(pairs);
  return { log, stage: derive_stages(log, E)[0] as PoolsStage<DrawnPools> };
}
const sizes = (s: PoolsStage<DrawnPools>) => s.drawn!.pools.map((p) => p.fencers.length);

describe('drawing a round', () => {
  const { log, stage } = drawn(3, { sizes: [3] });
  const empty = derive_stages(log_of([]), E)[0] as PoolsStage<DrawnPools>;
  const entered = new Map(entered_fencers(log, E).map((x) => [x.id, x]));
  const input = {
    eventId: E,
    stage: empty,
    exempt: [],
    entered,
    pistes: 1 as const,
    shuffle: false,
    nationFirst: false,
    random: () => 0.5,
    new_id: () => 'dd',
  };

  it('writes nothing with fewer than three', () => {
    const got = draw_round({ ...input, order: ids(2), sizes: [2] });
    expect('problem' in got && say(tr, got.problem)).toBe('Tick at least three fencers as here, then draw the pools.');
  });

  it('writes one entry, asks for a snapshot without waiting, and marks two pistes only from four fencers', () => {
    const reasons: string[] = [];
    const got = draw_round({ ...input, order: ids(3), sizes: [3], pistes: 2, snapshot: (r) => (reasons.push(r), Promise.reject(new Error('no disk'))) });
    expect('writes' in got && got.writes).toEqual([
      [pools_key(E, 1), { id: 'dd', sizes: [3], order: ids(3), made: { pools: [ids(3)], moves: [], clashes: [] }, exempt: [], wheelchair: false }],
    ]);
    expect(reasons).toEqual(['pre-pool-draw']);
    expect(stage.drawn?.order).toEqual(ids(3));
  });

  it('shuffles each pool’s list when asked', () => {
    const many = drawn(6, { sizes: [6] });
    const all = new Map(entered_fencers(many.log, E).map((x) => [x.id, x]));
    const got = draw_round({ ...input, entered: all, order: ids(6), sizes: [6], shuffle: true, random: () => 0 });
    const made = 'writes' in got ? (got.writes[0][1] as unknown as PoolDraw).made : null;
    expect(made?.pools).toEqual([['f02', 'f03', 'f04', 'f05', 'f06', 'f01']]);
  });
});

describe('reading a stored draw', () => {
  it.each([
    ['a draw with its composition', { id: 'd', sizes: [3], order: ['a', 'b', 'c'], made: { pools: [['c', 'a', 'b']], moves: [], clashes: [] } }, true, true],
    [
      'a composition missing a fencer is read as missing',
      { id: 'd', sizes: [3], order: ['a', 'b', 'c'], made: { pools: [['a', 'a', 'b']], moves: [], clashes: [] } },
      true,
      false,
    ],
    [
      'a composition of other sizes is read as missing',
      { id: 'd', sizes: [3, 3], order: ids(6), made: { pools: [ids(4), ids(2, 5)], moves: [], clashes: [] } },
      true,
      false,
    ],
    ['sizes that do not hold the order', { id: 'd', sizes: [4], order: ['a', 'b', 'c'] }, false, false],
    ['a pool of two', { id: 'd', sizes: [2], order: ['a', 'b'] }, false, false],
    ['an order naming a fencer twice', { id: 'd', sizes: [3], order: ['a', 'b', 'a'] }, false, false],
  ])('%s', (_, value, reads, keepsMade) => {
    const got = pool_draw(value);
    expect(got !== NOTHING).toBe(reads);
    if (got !== NOTHING) expect(got.made !== undefined).toBe(keepsMade);
  });

  it('recomputes a composition read as missing from the order and sizes', () => {
    const bad = { pools: [['f01', 'f01', 'f02', 'f03']], moves: [], clashes: [] };
    const { stage } = drawn(8, { sizes: [4, 4], made: bad as never });
    expect(stage.drawn!.pools.map((p) => p.fencers.map((x) => x.seed).sort((a, b) => a - b))).toEqual([
      [1, 4, 5, 8],
      [2, 3, 6, 7],
    ]);
  });

  it('fences a two-piste pool of 13 on one piste, and smaller pools on two', () => {
    const big = drawn(16, { sizes: [13, 3], wheelchair: true, made: { pools: [ids(13), ids(3, 14)], moves: [], clashes: [] } });
    expect(big.stage.drawn!.pools.map((p) => [p.fencers.length, p.second !== null, p.bouts.length])).toEqual([
      [13, false, 78],
      [3, false, 3],
    ]);
    const seated = drawn(5, { sizes: [5], wheelchair: true });
    expect([seated.stage.drawn!.pools[0].second?.place, seated.stage.drawn!.pools[0].bouts.map((b) => b.piste).slice(0, 3)]).toEqual([
      'pool/d1/1/2',
      [1, 2, 1],
    ]);
  });
});

describe('adjusting a draw', () => {
  const three = { sizes: [3, 3, 3], made: { pools: [ids(3), ids(3, 4), ids(3, 7)], moves: [], clashes: [] } };

  it.each([
    ['a move into their own pool', 'f01', 0, null, 'They’re in that pool already.'],
    ['a swap within one pool', 'f01', 1, 'f02', 'They’re in that pool already.'],
    ['a one-way move out of a pool of 3', 'f01', 1, null, 'Pool 1 would be left with fewer than 3: swap them with someone.'],
    ['a swap out of a pool of 3', 'f01', 1, 'f04', null],
  ])('refuses %s', (_, who, to, swap, text) => {
    const pools = [ids(3), ids(3, 4), ids(3, 7)];
    const problem = check_hand_move(pools, who, to, swap);
    expect(problem && say(tr, problem)).toBe(text);
    expect(hand_move_writes(E, 'd1', pools, who, to, swap, 'why').length).toBe(text === null ? 2 : 0);
  });

  it('refuses a one-way move only into a pool of 16 or more', () => {
    const pools = [ids(16), ids(15, 17), ids(4, 32)];
    expect(check_hand_move(pools, 'f32', 1, null)).toBeNull();
    expect(say(tr, check_hand_move(pools, 'f32', 0, null)!)).toBe('Pool 1 is full: swap them with someone.');
    expect(say(tr, { key: 'move_rules' })).toBe('A pool keeps between 3 and 16 fencers. Scores already typed for their old pool no longer count.');
  });

  it('drops, on replay, the moves that would leave a pool below three', () => {
    const { stage } = drawn(11, { sizes: [4, 4, 3], made: { pools: [ids(4), ids(4, 5), ids(3, 9)], moves: [], clashes: [] } }, [
      [move_key(E, 'd1', 'f01'), { pool: 2 }],
      [move_key(E, 'd1', 'f02'), { pool: 2, reason: 'coach' }],
      [move_key(E, 'd1', 'f09'), { pool: 1 }],
      [move_key(E, 'd1', 'f05'), { pool: 9 }],
    ]);
    expect(sizes(stage)).toEqual([3, 5, 3]);
    expect(stage.drawn!.byHand.map((m) => [m.id, m.from, m.to])).toEqual([
      ['f01', 0, 2],
      ['f09', 2, 1],
    ]);
  });

  it('refuses a late fencer for a full pool, on the replay and on the form', () => {
    const full = { sizes: [16, 3], order: ids(19), made: { pools: [ids(16), ids(3, 17)], moves: [], clashes: [] } };
    const { log, stage } = drawn(21, full, [
      [late_key(E, 'd1', 'f20'), { pool: 0 }],
      [late_key(E, 'd1', 'f21'), { pool: 1 }],
    ]);
    expect(stage.drawn!.lateEntries).toEqual([{ id: 'f21', pool: 1 }]);
    expect(sizes(stage)).toEqual([16, 4]);
    const late = entered_fencers(log, E).find((x) => x.id === 'f20')!;
    const pools = stage.drawn!.pools.map((p) => p.fencers.map((x) => x.id));
    const draw = { id: 'd1', sizes: [16, 3], order: ids(19) };
    expect(late_entry_writes(E, { stage: 1, laterDrawn: false }, draw, pools, late, 0)).toEqual([]);
    expect(late_entry_writes(E, { stage: 1, laterDrawn: true }, draw, pools, late, 1)).toEqual([]);
    expect(late_entry_writes(E, { stage: 1, laterDrawn: false }, draw, pools, late, 1)).toEqual([[late_key(E, 'd1', 'f20'), { pool: 1 }]]);
  });

  it('recounts clashes of pools moved by hand, and says the composer’s moves and clashes', () => {
    const clubs = (i: number) => (i <= 2 ? ' Salle  Paul ' : `Club ${i}`);
    const made = {
      pools: [
        ['f01', 'f03', 'f05'],
        ['f02', 'f04', 'f06'],
      ],
      moves: [{ id: 'f04', from: 0, to: 1 }],
      clashes: [],
    };
    const swap: [string, Json][] = [
      [move_key(E, 'd1', 'f02'), { pool: 0, reason: 'asked' }],
      [move_key(E, 'd1', 'f03'), { pool: 1, reason: 'asked' }],
    ];
    const { log, stage } = drawn(6, { sizes: [3, 3], made }, swap, clubs);
    const d = stage.drawn!;
    expect(d.clashes).toEqual([{ pool: 0, criterion: 'club', value: 'salle paul', ids: ['f01', 'f02'], byHand: true }]);
    const fencers = new Map(entered_fencers(log, E).map((x) => [x.id, x]));
    expect(say(tr, clash_line(d.clashes[0], clash_value(d, d.clashes[0], fencers)))).toBe('Pool 1 has 2 from Salle  Paul, because fencers were moved by hand.');
    expect(say(tr, moves_summary(d)!)).toBe('1 fencer was moved to keep clubmates apart');
    expect(
      say(
        tr,
        moves_detail(d, (x) => x.toUpperCase())!,
      ),
    ).toBe('Moved to keep clubmates apart: F04 (seed 4) to pool 2.');
  });
});
