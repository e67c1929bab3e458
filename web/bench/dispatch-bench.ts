// A venue of 40 pistes and 60 working referees (12 nations, 40 clubs) with
// three events: 64 pools of 7 waiting for pistes, another event's 20 pools
// being fenced on pistes 1-20, and a table of 256 after pools, its 128
// first-round bouts ready and a third of its fencers resting. Times free
// pistes, the pool timetable and the pool referee draw; auto-assign's pass
// and the slowest recomputation while the 255 table bouts are scored one by
// one; the table timetable and the P, V and A draws. Each figure stands
// beside a baseline that does the least such work can do. Runs the same in
// Node and in a browser page.
import english from '../src/lib/i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../src/lib/i18n/translator';
import type { Json, LogState } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { LogRegister } from '../src/lib/log/register';
import { auto_assign, rest_until } from '../src/lib/competition/dispatch/auto_assign';
import { assign_free_pistes, busy_pistes, free_pistes } from '../src/lib/competition/dispatch/dispatch';
import { dispatch_key, where_key } from '../src/lib/competition/dispatch/keys';
import { competition_places, event_places, type Competition, type DispatchEvent } from '../src/lib/competition/dispatch/places';
import type { Referee } from '../src/lib/competition/dispatch/referees';
import type { DeRound } from '../src/lib/competition/event/rounds';
import { derive_stages, type PoolsStage } from '../src/lib/competition/event/stages';
import { write_pool_score } from '../src/lib/competition/pools/pool_scores';
import type { EventStage } from '../src/lib/competition/results/results';
import type { DeTable } from '../src/lib/competition/tableau/tableau';
import { make_tableau_writes, score_writes } from '../src/lib/competition/tableau/tableau_actions';
import { tableau_plan } from '../src/lib/competition/tableau/tableau_draw';
import { draw_pool_referees, draw_table_referees } from '../src/lib/competition/timetables/referee_draw';
import { format_time, schedule_pools, schedule_table } from '../src/lib/competition/timetables/schedule';
import { now as stamp, random, time, type Figure } from './measure';
import { draw_round_writes } from './pools_round';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);

const NATIONS = ['FRA', 'GBR', 'ITA', 'HUN', 'USA', 'KOR', 'JPN', 'GER', 'POL', 'UKR', 'CAN', 'ESP'];
const club = (i: number) => `Club ${i % 40}`;
const DAY = '2026-06-06';
const clock = (hhmm: string) => Date.parse(`${DAY}T${hhmm}:00Z`);
const PISTES = Array.from({ length: 40 }, (_, i) => String(i + 1));
const REFEREES: Referee[] = Array.from({ length: 60 }, (_, i) => ({
  id: `ref${String(i).padStart(2, '0')}`,
  label: `Referee ${i}`,
  here: true,
  nation: NATIONS[i % 12],
  club: club(i * 7),
  category: ['A', 'B', 'P', 'N'][i % 4],
  weapons: i % 10 === 9 ? 'S' : '',
}));

class Venue {
  readonly register = new LogRegister('bench.00000000');
  write(pairs: readonly [string, Json][], at?: string): void {
    for (const [k, v] of pairs) this.register.write(k, v, at);
  }
  get log(): LogState {
    return this.register.read();
  }
}

/** An event of `n` fencers drawn into pools of the given sizes. */
function pools_event(v: Venue, eventId: string, n: number, sizes: number[], rounds: Json, r: () => number): void {
  v.write([key_value_pair('rounds', eventId, rounds)]);
  for (let i = 0; i < n; i++) {
    const value = { given: `Given${i}`, family: `${eventId}${i}`, club: club(i * 3 + eventId.length), nation: NATIONS[(i * 5) % 12], licence: '', rank: i + 1 };
    v.write([key_value_pair('fencer', eventId, `${eventId}-${i}`, value), key_value_pair('present', eventId, `${eventId}-${i}`, true)]);
  }
  const log = v.log;
  const stage = derive_stages(log, eventId)[0] as PoolsStage;
  v.write(draw_round_writes(log, eventId, stage, r, { sizes, nationFirst: false, new_id: () => `draw-${eventId}` }));
}

const pools_of = (log: LogState, eventId: string) => {
  const s = derive_stages(log, eventId)[0];
  if (s.kind !== 'pools' || s.drawn === null) throw new Error('No pools');
  return s.drawn;
};
const table_of = (stages: readonly EventStage[]): DeTable => {
  const s = stages.at(-1)!;
  if (s.kind !== 'de' || s.table === null) throw new Error('No table');
  return s.table;
};

const event = (log: LogState, id: string): DispatchEvent => ({ id, weapon: 'foil', stages: derive_stages(log, id), date: DAY });

interface Built {
  v: Venue;
  now: number;
  resting: number;
}

/** The three events; the table's first round ready at `now`, a third of its fencers fresh from a pool bout. */
function build(): Built {
  const r = random(17);
  const v = new Venue();
  pools_event(v, 'waiting', 448, new Array<number>(64).fill(7), [{ kind: 'pools', hits: 5 }], r);
  pools_event(v, 'other', 140, new Array<number>(20).fill(7), [{ kind: 'pools', hits: 5 }], r);
  const other = pools_of(v.log, 'other');
  v.write(
    other.pools.map((s): [string, Json] => [
      where_key('other', s.place),
      { piste: String(s.number), referee: REFEREES[40 + (s.number % 20)].label, official: REFEREES[40 + (s.number % 20)].id },
    ]),
  );

  const sizes = [...new Array<number>(34).fill(7), ...new Array<number>(3).fill(6)];
  pools_event(
    v,
    'table',
    256,
    sizes,
    [
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 15, third: false, videoFrom: 8 },
    ],
    r,
  );
  const now = clock('11:00');
  const fresh = (id: string) => Number(id.split('-')[1]) % 3 === 0;
  const drawn = pools_of(v.log, 'table');
  for (const sheet of drawn.pools) {
    for (const b of sheet.bouts) {
      const at = fresh(b.right) && fresh(b.left) ? now - 5 * 60_000 : now - 60 * 60_000;
      v.write([write_pool_score('table', drawn.id, b.right, b.left, { hits: [5, 3], winner: 'right' })], new Date(at).toISOString());
    }
  }
  const stages = derive_stages(v.log, 'table');
  const stage = stages[1];
  if (stage.kind !== 'de') throw new Error('No DE');
  v.write(
    make_tableau_writes(tr, {
      eventId: 'table',
      stage,
      plan: tableau_plan({ log: v.log, eventId: 'table', stages, stage, random: r }),
      new_id: () => 'tab256',
    }),
  );
  v.write([[dispatch_key('table', 'tab256'), { active: true, pistes: [], restMinutes: 10 }]]);
  const rests = rest_until(v.log, event(v.log, 'table'), 10);
  return { v, now, resting: [...rests.values()].filter((until) => until > now).length };
}

/** Baseline of the free pistes: each event's places once and a plain deal, no busy rule for pools halves or bouts. */
function deal_pistes(comp: Competition, waiting: DispatchEvent): number {
  const taken = new Set(competition_places(comp).map((p) => p.where.piste.trim().toLowerCase()));
  const free = comp.pistes.filter((p) => !taken.has(p));
  return event_places(waiting).filter((p, i) => i < free.length).length;
}

export interface Replay {
  scores: number;
  /** The recomputations: log read, every event derived, the pass. */
  slowestMs: number;
  medianMs: number;
  /** The derivation alone, at its slowest. */
  derivationMs: number;
  targetMs: number;
}

export function run_bench(runs = 11): { figures: Figure[]; events: string[]; replay: Replay } {
  const figures: Figure[] = [];
  const add = (name: string, got: { median: number; best: number }, base: { median: number }, targetMs: number) =>
    figures.push({ name, medianMs: got.median, bestMs: got.best, baselineMs: base.median, targetMs });
  const built = build();
  const { v, now } = built;
  const log0 = v.log;
  const events = [event(log0, 'waiting'), event(log0, 'other'), event(log0, 'table')];
  const comp: Competition = { events, referees: REFEREES, pistes: PISTES, date: DAY };
  const waiting = events[0];
  const drawn = pools_of(log0, 'waiting');

  // Pools: free pistes, the timetable, the referee draw.
  const places = competition_places(comp);
  const waitingPlaces = event_places(waiting);
  const given = assign_free_pistes(log0, comp, waitingPlaces, places).length;
  add(
    'free pistes for 64 pools of 7',
    time(runs, () => assign_free_pistes(log0, comp, waitingPlaces, competition_places(comp))),
    time(runs, () => deal_pistes(comp, waiting)),
    50,
  );
  const poolInput = { log: log0, eventId: 'waiting', drawn, pistes: PISTES, start: '09:00', wave: 90, flights: null };
  add(
    'pool timetable of 64 pools on 40 pistes',
    time(runs, () => schedule_pools(tr, poolInput)),
    time(runs, () => drawn.pools.map((s, i) => [s.place, PISTES[i % 40], format_time(540 + 90 * Math.floor(i / 40))])),
    50,
  );
  const scheduled = new Venue();
  scheduled.register.merge(v.register.entries);
  scheduled.write(schedule_pools(tr, poolInput).writes);
  const log1 = scheduled.log;
  const comp1: Competition = { ...comp, events: [event(log1, 'waiting'), events[1], events[2]] };
  const drawInput = { log: log1, competition: comp1, event: comp1.events[0], drawn: pools_of(log1, 'waiting'), wave: 90, date: DAY, random: random(5) };
  const poolDraw = draw_pool_referees(drawInput);
  add(
    'pool referee draw, 64 pools and 60 referees, 10 trials',
    time(runs, () => draw_pool_referees(drawInput)),
    time(runs, () => drawInput.drawn.pools.map((s, i) => [s.place, REFEREES[i % 60].id])),
    50,
  );

  // The table: auto-assign's pass while a third rest.
  const aaComp: Competition = { events: [events[1], events[2]], referees: REFEREES, pistes: PISTES, date: DAY };
  const first = auto_assign(log0, aaComp, 'tab256', now);
  add(
    'auto-assign pass, table of 256 with 128 bouts ready',
    time(runs, () => auto_assign(log0, aaComp, 'tab256', now)),
    time(runs, () => free_pistes(PISTES, busy_pistes(competition_places(aaComp), true)).map((p, i) => [p, table_of(events[2].stages).ready[i]?.key])),
    10,
  );

  // The table: timetable and the P, V and A draws.
  const table = table_of(events[2].stages);
  const tableInput = { log: log0, eventId: 'table', table, pistes: PISTES, start: '11:00', boutMinutes: 25, restMinutes: 10 };
  add(
    'table timetable of 255 bouts on 40 pistes',
    time(runs, () => schedule_table(tr, tableInput)),
    time(runs, () => table.tables.flatMap((r) => r.bouts).map((b, i) => [b.place, PISTES[i % 40]])),
    50,
  );
  const timed = new Venue();
  timed.register.merge(v.register.entries);
  timed.write(schedule_table(tr, tableInput).writes);
  const log2 = timed.log;
  const ev2 = event(log2, 'table');
  const spec = (ev2.stages[1] as { spec: DeRound }).spec;
  for (const role of ['P', 'V', 'A'] as const) {
    const input = {
      log: log2,
      competition: { ...aaComp, events: [events[1], ev2] },
      event: ev2,
      table: table_of(ev2.stages),
      spec,
      referees: REFEREES,
      boutMinutes: 25,
      random: random(9),
    };
    add(
      `table referee draw, ${role}`,
      time(runs, () => draw_table_referees(input, [role])),
      time(runs, () =>
        table_of(ev2.stages)
          .tables.flatMap((r) => r.bouts)
          .map((b, i) => [b.place, REFEREES[i % 60].id]),
      ),
      50,
    );
  }

  // Replaying the 255 scores one by one: each change, the console reads the
  // log, derives every event and runs the pass; then again over its writes.
  const replay = new Venue();
  replay.register.merge(v.register.entries);
  replay.write(first.writes);
  const took: number[] = [];
  const derived: number[] = [];
  const recompute = (at: number): [string, Json][] => {
    const t0 = stamp();
    const log = replay.log;
    const evs = [event(log, 'other'), event(log, 'table')];
    const t1 = stamp();
    const pass = auto_assign(log, { ...aaComp, events: evs }, 'tab256', at);
    const t2 = stamp();
    took.push(t2 - t0);
    derived.push(t1 - t0);
    return pass.writes;
  };
  let t = now;
  let scored = 0;
  for (;;) {
    const log = replay.log;
    const tab = table_of(derive_stages(log, 'table'));
    const next = tab.ready.find((b) => b.where.piste !== '') ?? tab.ready[0];
    if (next === undefined) break;
    t += 90_000;
    replay.write(score_writes(tr, 'table', tab, next.key, [15, 9], 0), new Date(t).toISOString());
    scored++;
    const writes = recompute(t);
    if (writes.length > 0) {
      replay.write(writes, new Date(t).toISOString());
      recompute(t);
    }
  }
  const sorted = [...took].sort((a, b) => a - b);
  const base = [...derived].sort((a, b) => a - b);
  const replayed: Replay = {
    scores: scored,
    slowestMs: sorted[sorted.length - 1],
    medianMs: sorted[Math.floor(sorted.length / 2)],
    derivationMs: base[base.length - 1],
    targetMs: 60,
  };

  return {
    figures,
    events: [
      `${v.register.size.toLocaleString('en')} entries; free pistes gave ${given} of 64 pools a piste; the pool draw filled ${poolDraw.count} (${poolDraw.conflicts} with conflicts)`,
      `first pass: ${first.writes.length} bouts placed on the 20 free pistes, ${first.resting.length} bouts waiting while ${built.resting} of 256 fencers rest`,
    ],
    replay: replayed,
  };
}
