// An event as tests run it through the real register: fencers entered and
// here, rounds of pools drawn and scored, tables made and fenced.
import { ENGLISH } from '../src/lib/i18n';
import { make_translator } from '../src/lib/i18n/translator';
import type { Json, LogState } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { LogRegister } from '../src/lib/log/register';
import { round_entry } from '../src/lib/competition/cuts/stage_progression';
import { entered_fencers, type FencerValue } from '../src/lib/competition/entries/entries';
import { derive_stages, type PoolsStage } from '../src/lib/competition/event/stages';
import type { DrawnPools } from '../src/lib/competition/pools/drawn_pools';
import { draw_round } from '../src/lib/competition/pools/pool_draw';
import { write_pool_score } from '../src/lib/competition/pools/pool_scores';
import { say } from '../src/lib/competition/pools/texts';
import type { EventStage } from '../src/lib/competition/results/results';
import type { OutReason } from '../src/lib/competition/tableau/kinds';
import type { BoutView, DeTable } from '../src/lib/competition/tableau/tableau';
import { make_tableau_writes, no_bout_writes, score_writes, table_bouts } from '../src/lib/competition/tableau/tableau_actions';
import { tableau_plan } from '../src/lib/competition/tableau/tableau_draw';

export const tr = make_translator('en', 'en-GB', null, ENGLISH);

/** A small deterministic random source. */
export function lcg(seed: number): () => number {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}

export const fencer_id = (i: number): string => `f${String(i).padStart(3, '0')}`;

export const ranked_fencer = (i: number, more: Partial<FencerValue> = {}): FencerValue => ({
  given: 'Ann',
  family: `Fam${i}`,
  club: `Club ${i % 7}`,
  nation: '',
  licence: '',
  rank: i,
  ...more,
});

/** What a bout's result is to be: a winner, or the loser leaving without a bout. */
export type Decision = 'top' | 'bottom' | { out: OutReason; loser: 'top' | 'bottom' };

/** The better seed wins. */
export const better_seed = (b: BoutView): Decision => (b.top!.seed <= b.bottom!.seed ? 'top' : 'bottom');

export class TestEvent {
  readonly register = new LogRegister('dev.t');
  readonly eventId: string;
  random: () => number;
  #ids = 0;

  /** Fencers 1..n ranked in that order; `here` says who is checked in. */
  constructor(
    rounds: readonly unknown[],
    n: number,
    options: { eventId?: string; here?: (i: number) => boolean; fencer?: (i: number) => FencerValue; seed?: number } = {},
  ) {
    this.eventId = options.eventId ?? 'ev';
    this.random = lcg(options.seed ?? 7);
    this.write([key_value_pair('rounds', this.eventId, rounds as Json)]);
    for (let i = 1; i <= n; i++) {
      const value = (options.fencer ?? ranked_fencer)(i) as unknown as Json;
      this.write([
        key_value_pair('fencer', this.eventId, fencer_id(i), value),
        key_value_pair('present', this.eventId, fencer_id(i), options.here?.(i) ?? true),
      ]);
    }
  }

  write(pairs: readonly [string, Json][]): void {
    for (const [k, v] of pairs) this.register.write(k, v);
  }
  get log(): LogState {
    return this.register.read();
  }
  stages(): EventStage[] {
    return derive_stages(this.log, this.eventId);
  }
  stage(n: number): EventStage {
    return this.stages()[n - 1];
  }
  pools(n: number): DrawnPools {
    const s = this.stage(n);
    if (s.kind !== 'pools' || s.drawn === null) throw new Error(`Stage ${n} is no drawn round of pools`);
    return s.drawn;
  }
  table(n: number): DeTable {
    const s = this.stage(n);
    if (s.kind !== 'de' || s.table === null) throw new Error(`Stage ${n} has no table`);
    return s.table;
  }

  draw_pools(n: number, sizes: number[], pistes: 1 | 2 = 1): DrawnPools {
    const stage = this.stage(n) as PoolsStage;
    const entry = round_entry(this.log, this.eventId, stage, this.random);
    const entered = new Map(entered_fencers(this.log, this.eventId).map((f) => [f.id, f]));
    const got = draw_round({
      eventId: this.eventId,
      stage,
      order: entry.order,
      exempt: entry.exempt,
      entered,
      sizes,
      pistes,
      shuffle: false,
      nationFirst: false,
      random: this.random,
      new_id: () => `draw${++this.#ids}`,
    });
    if ('problem' in got) throw new Error(say(tr, got.problem));
    this.write(got.writes);
    return this.pools(n);
  }

  /** Every unscored pool bout: the better seed of the round wins 5–2. */
  score_pools(n: number): void {
    const drawn = this.pools(n);
    const seed = new Map(drawn.pools.flatMap((p) => p.fencers.map((f) => [f.id, f.seed] as const)));
    for (const sheet of drawn.pools) {
      for (const b of sheet.bouts) {
        if (b.result !== null || b.annulled) continue;
        const right = seed.get(b.right)! < seed.get(b.left)!;
        this.write([write_pool_score(this.eventId, drawn.id, b.right, b.left, { hits: right ? [5, 2] : [2, 5], winner: right ? 'right' : 'left' })]);
      }
    }
  }

  make_table(n: number, tableId = `tab${++this.#ids}`): DeTable {
    const stages = this.stages();
    const stage = stages[n - 1];
    if (stage.kind !== 'de') throw new Error(`Stage ${n} is no DE`);
    const plan = tableau_plan({ log: this.log, eventId: this.eventId, stages, stage, random: this.random });
    this.write(make_tableau_writes(tr, { eventId: this.eventId, stage, plan, new_id: () => tableId }));
    return this.table(n);
  }

  decide(n: number, bout: BoutView, decision: Decision): void {
    const table = this.table(n);
    if (typeof decision === 'object') this.write(no_bout_writes(this.eventId, table, bout.key, decision.loser, decision.out));
    else this.write(score_writes(tr, this.eventId, table, bout.key, decision === 'top' ? [15, 9] : [9, 15], decision === 'top' ? 0 : 1));
  }

  /** Fences every ready bout of the table, round after round, until none is left; at most `limit` bouts. */
  play(n: number, decide: (bout: BoutView) => Decision = better_seed, limit = Infinity): DeTable {
    for (let fenced = 0; fenced < limit;) {
      const ready = this.table(n).ready;
      if (ready.length === 0) break;
      for (const bout of ready.slice(0, limit - fenced)) {
        this.decide(n, bout, decide(bout));
        fenced++;
      }
    }
    return this.table(n);
  }
}

/** The bout of a table with this key. */
export const bout_of = (table: DeTable, key: string): BoutView => {
  const found = table_bouts(table).find((b) => b.key === key);
  if (found === undefined) throw new Error(`No bout ${key}`);
  return found;
};

/** "place id note" lines of a table's or an event's places. */
export const place_lines = (rows: readonly { place: number; id: string; note: string }[]): string[] =>
  rows.map((r) => `${r.place} ${r.id}${r.note ? ` ${r.note}` : ''}`);
