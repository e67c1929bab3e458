// The logs the console benchmark opens in the built application: a 400-fencer
// event drawn into 58 pools, a 24-fencer event in 4 pools, each with every
// bout but one per pool scored, and an event with nothing in it. Built in
// Node and handed to the page's IndexedDB before it loads.
import type { StageEntry } from '../src/lib/competition/cuts/stage_progression';
import { derive_stages, type PoolsStage } from '../src/lib/competition/event/stages';
import type { DrawnPools } from '../src/lib/competition/pools/drawn_pools';
import { write_pool_score } from '../src/lib/competition/pools/pool_scores';
import { pool_size_options } from '../src/lib/competition/pools/pool_sizes';
import type { Entry, Json } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { LogRegister } from '../src/lib/log/register';
import { random } from './measure';
import { draw_round_writes } from './pools_round';

const NATIONS = ['FRA', 'ITA', 'GER', 'HUN', 'POL', 'GBR', 'ESP', 'USA'];

/** The bout left open in each pool: its two fencers' names, right first. */
export interface OpenBout {
  pool: number;
  right: string;
  left: string;
  /** Bouts of the pool, and of the round, counted. */
  poolBouts: number;
}

export interface BenchEvent {
  id: string;
  fencers: number;
  pools: number;
  open: OpenBout[];
}

/** One event: `n` fencers here, one pools round in `pools` pools then a table, every bout but one per pool scored. */
function fill_event(register: LogRegister, id: string, n: number, pools: number, seed: number): BenchEvent {
  const r = random(seed);
  const write = (pairs: [string, Json][]) => pairs.forEach(([k, v]) => register.write(k, v));
  write([
    key_value_pair('rounds', id, [
      { kind: 'pools', hits: 5 },
      { kind: 'cut', keep: 75, percent: true },
      { kind: 'de', hits: 15, third: false },
    ]),
    key_value_pair('rankings', id, ['fie']),
  ]);
  const names = new Map<string, string>();
  for (let i = 0; i < n; i++) {
    const fid = (0x10000000 + seed * 4096 + i).toString(16);
    const value = {
      given: `Given${i}`,
      family: `FAMILY${String(i).padStart(3, '0')}`,
      club: `Club ${Math.floor(r() * 90)}`,
      nation: NATIONS[Math.floor(r() * NATIONS.length)],
      licence: `L${i}`,
      rank: i + 1,
    };
    names.set(fid, `Given${i} FAMILY${String(i).padStart(3, '0')}`);
    write([key_value_pair('fencer', id, fid, value as unknown as Json), key_value_pair('present', id, fid, true)]);
  }
  const stage = derive_stages(register.read(), id).find((s) => s.kind === 'pools') as PoolsStage<DrawnPools>;
  const sizes = (entry: StageEntry) => pool_size_options(entry.order.length).find((o) => o.length === pools)!;
  write(draw_round_writes(register.read(), id, stage, r, { sizes, nationFirst: false }));
  const drawn = (derive_stages(register.read(), id).find((s) => s.kind === 'pools') as PoolsStage<DrawnPools>).drawn!;
  const open: OpenBout[] = [];
  for (const sheet of drawn.pools) {
    const last = sheet.bouts.at(-1)!;
    open.push({ pool: sheet.number, right: names.get(last.right)!, left: names.get(last.left)!, poolBouts: sheet.bouts.length });
    for (const b of sheet.bouts.slice(0, -1)) {
      const hits: [number, number] = r() < 0.5 ? [5, Math.floor(r() * 5)] : [Math.floor(r() * 5), 5];
      write([write_pool_score(id, drawn.id, b.right, b.left, { hits, winner: hits[0] > hits[1] ? 'right' : 'left' })]);
    }
  }
  return { id, fencers: n, pools, open };
}

/** The competition's log and its three events: 400 fencers in 58 pools, 24 in 4, and an empty one. */
export function console_log(): { entries: Entry[]; big: BenchEvent; small: BenchEvent; empty: BenchEvent } {
  const register = new LogRegister('bench.00000001');
  const big = fill_event(register, 'a4000000-0000-4000-8000-000000000001', 400, 58, 1);
  const small = fill_event(register, 'a2400000-0000-4000-8000-000000000002', 24, 4, 2);
  const empty: BenchEvent = { id: 'a0000000-0000-4000-8000-000000000003', fencers: 0, pools: 0, open: [] };
  return { entries: register.entries, big, small, empty };
}
