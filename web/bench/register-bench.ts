// Builds the register from 100,000 realistic entries and reads every key of
// one event. Runs the same in Node and in a browser page.
import { LogRegister } from '../src/lib/log/register';
import { parse_key } from '../src/lib/log/keys';
import { read_key_value } from '../src/lib/log/readers';
import { type Entry, type Json } from '../src/lib/log/entry';
import { now, random } from './measure';

// A deterministic random source, so every run measures the same log.

const hex = (r: () => number, n: number) => Array.from({ length: n }, () => Math.floor(r() * 16).toString(16)).join('');
const uuid = (r: () => number) => `${hex(r, 8)}-${hex(r, 4)}-4${hex(r, 3)}-a${hex(r, 3)}-${hex(r, 12)}`;

/**
 * A competition of 16 events: entries, check-in, pool draws and bouts (some
 * corrected, some written by two devices at once), a direct-elimination
 * table with its bouts, piste assignments and cards, from six devices.
 */
export function realistic_log(total = 100_000): { entries: Entry[]; events: string[] } {
  const r = random(12345);
  const devices = Array.from({ length: 6 }, (_, i) => (i === 0 ? `acc.${hex(r, 8)}` : `lan${i}-${hex(r, 8)}`));
  const seq = new Map<string, number>();
  const heads = new Map<string, string>();
  const entries: Entry[] = [];
  let clock = Date.UTC(2026, 9, 3, 8);
  const write = (key: string, value: Json, device = devices[Math.floor(r() * devices.length)], sees = true) => {
    const n = (seq.get(device) ?? 0) + 1;
    seq.set(device, n);
    const id = `${device}/${String(n).padStart(6, '0')}`;
    const prior = heads.get(key);
    clock += 200;
    entries.push({ id, key, value, replaces: sees && prior ? [prior] : [], at: new Date(clock).toISOString() });
    heads.set(key, id);
  };
  const events = Array.from({ length: 16 }, () => uuid(r));
  const perEvent = Math.floor(total / events.length);
  for (const ev of events) {
    const start = entries.length;
    const k = (rest: string) => `event/${ev}/${rest}`;
    write(k('format'), 'standard', devices[0]);
    write(
      k('rounds'),
      [
        { kind: 'pools', to: 5 },
        { kind: 'cut', percent: 80 },
        { kind: 'de', to: 15 },
      ],
      devices[0],
    );
    const fencers = Array.from({ length: 96 }, () => hex(r, 8));
    for (const f of fencers) {
      write(
        k(`fencer/${f}`),
        { family: `Family${hex(r, 4)}`, given: 'Given', club: `Club ${hex(r, 2)}`, nation: 'GBR', rank: Math.floor(r() * 500) },
        devices[0],
      );
      write(k(`present/${f}`), true);
    }
    const draw = hex(r, 8);
    const pools: string[][] = Array.from({ length: 14 }, (_, p) => fencers.filter((_, i) => i % 14 === p));
    write(k('pools'), { drawId: draw, pools }, devices[0]);
    pools.forEach((pool, p) => write(k(`where/pool/${draw}/${p + 1}`), { piste: String(p + 1) }));
    while (entries.length - start < perEvent) {
      const pool = pools[Math.floor(r() * pools.length)];
      const a = pool[Math.floor(r() * pool.length)];
      const b = pool[Math.floor(r() * pool.length)];
      if (a === b) continue;
      const [x, y] = a < b ? [a, b] : [b, a];
      const roll = r();
      if (roll < 0.8) write(k(`bout/${draw}/${x}:${y}`), { hits: [Math.floor(r() * 6), 5], done: true });
      else if (roll < 0.85)
        write(k(`bout/${draw}/${x}:${y}`), { hits: [5, 4] }, devices[1], false); // unseen: a conflict
      else if (roll < 0.95) write(k(`de/${hex(r, 4)}/r${2 ** Math.floor(1 + r() * 6)}-${Math.floor(r() * 32)}`), { hits: [15, Math.floor(r() * 15)] });
      else write(k(`card/${hex(r, 8)}`), { fencer: a, colour: 'yellow' });
    }
  }
  return { entries, events };
}

export interface BenchResult {
  entries: number;
  keys: number;
  eventKeys: number;
  buildMs: number;
  readMs: number;
  totalMs: number;
  bestMs: number;
}

/** Builds the register and reads every key of one event; the median of `runs`, and the best. */
export function run_bench(entries: Entry[], event: string, runs = 11): BenchResult {
  const results: BenchResult[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = now();
    const register = new LogRegister('bench.00000000', entries);
    const t1 = now();
    const log = register.read();
    const prefix = `event/${event}/`;
    let eventKeys = 0;
    for (const [key, heads] of log) {
      if (!key.startsWith(prefix)) continue;
      if (parse_key(key) !== null) read_key_value(key, heads[0].value);
      eventKeys++;
    }
    const t2 = now();
    results.push({ entries: register.size, keys: log.size, eventKeys, buildMs: t1 - t0, readMs: t2 - t1, totalMs: t2 - t0, bestMs: 0 });
  }
  results.sort((a, b) => a.totalMs - b.totalMs);
  return { ...results[Math.floor(results.length / 2)], bestMs: results[0].totalMs };
}
