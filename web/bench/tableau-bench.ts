// A whole individual event in the log (400 fencers, 58 pools fenced, cut to
// 200, a table of 256 with 56 byes and every bout in, some scores corrected),
// once with placement bouts down to 32 and once with repêchage from 64. Times
// the table view and the stages with the final ranking, each beside the same
// work with the table resolved by passes until nothing changes (the
// straightforward way). Runs the same in Node and in a browser page.
import english from '../src/lib/i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../src/lib/i18n/translator';
import type { Json, LogState } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { NOTHING } from '../src/lib/log/readers';
import { LogRegister } from '../src/lib/log/register';
import { fencer_key } from '../src/lib/competition/entries/keys';
import { derive_stages, type PoolsStage } from '../src/lib/competition/event/stages';
import { write_pool_score } from '../src/lib/competition/pools/pool_scores';
import { event_results, type EventStage } from '../src/lib/competition/results/results';
import { bracket_size } from '../src/lib/competition/tableau/bracket';
import { read_de_bout, read_swaps, type DeBoutValue } from '../src/lib/competition/tableau/kinds';
import { Resolution, is_fencer } from '../src/lib/competition/tableau/resolution';
import { resolve_table } from '../src/lib/competition/tableau/resolve';
import { seeds_after_swaps, tie_ranks } from '../src/lib/competition/tableau/seeds';
import { effective_settings } from '../src/lib/competition/tableau/settings';
import { current_record, de_table, type DeTable } from '../src/lib/competition/tableau/tableau';
import { make_tableau_writes, score_writes } from '../src/lib/competition/tableau/tableau_actions';
import { tableau_plan } from '../src/lib/competition/tableau/tableau_draw';
import { random, time, type Figure } from './measure';
import { draw_round_writes } from './pools_round';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);

// A deterministic random source, so every run measures the same log.

const EVENT = '7c1f4a2e-5b3d-4e6f-8a9b-0c1d2e3f4a5b';
const NATIONS = ['FRA', 'GBR', 'ITA', 'HUN', 'USA', 'KOR', 'JPN', 'GER', 'POL', 'UKR', 'CAN', 'ESP'];

export interface BenchEvent {
  log: LogState;
  entries: number;
  seeded: number;
  bracket: number;
  bouts: number;
}

/** The whole event fenced, as one device wrote it. */
export function event_log(repechage: boolean): BenchEvent {
  const r = random(repechage ? 64 : 33);
  const register = new LogRegister('bench.00000000');
  const write = (pairs: readonly [string, Json][]) => pairs.forEach(([k, v]) => register.write(k, v));
  const de: Record<string, Json> = { kind: 'de', hits: 15, third: true, placement: 32 };
  if (repechage) de.repechage = 64;
  write([key_value_pair('rounds', EVENT, [{ kind: 'pools', hits: 5 }, { kind: 'cut', keep: 200 }, de])]);
  const strength = new Map<string, number>();
  for (let i = 0; i < 400; i++) {
    const id = (0x20000000 + i * 7919).toString(16);
    strength.set(id, 400 - i + r() * 120);
    const value = {
      given: `Given${i}`,
      family: `Family${i}`,
      club: `Club ${i % 61}`,
      nation: NATIONS[i % NATIONS.length],
      licence: String(100000 + i),
      rank: i + 1,
    };
    write([key_value_pair('fencer', EVENT, id, value), key_value_pair('present', EVENT, id, true)]);
  }
  const wins = (a: string, b: string) => r() < strength.get(a)! / (strength.get(a)! + strength.get(b)!);

  const poolsStage = derive_stages(register.read(), EVENT)[0] as PoolsStage;
  const sizes = [...new Array<number>(52).fill(7), ...new Array<number>(6).fill(6)];
  write(draw_round_writes(register.read(), EVENT, poolsStage, r, { sizes, nationFirst: true, new_id: () => 'pooldraw' }));
  const pools = derive_stages(register.read(), EVENT)[0];
  if (pools.kind !== 'pools' || pools.drawn === null) throw new Error('No pools');
  for (const sheet of pools.drawn.pools) {
    for (const b of sheet.bouts) {
      const right = wins(b.right, b.left);
      const lost = Math.floor(r() * 5);
      // One bout in twenty is first entered wrongly, then corrected.
      if (r() < 0.05)
        write([
          write_pool_score(EVENT, pools.drawn.id, b.right, b.left, {
            hits: right ? [5, 4 - (lost % 4)] : [4 - (lost % 4), 5],
            winner: right ? 'right' : 'left',
          }),
        ]);
      write([write_pool_score(EVENT, pools.drawn.id, b.right, b.left, { hits: right ? [5, lost] : [lost, 5], winner: right ? 'right' : 'left' })]);
    }
  }

  const stages = derive_stages(register.read(), EVENT);
  const stage = stages[1];
  if (stage.kind !== 'de') throw new Error('No DE');
  const plan = tableau_plan({ log: register.read(), eventId: EVENT, stages, stage, random: r });
  write(make_tableau_writes(tr, { eventId: EVENT, stage, plan, new_id: () => 'tab00001' }));
  let bouts = 0;
  for (;;) {
    const table = (derive_stages(register.read(), EVENT)[1] as { table: DeTable }).table;
    if (table.ready.length === 0) break;
    for (const b of table.ready) {
      const top = wins(b.top!.fencer.id, b.bottom!.fencer.id);
      const lost = Math.floor(r() * 15);
      if (r() < 0.05) write(score_writes(tr, EVENT, table, b.key, top ? [15, 14] : [14, 15], top ? 0 : 1));
      write(score_writes(tr, EVENT, table, b.key, top ? [15, lost] : [lost, 15], top ? 0 : 1));
      bouts++;
    }
  }
  const table = (derive_stages(register.read(), EVENT)[1] as { table: DeTable }).table;
  if (!table.finished) throw new Error('The table did not finish');
  return {
    log: register.read(),
    entries: register.size,
    seeded: table.seeds.filter((s) => s.id !== '').length,
    bracket: bracket_size(table.seeds.length),
    bouts,
  };
}

/**
 * The table resolved the straightforward way: first with no results, then
 * again with the winner of every bout whose record matches its pair, until
 * nothing changes (at most 24 passes). Gives the passes it took.
 */
function resolve_by_passes(log: LogState, stage: Extract<EventStage, { kind: 'de' }>): number {
  const record = current_record(log, EVENT, stage)!;
  const swaps = read_swaps(log, EVENT, record.id);
  const entered = (id: string) => (log.get(fencer_key(EVENT, id))?.[0]?.value ?? null) !== null;
  const { seeds } = seeds_after_swaps(record.seeds, entered, swaps === NOTHING ? [] : swaps);
  const settings = effective_settings(record, stage.spec, bracket_size(seeds.length));
  const position = new Map(seeds.map((id, i) => [id, i]));
  const tie = tie_ranks(stage.before, [], new Map());
  const stored = (key: string): DeBoutValue | null => {
    const v = read_de_bout(log, EVENT, record.id, key);
    return v === NOTHING ? null : v;
  };
  let accepted = new Set<string>();
  for (let pass = 1; pass <= 24; pass++) {
    const res = new Resolution((key) => (accepted.has(key) ? stored(key) : null), position, tie);
    resolve_table(res, seeds, settings);
    const next = new Set<string>();
    for (const b of res.bouts) {
      const s = is_fencer(b.top) && is_fencer(b.bottom) ? stored(b.key) : null;
      if (s !== null && s.fencers[0] === b.top && s.fencers[1] === b.bottom) next.add(b.key);
    }
    if (next.size === accepted.size) return pass;
    accepted = next;
  }
  return 24;
}

export function run_bench(runs = 15): { figures: Figure[]; events: string[] } {
  const figures: Figure[] = [];
  const events: string[] = [];
  for (const repechage of [false, true]) {
    const ev = event_log(repechage);
    const what = repechage ? 'repêchage from 64' : 'third place and places to 32';
    const stages = derive_stages(ev.log, EVENT);
    const stage = stages[1] as Extract<EventStage, { kind: 'de' }>;
    const passes = resolve_by_passes(ev.log, stage);
    events.push(
      `${what}: ${ev.entries.toLocaleString('en')} entries, ${ev.seeded} fencers in a table of ${ev.bracket} ` +
        `(${ev.bracket - ev.seeded} byes), ${ev.bouts} bouts, ${passes} passes to resolve the straightforward way`,
    );
    const view = time(runs, () => de_table(ev.log, EVENT, stage, stages.slice(0, 1)));
    const viewBase = time(runs, () => {
      resolve_by_passes(ev.log, stage);
      return de_table(ev.log, EVENT, stage, stages.slice(0, 1));
    });
    figures.push({ name: `table view, ${what}`, medianMs: view.median, bestMs: view.best, baselineMs: viewBase.median, targetMs: 10 });
    const all = time(runs, () => event_results(ev.log, EVENT, derive_stages(ev.log, EVENT)));
    const allBase = time(runs, () => {
      const s = derive_stages(ev.log, EVENT);
      resolve_by_passes(ev.log, s[1] as Extract<EventStage, { kind: 'de' }>);
      return event_results(ev.log, EVENT, s);
    });
    const ranked = event_results(ev.log, EVENT)!;
    figures.push({
      name: `stages and final ranking of ${ranked.places.length}, ${what}`,
      medianMs: all.median,
      bestMs: all.best,
      baselineMs: allBase.median,
      targetMs: 30,
    });
  }
  return { figures, events };
}
