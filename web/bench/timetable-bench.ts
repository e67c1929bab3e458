// A competition of 8 events of 400 fencers, each with two rounds of pools
// and a table of 256, every pool and bout placed on a piste with a time and
// a referee (about 40,000 entries). Times the timetable rows and the referee
// usage with the stages derived, the rows again after one more score (the
// stages derived anew), and, in a browser, local mode's competition answer
// with every event's progress; each beside the straightforward way.
import english from '../src/lib/i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../src/lib/i18n/translator';
import type { Entry, Json, LogState } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { LogRegister } from '../src/lib/log/register';
import type { StageEntry } from '../src/lib/competition/cuts/stage_progression';
import { de_place, pool_place, where_key } from '../src/lib/competition/dispatch/keys';
import { event_progress } from '../src/lib/competition/event/progress';
import { StageCache } from '../src/lib/competition/event/stage_cache';
import { derive_stages, type PoolsStage, type Stage } from '../src/lib/competition/event/stages';
import type { DrawnPools } from '../src/lib/competition/pools/drawn_pools';
import { write_pool_score } from '../src/lib/competition/pools/pool_scores';
import type { DeTable } from '../src/lib/competition/tableau/tableau';
import { make_tableau_writes, score_writes } from '../src/lib/competition/tableau/tableau_actions';
import { tableau_plan } from '../src/lib/competition/tableau/tableau_draw';
import { referee_usage, type UsageEvent, type UsageReferee } from '../src/lib/competition/timetables/referee_usage';
import { all_table_bouts, timetable_rows, type TimetableEvent, type TimetableRow } from '../src/lib/competition/timetables/timetable';
import { local_answer } from '../src/lib/local_mode/answers';
import { now, random, type Figure } from './measure';
import { draw_round_writes } from './pools_round';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const WEAPONS = ['foil', 'epee', 'sabre'] as const;
const NATIONS = ['FRA', 'GBR', 'ITA', 'HUN', 'USA', 'KOR', 'JPN', 'GER', 'POL', 'UKR', 'CAN', 'ESP'];
export const COMPETITION = '3b4c5d6e-7f80-4a91-8b2c-3d4e5f607182';
const STARTS = '2026-06-06';

export const REFEREES: UsageReferee[] = Array.from({ length: 60 }, (_, i) => ({
  id: `ref${i}`,
  name: `Referee ${i}`,
  nation: NATIONS[i % NATIONS.length],
  category: 'A',
}));
const hhmm = (m: number) => `${String(Math.floor(m / 60) % 24).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;

export interface BenchEvent {
  id: string;
  weapon: string;
  gender: string;
  category: string;
}

/** One event fenced through two pool rounds and its table, everything placed. */
function fence_event(register: LogRegister, e: BenchEvent, n: number): void {
  const r = random(100 + n);
  const write = (pairs: readonly [string, Json][]) => pairs.forEach(([k, v]) => register.write(k, v));
  let ref = n * 7;
  const where = (piste: number, minutes: number): Json => {
    const referee = REFEREES[ref++ % REFEREES.length];
    return { piste: String(piste), time: hhmm(minutes), referee: referee.name!, official: referee.id };
  };
  write([
    key_value_pair('rounds', e.id, [
      { kind: 'pools', hits: 5 },
      { kind: 'cut', keep: 300 },
      { kind: 'pools', hits: 5 },
      { kind: 'cut', keep: 256 },
      { kind: 'de', hits: 15, third: true },
    ]),
  ]);
  const strength = new Map<string, number>();
  for (let i = 0; i < 400; i++) {
    const id = (0x30000000 + n * 4096 + i).toString(16);
    strength.set(id, 400 - i + r() * 120);
    const value = {
      given: `Given${i}`,
      family: `Family${i}`,
      club: `Club ${i % 61}`,
      nation: NATIONS[i % NATIONS.length],
      licence: String(100000 + i),
      rank: i + 1,
    };
    write([key_value_pair('fencer', e.id, id, value), key_value_pair('present', e.id, id, false)]);
  }
  // Check-in as a desk does it: everyone ticked in, one in four ticked out and in again.
  for (const id of strength.keys()) {
    if (r() < 0.25) write([key_value_pair('present', e.id, id, true), key_value_pair('present', e.id, id, false)]);
    write([key_value_pair('present', e.id, id, true)]);
  }
  const wins = (a: string, b: string) => r() < strength.get(a)! / (strength.get(a)! + strength.get(b)!);
  for (const ordinal of [1, 2]) {
    const stages = derive_stages(register.read(), e.id);
    const stage = stages.filter((s) => s.kind === 'pools')[ordinal - 1] as PoolsStage;
    // Pools of 7 and 6 for however many the cut kept (ties included).
    const sizes = (entry: StageEntry) => {
      const count = entry.order.length - entry.exempt.length;
      const pools7 = count - 6 * Math.ceil(count / 7);
      return [...new Array<number>(pools7).fill(7), ...new Array<number>(Math.ceil(count / 7) - pools7).fill(6)];
    };
    write(draw_round_writes(register.read(), e.id, stage, r, { sizes, nationFirst: true, new_id: () => `draw${n}${ordinal}` }));
    const pools = (derive_stages(register.read(), e.id).filter((s) => s.kind === 'pools')[ordinal - 1] as PoolsStage<DrawnPools>).drawn!;
    pools.pools.forEach((sheet, p) => {
      write([[where_key(e.id, pool_place(pools.id, sheet.number)), where(1 + (p % 40), 9 * 60 + (ordinal - 1) * 120 + Math.floor(p / 40) * 75)]]);
      for (const b of sheet.bouts) {
        const right = wins(b.right, b.left);
        const lost = Math.floor(r() * 5);
        // One score in five is first entered wrongly, then corrected.
        if (r() < 0.2)
          write([
            write_pool_score(e.id, pools.id, b.right, b.left, { hits: right ? [5, 4 - (lost % 4)] : [4 - (lost % 4), 5], winner: right ? 'right' : 'left' }),
          ]);
        write([write_pool_score(e.id, pools.id, b.right, b.left, { hits: right ? [5, lost] : [lost, 5], winner: right ? 'right' : 'left' })]);
      }
    });
  }
  let stages = derive_stages(register.read(), e.id);
  const stage = stages.at(-1)!;
  if (stage.kind !== 'de') throw new Error('No DE stage');
  const plan = tableau_plan({ log: register.read(), eventId: e.id, stages, stage, random: r });
  write(make_tableau_writes(tr, { eventId: e.id, stage, plan, new_id: () => `tab${n}` }));
  let table = (derive_stages(register.read(), e.id).at(-1) as { table: DeTable }).table;
  all_table_bouts(table).forEach((b, i) => write([[where_key(e.id, de_place(table.id, b.key)), where(1 + (i % 40), 13 * 60 + Math.floor(i / 40) * 30)]]));
  // The table fenced to the semi-finals; the last bouts still to come.
  for (let round = 0; round < 6; round++) {
    table = (derive_stages(register.read(), e.id).at(-1) as { table: DeTable }).table;
    for (const b of table.ready) {
      const top = wins(b.top!.fencer.id, b.bottom!.fencer.id);
      write(score_writes(tr, e.id, table, b.key, top ? [15, 9] : [9, 15], top ? 0 : 1));
    }
  }
  stages = derive_stages(register.read(), e.id);
}

export interface BenchCompetition {
  register: LogRegister;
  events: BenchEvent[];
}

export function competition_log(): BenchCompetition {
  const register = new LogRegister('bench.00000000');
  const events: BenchEvent[] = Array.from({ length: 8 }, (_, i) => ({
    id: `${(0x40000000 + i).toString(16)}-0000-4000-8000-00000000000${i}`,
    weapon: WEAPONS[i % 3],
    gender: i % 2 === 0 ? 'men' : 'women',
    category: `Senior ${i + 1}`,
  }));
  events.forEach((e, i) => fence_event(register, e, i));
  return { register, events };
}

async function time(runs: number, fn: () => unknown): Promise<{ median: number; best: number }> {
  const took: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = now();
    await fn();
    took.push(now() - t0);
  }
  took.sort((a, b) => a - b);
  return { median: took[Math.floor(runs / 2)], best: took[0] };
}

const title = (e: BenchEvent) => `${e.category} ${e.gender} ${e.weapon}`;

function timetable_events(log: LogState, events: BenchEvent[], stages?: Stage[][]): TimetableEvent[] {
  return events.map((e, i) => ({ id: e.id, title: title(e), team: false, stages: stages?.[i] ?? derive_stages(log, e.id) }));
}

/** The rows the straightforward way: each comparison builds its own numeric collation. */
function rows_straightforward(events: readonly TimetableEvent[]): TimetableRow[] {
  const rows = timetable_rows(tr, events, STARTS);
  const cmp = (a: string, b: string) => a.localeCompare(b, 'en', { numeric: true });
  return [...rows].sort(
    (a, b) => a.date.localeCompare(b.date) || a.minutes - b.minutes || cmp(a.piste, b.piste) || cmp(a.event, b.event) || cmp(a.label, b.label),
  );
}

/** Usage the straightforward way: every place looks its referee up in the list. */
function usage_straightforward(events: readonly UsageEvent[]): number {
  let found = 0;
  for (const e of events) {
    for (const s of e.stages) {
      const places: Json[] = [];
      if (s.kind === 'pools' && s.drawn) for (const p of (s.drawn as DrawnPools).pools) places.push(p.where);
      if (s.kind === 'de' && s.table) for (const b of all_table_bouts(s.table as DeTable)) places.push(b.where as Json);
      for (const w of places) {
        const o = w as { official?: string; referee?: string } | null;
        if (REFEREES.find((r) => r.id === o?.official || r.name?.toLowerCase() === o?.referee?.toLowerCase())) found++;
      }
    }
  }
  return found + referee_usage(events, REFEREES, STARTS).length;
}

export async function run_bench(runs = 11): Promise<{ figures: Figure[]; facts: string[] }> {
  const { register, events } = competition_log();
  const log = register.read();
  const stages = events.map((e) => derive_stages(log, e.id));
  const tt = timetable_events(log, events, stages);
  const usage: UsageEvent[] = events.map((e, i) => ({ id: e.id, weapon: e.weapon, format: 'standard', team: false, stages: stages[i] }));
  const rows = timetable_rows(tr, tt, STARTS);
  const facts = [`${register.size.toLocaleString('en')} entries, ${events.length} events, ${rows.length.toLocaleString('en')} timetable rows`];
  const figures: Figure[] = [];

  const r1 = await time(runs, () => timetable_rows(tr, tt, STARTS));
  const b1 = await time(runs, () => rows_straightforward(tt));
  figures.push({ name: 'timetable rows, stages derived', medianMs: r1.median, bestMs: r1.best, baselineMs: b1.median, targetMs: 30 });

  const r2 = await time(runs, () => referee_usage(usage, REFEREES, STARTS));
  const b2 = await time(runs, () => usage_straightforward(usage));
  figures.push({ name: 'referee usage, stages derived', medianMs: r2.median, bestMs: r2.best, baselineMs: b2.median, targetMs: 30 });

  // One more score in the first event's second round: every event derived anew, as the page does on a change of the log.
  const ids = events.map((e) => e.id);
  const pools = (stages[0].filter((s) => s.kind === 'pools')[1] as PoolsStage).drawn as DrawnPools;
  const bout = pools.pools[0].bouts[0];
  let flip = 0;
  const cache = new StageCache();
  cache.stages(log, ids);
  const again = await time(runs, () => {
    flip++;
    const [k, v] = write_pool_score(events[0].id, pools.id, bout.right, bout.left, { hits: [5, flip % 5], winner: 'right' });
    register.write(k, v);
    const read = register.read();
    const derived = cache.stages(read, ids);
    return timetable_rows(
      tr,
      timetable_events(
        read,
        events,
        ids.map((id) => derived.get(id)!),
      ),
      STARTS,
    );
  });
  const againBase = await time(runs, () => {
    flip++;
    const [k, v] = write_pool_score(events[0].id, pools.id, bout.right, bout.left, { hits: [5, flip % 5], winner: 'right' });
    register.write(k, v);
    // The straightforward way: every event derived again.
    return timetable_rows(tr, timetable_events(register.read(), events), STARTS);
  });
  figures.push({ name: 'timetable rows after one more score', medianMs: again.median, bestMs: again.best, baselineMs: againBase.median, targetMs: 150 });
  return { figures, facts };
}

/** In a browser: local mode's competition answer over the whole log in IndexedDB, every event with its progress. */
export async function run_local_answer(runs = 5): Promise<Figure> {
  const { register, events } = competition_log();
  localStorage.setItem(
    'vanto-local',
    JSON.stringify([
      {
        id: COMPETITION,
        name: 'Bench Open',
        slug: '',
        starts: STARTS,
        ends: STARTS,
        venue: '',
        country: 'FRA',
        jurisdiction: null,
        scope: 'tournament',
        published: false,
        test: false,
        events: events.map((e) => ({ ...e, mode: 'standing', participants: 'individual', format: 'standard' })),
      },
    ]),
  );
  const { browser_store } = await import('../src/lib/log/browser_store');
  const store = browser_store(`competition-${COMPETITION}`);
  const entries: Entry[] = register.entries;
  for (let i = 0; i < entries.length; i += 5000) await store.add(entries.slice(i, i + 5000), 'bench');
  const answer = await time(runs, async () => {
    const response = await local_answer(`/competitions/${COMPETITION}`, {}, tr);
    const body = (await response.json()) as { events: { progress: unknown }[] };
    if (body.events.some((e) => e.progress === null)) throw new Error('An event has no progress');
  });
  // The straightforward way: a register built for each event's progress.
  const base = await time(runs, async () => {
    const all = await store.all();
    for (const e of events) event_progress(new LogRegister('local', all).read(), e);
  });
  return {
    name: `local mode's competition answer with every progress (${entries.length.toLocaleString('en')} entries)`,
    medianMs: answer.median,
    bestMs: answer.best,
    baselineMs: base.median,
    targetMs: 1000,
  };
}
