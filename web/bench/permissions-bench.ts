// The keys 60 referees' phones and 32 captains may write, as the host hands
// them to its LAN server after every burst of changes: a 400-fencer event
// (58 pools, a cut of 250 and its ties to a table of 256) and a 32-team
// relay event fenced by direct elimination, every pool and table bout
// placed with one of the 60 officials, the first round's line-ups entered
// (half locked) and a quarter of its matches begun. Measures both
// permission maps beside one referee's map alone, which derives the same
// stages: the difference is what the other officials cost.
import english from '../src/lib/i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../src/lib/i18n/translator';
import type { Json, LogState } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { LogRegister } from '../src/lib/log/register';
import { de_place, pool_place, where_key } from '../src/lib/competition/dispatch/keys';
import { derive_stages, type PoolsStage } from '../src/lib/competition/event/stages';
import { captain_permissions_for, referee_permissions, referee_permissions_for, type Official } from '../src/lib/competition/permissions';
import type { DrawnPools } from '../src/lib/competition/pools/drawn_pools';
import { write_pool_score } from '../src/lib/competition/pools/pool_scores';
import type { DeTable } from '../src/lib/competition/tableau/tableau';
import { make_tableau_writes } from '../src/lib/competition/tableau/tableau_actions';
import { tableau_plan } from '../src/lib/competition/tableau/tableau_draw';
import { leg_key, lineup_key, member_key, member_present_key, team_key } from '../src/lib/competition/teams/keys';
import { all_table_bouts } from '../src/lib/competition/timetables/timetable';
import { median, random, time, type Figure } from './measure';
import { draw_round_writes } from './pools_round';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);

const INDIVIDUAL = '5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d';
const RELAY = '6b7c8d9e-0f1a-4b2c-9d3e-4f5a6b7c8d9e';
export const EVENT_IDS = [INDIVIDUAL, RELAY];
export const OFFICIALS: Official[] = Array.from({ length: 60 }, (_, i) => ({ id: `ref${i}`, label: `Referee ${i}` }));

export function competition_log(): LogState {
  const r = random(7);
  const register = new LogRegister('bench.perm0001');
  const write = (pairs: readonly [string, Json][]) => pairs.forEach(([k, v]) => register.write(k, v));
  let next = 0;
  const where = (piste: number): Json => {
    const o = OFFICIALS[next++ % OFFICIALS.length];
    return { piste: String(piste), referee: o.label!, official: o.id };
  };
  const table_places = (eventId: string) => {
    const table = (derive_stages(register.read(), eventId).at(-1) as { table: DeTable }).table;
    all_table_bouts(table).forEach((b, i) => write([[where_key(eventId, de_place(table.id, b.key)), where(1 + (i % 40))]]));
    return table;
  };

  write([
    key_value_pair('rounds', INDIVIDUAL, [
      { kind: 'pools', hits: 5 },
      { kind: 'cut', keep: 250 },
      { kind: 'de', hits: 15, third: true },
    ]),
  ]);
  for (let i = 0; i < 400; i++) {
    const id = (0x50000000 + i).toString(16);
    write([
      key_value_pair('fencer', INDIVIDUAL, id, { given: `Given${i}`, family: `Family${i}`, club: `Club ${i % 61}`, nation: 'FRA', rank: i + 1 }),
      key_value_pair('present', INDIVIDUAL, id, true),
    ]);
  }
  const pools = derive_stages(register.read(), INDIVIDUAL)[0] as PoolsStage;
  const sizes = [...new Array<number>(52).fill(7), ...new Array<number>(6).fill(6)];
  write(draw_round_writes(register.read(), INDIVIDUAL, pools, r, { sizes, nationFirst: false, new_id: () => 'drawperm' }));
  const sheets = (derive_stages(register.read(), INDIVIDUAL)[0] as PoolsStage<DrawnPools>).drawn!;
  sheets.pools.forEach((sheet, p) => {
    write([[where_key(INDIVIDUAL, pool_place(sheets.id, sheet.number)), where(1 + (p % 40))]]);
    // The stronger fencer wins, the loser's hits spread so that few tie at the cut.
    for (const b of sheet.bouts) {
      const [a, c] = [parseInt(b.right, 16), parseInt(b.left, 16)];
      const right = a < c;
      const lost = (a * 7 + c * 3) % 5;
      write([write_pool_score(INDIVIDUAL, sheets.id, b.right, b.left, { hits: right ? [5, lost] : [lost, 5], winner: right ? 'right' : 'left' })]);
    }
  });
  let stages = derive_stages(register.read(), INDIVIDUAL);
  const de = stages.at(-1)!;
  if (de.kind !== 'de') throw new Error('No DE stage');
  const plan = tableau_plan({ log: register.read(), eventId: INDIVIDUAL, stages, stage: de, random: r });
  write(make_tableau_writes(tr, { eventId: INDIVIDUAL, stage: de, plan, new_id: () => 'tabperm1' }));
  table_places(INDIVIDUAL);

  write([key_value_pair('rounds', RELAY, [{ kind: 'de', hits: 45, third: true }])]);
  for (let i = 1; i <= 32; i++) {
    const id = `team${String(i).padStart(2, '0')}`;
    write([
      [team_key(RELAY, id), { name: `Team ${i}`, club: `Club ${i}`, nation: 'GBR', rank: i, captainCode: `C${i}` }],
      key_value_pair('present', RELAY, id, true),
    ]);
    for (let m = 1; m <= 4; m++) {
      write([
        [member_key(RELAY, id, `${id}m${m}`), { given: `Given${m}`, family: `Family${i}x${m}`, nation: 'GBR', rank: (i - 1) * 4 + m }],
        [member_present_key(RELAY, id, `${id}m${m}`), true],
      ]);
    }
  }
  stages = derive_stages(register.read(), RELAY);
  const relayTable = stages[0];
  if (relayTable.kind !== 'de') throw new Error('No DE stage');
  const relayPlan = tableau_plan({ log: register.read(), eventId: RELAY, stages, stage: relayTable, random: r });
  write(make_tableau_writes(tr, { eventId: RELAY, stage: relayTable, plan: relayPlan, new_id: () => 'tabperm2' }));
  const relay = table_places(RELAY);
  // Every first-round match has its line-ups, half of them locked; a quarter have begun.
  relay.ready.forEach((b, i) => {
    const match = `${relay.id}/${b.key}`;
    for (const side of [0, 1] as const) {
      const team = side === 0 ? b.top!.fencer.id : b.bottom!.fencer.id;
      write([[lineup_key(RELAY, match, side), { starters: [1, 2, 3].map((m) => `${team}m${m}`), reserve: `${team}m4`, locked: i % 2 === 0 }]]);
    }
    if (i % 4 === 0) write([[leg_key(RELAY, match, 1), { cumulative: [5, 3], endedBy: 'target' }]]);
  });
  return register.read();
}

/** Meant for a fresh page (or process). */
export function permissions_bench(runs = 15): Figure[] {
  const log = competition_log();
  const both = () => ({ referees: referee_permissions_for(log, EVENT_IDS, OFFICIALS), captains: captain_permissions_for(log, EVENT_IDS) });
  const one = () => referee_permissions(log, EVENT_IDS, OFFICIALS[0].id, OFFICIALS);
  // Warm both paths once, as a page that has been open a while has.
  const made = both();
  one();
  const full = time(runs, both);
  const baseline = time(runs, one);
  const exact = Object.values(made.referees).reduce((n, p) => n + p.exact.length, 0);
  const lineups = Object.values(made.captains).reduce((n, p) => n + p.exact.length, 0);
  return [
    {
      name: 'both permission maps, 60 referees and 32 teams',
      medianMs: full.median,
      bestMs: full.best,
      baselineMs: baseline.median,
      targetMs: 30,
      detail: `${log.size} keys, ${exact} referee keys, ${lineups} captain keys; baseline: one referee's map`,
    },
  ];
}
