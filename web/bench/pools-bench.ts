// Drawing 400 fencers into 58 pools, and deriving the stages of a full
// nation-first event of two scored rounds; each beside a baseline that does
// the least such work can do (a plain serpentine deal; reading every key of
// the event once). Runs the same in Node and in a browser page.
import type { StageEntry } from '../src/lib/competition/cuts/stage_progression';
import type { FencerValue } from '../src/lib/competition/entries/entries';
import { derive_stages, type PoolsStage } from '../src/lib/competition/event/stages';
import type { DrawnPools } from '../src/lib/competition/pools/drawn_pools';
import { out_writes } from '../src/lib/competition/pools/drawn_pools';
import { draw_pools, serpentine_order, type DrawFencer } from '../src/lib/competition/pools/pool_composer';
import { hand_move_writes } from '../src/lib/competition/pools/pool_draw';
import { write_pool_score } from '../src/lib/competition/pools/pool_scores';
import { forget_derived } from '../src/lib/competition/pools/reuse';
import { pool_size_options } from '../src/lib/competition/pools/pool_sizes';
import type { Entry, Json } from '../src/lib/log/entry';
import { key_value_pair, parse_key } from '../src/lib/log/keys';
import { read_key_value } from '../src/lib/log/readers';
import { LogRegister } from '../src/lib/log/register';
import { median, now, random, type Figure } from './measure';
import { draw_round_writes } from './pools_round';

const NATIONS = ['FRA', 'ITA', 'GER', 'HUN', 'POL', 'GBR', 'ESP', 'USA'];
const REGIONS = ['North', 'South', 'East', 'West', 'Centre'];

/** 400 fencers: 70 % of one nation, clubs of every size with a few big ones, regions for most. */
function field(r: () => number): FencerValue[] {
  return Array.from({ length: 400 }, (_, i) => {
    const big = r() < 0.3;
    return {
      given: `Given${i}`,
      family: `Family${String(i).padStart(3, '0')}`,
      club: big ? `Big Club ${Math.floor(r() * 4)}` : `Club ${Math.floor(r() * 120)}`,
      nation: r() < 0.7 ? 'FRA' : NATIONS[1 + Math.floor(r() * (NATIONS.length - 1))],
      licence: '',
      rank: null,
      ...(r() < 0.8 ? { division: REGIONS[Math.floor(r() * REGIONS.length)] } : {}),
    };
  });
}

const SIZES = pool_size_options(400).find((o) => o.length === 58)!;

export function draw_bench(runs = 11): Figure {
  const fencers: DrawFencer[] = field(random(3)).map((f, i) => ({
    id: `f${i}`,
    seed: i + 1,
    rank: null,
    club: f.club,
    division: f.division,
    nation: f.nation,
  }));
  const times: number[] = [];
  const base: number[] = [];
  let clashes = 0;
  for (let i = 0; i < runs; i++) {
    let t = now();
    const made = draw_pools(fencers, SIZES, false, false, false);
    times.push(now() - t);
    clashes = made.clashes.length;
    t = now();
    const pools: string[][] = SIZES.map(() => []);
    serpentine_order(SIZES).forEach((p, k) => pools[p].push(fencers[k].id));
    base.push(now() - t);
  }
  return {
    name: `draw_pools: 400 unranked fencers into 58 pools by club, region and nation`,
    medianMs: median(times),
    bestMs: Math.min(...times),
    baselineMs: median(base),
    targetMs: 100,
    detail: `${clashes} clashes left; baseline: a plain serpentine deal`,
  };
}

const E = 'b7a1c1d0-5e2f-4a3b-9c8d-7e6f5a4b3c2d';

/** A nation-first event: 400 fencers, two rounds of 58 pools all scored (10 % corrected), withdrawals and moves. */
export function event_entries(): Entry[] {
  const r = random(11);
  const register = new LogRegister('bench.00000001');
  const write = (pairs: [string, Json][]) => pairs.forEach(([k, v]) => register.write(k, v));
  write([
    key_value_pair('rounds', E, [
      { kind: 'pools', hits: 5 },
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 15, third: false },
    ]),
    key_value_pair('rankings', E, ['fie']),
  ]);
  field(r).forEach((f, i) =>
    write([
      key_value_pair('fencer', E, `f${String(i).padStart(3, '0')}`, { ...f, rank: i + 1 } as unknown as Json),
      key_value_pair('present', E, `f${String(i).padStart(3, '0')}`, true),
    ]),
  );
  let draws = 0;
  const pools_stage = (n: number) => derive_stages(register.read(), E).filter((s) => s.kind === 'pools')[n - 1] as PoolsStage<DrawnPools>;
  const sizes = (entry: StageEntry) => pool_size_options(entry.order.length).find((o) => o.length === 58)!;
  const draw = (n: number) => write(draw_round_writes(register.read(), E, pools_stage(n), r, { sizes, nationFirst: true, new_id: () => `d${++draws}` }));
  const score = (n: number) => {
    const drawn = pools_stage(n).drawn!;
    for (const sheet of drawn.pools) {
      for (const b of sheet.bouts) {
        if (b.annulled) continue;
        const hits = (): [number, number] => (r() < 0.5 ? [5, Math.floor(r() * 5)] : [Math.floor(r() * 5), 5]);
        const first = hits();
        write([write_pool_score(E, drawn.id, b.right, b.left, { hits: first, winner: first[0] > first[1] ? 'right' : 'left' })]);
        if (r() < 0.1) {
          const again = hits();
          write([write_pool_score(E, drawn.id, b.right, b.left, { hits: again, winner: again[0] > again[1] ? 'right' : 'left' })]);
        }
      }
    }
  };
  const adjust = (n: number) => {
    const drawn = pools_stage(n).drawn!;
    const pools = drawn.pools.map((p) => p.fencers.map((f) => f.id));
    for (let k = 0; k < 6; k++) write(hand_move_writes(E, drawn.id, pools, pools[k][0], 0, pools[k + 10][1], 'Coach asked'));
    for (let k = 0; k < 4; k++) write(out_writes(E, drawn.id, pools[20 + k][2], k % 2 === 0 ? 'withdrew' : 'excluded'));
  };
  draw(1);
  adjust(1);
  score(1);
  draw(2);
  adjust(2);
  score(2);
  return register.entries;
}

/** Meant for a fresh page (or process) given the entries, so the first derivation is a page's first. */
export function derive_bench(list: Entry[], runs = 11): Figure[] {
  const register = new LogRegister('bench.00000002', list);
  const entries = register.size;
  forget_derived();
  let t = now();
  const stages = derive_stages(register.read(), E);
  const first = now() - t;
  const scored = stages.map((s) => (s.kind === 'pools' ? `${s.drawn?.fenced}/${s.drawn?.bouts}` : 'de')).join(', ');
  const floor = () => {
    const t0 = now();
    const prefix = `event/${E}/`;
    for (const [key, heads] of register.read()) if (key.startsWith(prefix) && parse_key(key) !== null) read_key_value(key, heads[0].value);
    return now() - t0;
  };
  const baseline = median(Array.from({ length: runs }, floor));
  // Again after one more score: a correction somewhere in round 2, then the whole derivation.
  const round2 = (stages[1] as PoolsStage<DrawnPools>).drawn!;
  const bouts = round2.pools.flatMap((p) => p.bouts.filter((b) => !b.annulled));
  const again: number[] = [];
  for (let i = 0; i < runs; i++) {
    const b = bouts[(i * 97) % bouts.length];
    register.write(...write_pool_score(E, round2.id, b.right, b.left, { hits: [5, i % 5], winner: 'right' }));
    t = now();
    derive_stages(register.read(), E);
    again.push(now() - t);
  }
  return [
    {
      name: `derive_stages, first: ${entries} entries, rounds fenced ${scored}`,
      medianMs: first,
      bestMs: first,
      baselineMs: baseline,
      targetMs: 200,
      detail: 'a fresh page’s first; baseline: every key of the event read once',
    },
    {
      name: 'derive_stages, again after one more score',
      medianMs: median(again),
      bestMs: Math.min(...again),
      baselineMs: baseline,
      targetMs: 30,
      detail: `median of ${runs}; baseline as above`,
    },
  ];
}

/** A fresh page's (or process's) run: the derivation first, while it is still the first. */
export function pools_bench(list: Entry[]): Figure[] {
  const derived = derive_bench(list);
  return [draw_bench(), ...derived];
}
