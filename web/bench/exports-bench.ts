// The results files of a whole individual event (400 fencers, 58 pools
// fenced, cut to 200, a table of 256 with the third place and places to 32,
// 40 cards, pistes and referees on every pool and table bout). Times each
// file from the derived event and from the register (derivation included),
// each beside its baseline: the same data written out as JSON, and the
// derivation alone. Runs the same in Node and in a browser page.
import type { Entry, Json, LogState } from '../src/lib/log/entry';
import { card_key } from '../src/lib/competition/cards/keys';
import { pool_place, where_key } from '../src/lib/competition/dispatch/keys';
import { derive_stages } from '../src/lib/competition/event/stages';
import { export_event, type ExportInput } from '../src/lib/competition/exports/export_event';
import { export_file } from '../src/lib/competition/exports/download';
import type { ExportKind } from '../src/lib/competition/exports/file_names';
import { event_results } from '../src/lib/competition/results/results';
import type { DeTable } from '../src/lib/competition/tableau/tableau';
import { event_log } from './tableau-bench';
import { time } from './measure';

const EVENT = '7c1f4a2e-5b3d-4e6f-8a9b-0c1d2e3f4a5b';
const INPUT: ExportInput = {
  competition: { name: 'Bench Open', venue: 'Hall 1', startDate: '2026-09-05', country: 'GBR' },
  event: { id: EVENT, weapon: 'epee', gender: 'men', category: 'Senior' },
  referees: Array.from({ length: 30 }, (_, i) => ({ id: `r${i}`, label: `Referee ${i}`, nation: 'GBR', club: `Club ${i}` })),
};
const KINDS: ExportKind[] = ['csv', 'sport80', 'usa_fencing', 'fie_xml', 'audit', 'pool_layout'];

let seq = 0;
const put = (log: LogState, key: string, value: Json) =>
  log.set(key, [{ id: `bench.cards/${String(++seq).padStart(6, '0')}`, key, value, replaces: [], at: '2026-09-05T10:00:00.000Z' } as Entry]);

/** The bench event's log with referees on every pool and table bout, and 40 cards. */
export function bench_log(): LogState {
  const log = event_log(false).log;
  const stages = derive_stages(log, EVENT);
  const pools = stages[0];
  if (pools.kind === 'pools' && pools.drawn) {
    for (const p of pools.drawn.pools)
      put(log, where_key(EVENT, pool_place(pools.drawn.id, p.number)), { piste: String(p.number), referee: `Referee ${p.number % 30}`, time: '09:00' });
  }
  const table = (stages[1] as { table: DeTable }).table;
  let n = 0;
  for (const r of [...table.tables, ...table.placements]) {
    for (const b of r.bouts) if (!b.bye) put(log, where_key(EVENT, b.place), { piste: String((n % 16) + 1), referee: `Referee ${n++ % 30}`, time: '11:00' });
  }
  const fencers = table.seeds.filter((s) => s.id !== '').map((s) => s.id);
  for (let i = 0; i < 40; i++) {
    put(log, card_key(EVENT, `2026-09-05T10:${String(i).padStart(2, '0')}:00.000Z-${String(i).padStart(8, '0')}`), {
      fencer: fencers[(i * 7) % fencers.length],
      colour: ['yellow', 'red', 'black'][i % 3],
      at: `Table of 256, bout ${i + 1}`,
      by: '',
    });
  }
  return log;
}

export interface Figure {
  name: string;
  medianMs: number;
  bestMs: number;
  baselineMs: number;
  baseline: string;
  targetMs: number;
  bytes?: number;
}

export function run_bench(runs = 11): { figures: Figure[]; events: string[] } {
  const log = bench_log();
  const ev = export_event(log, EVENT, INPUT);
  const table = (ev.stages[1] as { table: DeTable }).table;
  const events = [
    `${log.size} keys; ${ev.stages[0].kind === 'pools' ? ev.stages[0].drawn?.pools.length : 0} pools; table of ${table.seeds.length} seeds, ` +
      `${ev.result?.places.length} placed, ${ev.cards.length} cards`,
  ];
  const figures: Figure[] = [];
  for (const kind of KINDS) {
    let bytes = 0;
    const file = time(runs, () => {
      const made = export_file(kind, ev);
      if (!('file' in made)) throw new Error(`no ${kind}`);
      bytes = made.file.text.length;
    });
    const data = kind === 'csv' || kind === 'sport80' || kind === 'usa_fencing' ? ev.result : ev.stages;
    const plain = time(runs, () => JSON.stringify(data));
    figures.push({
      name: `${kind} from the derived event`,
      medianMs: file.median,
      bestMs: file.best,
      baselineMs: plain.median,
      baseline: 'its data as JSON',
      targetMs: 50,
      bytes,
    });
  }
  const derive = time(runs, () => event_results(log, EVENT, derive_stages(log, EVENT)));
  for (const kind of KINDS) {
    const whole = time(runs, () => export_file(kind, export_event(log, EVENT, INPUT)));
    figures.push({
      name: `${kind} from the register`,
      medianMs: whole.median,
      bestMs: whole.best,
      baselineMs: derive.median,
      baseline: 'the derivation alone',
      targetMs: 300,
    });
  }
  return { figures, events };
}
