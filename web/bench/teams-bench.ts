// A team event of 64 teams of four in a 100,000-entry register: pools to 45
// (10 pools, 174 matches) and a table of 64 with third place and places 5-8,
// every match with its line-ups, settings, nine legs (one corrected, one in
// five with a substitution) and its result. Measures evaluating every match
// with names, deriving the whole event, and re-evaluating an open sheet after
// one more leg, each beside a baseline that only reads what it reads. Runs
// the same in Node and in a browser page.
import { derive_stages, type PoolsStage } from '../src/lib/competition/event/stages';
import type { DrawnPools } from '../src/lib/competition/pools/drawn_pools';
import { bracket_order } from '../src/lib/competition/tableau/bracket';
import { de_key, main_bout, placement_bout, THIRD_BOUT } from '../src/lib/competition/tableau/keys';
import { make_tableau_writes } from '../src/lib/competition/tableau/tableau_actions';
import { tableau_plan } from '../src/lib/competition/tableau/tableau_draw';
import { leg_key, lineup_key, match_meta_key, member_key, member_present_key, team_key } from '../src/lib/competition/teams/keys';
import { relay_format_for_target } from '../src/lib/competition/teams/relay';
import { quick_fill_legs, read_relay_match } from '../src/lib/competition/teams/relay_match';
import { result_writes, team_matches, type TeamMatch, type TeamStage } from '../src/lib/competition/teams/team_matches';
import { member_list, members_by_team, team_list } from '../src/lib/competition/teams/teams';
import type { Entry, Json, LogState } from '../src/lib/log/entry';
import { key_value_pair, parse_key } from '../src/lib/log/keys';
import { read_key_value } from '../src/lib/log/readers';
import { LogRegister } from '../src/lib/log/register';
import english from '../src/lib/i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../src/lib/i18n/translator';
import { realistic_log } from './register-bench';
import { median, now, random, type Figure } from './measure';
import { draw_round_writes } from './pools_round';

const E = 'c4b2a1d0-6e5f-4a3b-8c9d-0e1f2a3b4c5d';
const FORMAT = relay_format_for_target(45);
const team_id = (i: number) => `t${String(i).padStart(3, '0')}`;

/** The table's bouts: the main rounds of 64, third place and the 5-8 places. */
function table_keys(): string[] {
  const keys: string[] = [];
  for (let size = 64; size >= 2; size /= 2) for (let n = 1; n <= size / 2; n++) keys.push(main_bout(size, n));
  keys.push(THIRD_BOUT, placement_bout(5, 8, 4, 1), placement_bout(5, 8, 4, 2), placement_bout(5, 8, 2, 1), placement_bout(7, 8, 2, 1));
  return keys;
}

/** The team event's entries, then enough entries of 16 other events to make 100,000. */
export function team_event_entries(total = 100_000): Entry[] {
  const r = random(21);
  const register = new LogRegister('bench.teams001');
  const write = (pairs: [string, Json][]) => pairs.forEach(([k, v]) => register.write(k, v));
  write([
    key_value_pair('rounds', E, [
      { kind: 'pools', hits: 45 },
      { kind: 'de', hits: 45, third: true, placement: 8 },
    ]),
  ]);
  for (let i = 1; i <= 64; i++) {
    const id = team_id(i);
    write([
      [team_key(E, id), { name: `Team ${i}`, club: `Club ${i % 9}`, nation: 'GBR', rank: i, captainCode: `C${String(i).padStart(3, '0')}` }],
      key_value_pair('present', E, id, true),
    ]);
    for (let m = 1; m <= 4; m++) {
      const mid = `${id}m${m}`;
      write([
        [
          member_key(E, id, mid),
          { given: `Given${m}`, family: `Family${i}x${m}`, club: `Club ${i % 9}`, nation: 'GBR', licence: `${i}${m}`, rank: (i - 1) * 4 + m },
        ],
        [member_present_key(E, id, mid), true],
      ]);
    }
  }
  const stages = () => derive_stages(register.read(), E) as TeamStage[];
  const pools = stages()[0] as PoolsStage<DrawnPools>;
  write(draw_round_writes(register.read(), E, pools, r, { sizes: [7, 7, 7, 7, 6, 6, 6, 6, 6, 6], nationFirst: false, new_id: () => 'draw0001' }));

  let played = 0;
  const play = (id: string, sides: [string, string]) => {
    const a = 45;
    const b = 20 + Math.floor(r() * 25);
    const score: [number, number] = r() < 0.5 ? [a, b] : [b, a];
    const legs = quick_fill_legs(score, 0, FORMAT)!;
    write([
      [lineup_key(E, id, 0), { starters: [1, 2, 3].map((m) => `${sides[0]}m${m}`), reserve: `${sides[0]}m4` }],
      [lineup_key(E, id, 1), { starters: [1, 2, 3].map((m) => `${sides[1]}m${m}`), reserve: `${sides[1]}m4` }],
      [match_meta_key(E, id), { slots123: played % 2, pBlackAdvantage: 0 }],
    ]);
    legs.forEach((leg, i) => {
      write([[leg_key(E, id, i + 1), leg as unknown as Json]]);
      // A tenth leg entry: leg 5 corrected.
      if (i === 4) write([[leg_key(E, id, 5), leg as unknown as Json]]);
    });
    if (played % 5 === 0)
      write([[match_meta_key(E, id), { slots123: played % 2, pBlackAdvantage: 0, sub0: { side: 0, replacedIndex: 1, fromLeg: 6, reason: 'tactical' } }]]);
    played++;
    return score;
  };
  for (const m of team_matches(register.read(), E, stages())) {
    play(m.id, m.sides);
    write(result_writes(E, m, read_relay_match(register.read(), E, m.id, m.format).evaluation));
  }
  const de = stages()[1];
  if (de.kind !== 'de') throw new Error('no DE stage');
  const plan = tableau_plan({ log: register.read(), eventId: E, stages: stages(), stage: de, random: r });
  write(make_tableau_writes(make_translator('en', 'en-GB', null, english as Catalogue), { eventId: E, stage: de, plan, new_id: () => 'tab00001' }));
  // Every table match, paired as the bracket pairs them in the first round and by seed after.
  const order = bracket_order(64);
  table_keys().forEach((key, k) => {
    const first = k < 32 ? [order[2 * k] - 1, order[2 * k + 1] - 1] : [k % 64, (k * 7 + 3) % 64];
    const sides: [string, string] = [plan.order[first[0]], plan.order[first[1] === first[0] ? (first[1] + 1) % 64 : first[1]]];
    const id = `tab00001/${key}`;
    const score = play(id, sides);
    write([[de_key(E, 'tab00001', key), { fencers: sides, hits: score, winner: score[0] > score[1] ? 0 : 1 }]]);
  });
  const own = register.entries;
  const filler = realistic_log(Math.max(0, total - own.length)).entries;
  return [...filler, ...own];
}

/** Every match with the names shown beside it: teams and the members fencing each leg. */
function evaluate_all(log: LogState, matches: readonly { id: string; sides: readonly [string, string] }[]): number {
  const names = new Map(member_list(log, E).map((m) => [m.id, m.name]));
  const teams = new Map(team_list(log, E).map((t) => [t.id, t.name]));
  let shown = 0;
  for (const m of matches) {
    const relay = read_relay_match(log, E, m.id, FORMAT);
    shown += (teams.get(m.sides[0]) ?? '').length + (teams.get(m.sides[1]) ?? '').length;
    for (const leg of relay.evaluation.legs) for (const id of leg.members) if (id !== null) shown += (names.get(id) ?? '').length;
  }
  return shown;
}

/** Meant for a fresh page (or process) given the entries. */
export function teams_bench(list: Entry[], runs = 11): Figure[] {
  const register = new LogRegister('bench.teams002', list);
  const entries = register.size;
  let log = register.read();
  const stages = derive_stages(log, E) as TeamStage[];
  const found = team_matches(log, E, stages);
  // Tables seat teams once their entry lookup knows teams; until then the table's matches are listed by their keys.
  const tableIds = new Set(found.filter((m) => m.target.kind === 'table').map((m) => m.id));
  const de = list.filter((e) => e.key.startsWith(`event/${E}/de/`)).map((e) => e.key.split('/').slice(4).join('/'));
  const tableMatches =
    tableIds.size > 0
      ? []
      : de.map((key) => ({
          id: `tab00001/${key}`,
          sides: (list.find((e) => e.key === `event/${E}/de/tab00001/${key}`)?.value as { fencers: [string, string] }).fencers,
        }));
  const matches: { id: string; sides: readonly [string, string] }[] = [...found, ...tableMatches];
  const ownEntries = list.filter((e) => e.key.startsWith(`event/${E}/`)).length;
  const prefix = `event/${E}/`;

  const read_floor = (log: LogState) => {
    const t0 = now();
    for (const m of matches) {
      for (const key of [match_meta_key(E, m.id), lineup_key(E, m.id, 0), lineup_key(E, m.id, 1)]) log.get(key);
      for (let n = 1; n <= 9; n++) log.get(leg_key(E, m.id, n));
    }
    return now() - t0;
  };
  const event_floor = (log: LogState) => {
    const t0 = now();
    for (const [key, heads] of log) if (key.startsWith(prefix) && parse_key(key) !== null) read_key_value(key, heads[0].value);
    return now() - t0;
  };

  // The lists of a new log state are read once and shared by every view of it; timed on their own.
  const all: number[] = [];
  const allBase: number[] = [];
  const lists: number[] = [];
  const listsBase: number[] = [];
  for (let i = 0; i < runs; i++) {
    const fresh = register.read();
    let t0 = now();
    let visited = 0;
    for (const key of fresh.keys()) if (key.length > 0) visited++;
    listsBase.push(now() - t0);
    t0 = now();
    team_list(fresh, E);
    member_list(fresh, E);
    lists.push(now() - t0);
    allBase.push(read_floor(fresh));
    t0 = now();
    evaluate_all(fresh, matches);
    all.push(now() - t0);
    void visited;
  }

  const whole: number[] = [];
  const wholeBase: number[] = [];
  const pools = found.filter((m) => m.target.kind === 'pool');
  for (let i = 0; i < runs; i++) {
    const m = pools[(i * 37) % pools.length];
    register.write(leg_key(E, m.id, 9), read_relay_match(register.read(), E, m.id, FORMAT).legs.get(9) as unknown as Json);
    log = register.read();
    wholeBase.push(event_floor(log));
    const t0 = now();
    const s = derive_stages(log, E) as TeamStage[];
    const listed: TeamMatch[] = team_matches(log, E, s);
    team_list(log, E);
    members_by_team(log, E);
    evaluate_all(log, [...listed, ...tableMatches]);
    whole.push(now() - t0);
  }

  const leg: number[] = [];
  const legBase: number[] = [];
  const open = matches[17];
  for (let i = 0; i < runs; i++) {
    register.write(leg_key(E, open.id, 3), { cumulative: [15, 10 + (i % 3)], endedBy: 'target' });
    log = register.read();
    let t0 = now();
    log.get(leg_key(E, open.id, 3));
    legBase.push(now() - t0);
    t0 = now();
    read_relay_match(log, E, open.id, FORMAT);
    leg.push(now() - t0);
  }

  const detail = `${entries} entries, ${ownEntries} of the team event; ${found.length} matches listed${tableMatches.length > 0 ? ` + ${tableMatches.length} table matches by key` : ''}`;
  return [
    {
      name: `every match evaluated with names (${matches.length} matches; lists already read)`,
      medianMs: median(all),
      bestMs: Math.min(...all),
      baselineMs: median(allBase),
      targetMs: 10,
      detail: `${detail}; baseline: each match's keys looked up`,
    },
    {
      name: 'the team and member lists of a new log state',
      medianMs: median(lists),
      bestMs: Math.min(...lists),
      baselineMs: median(listsBase),
      targetMs: 10,
      detail: '64 teams, 256 members, read once per log state; baseline: every key of the log visited once',
    },
    {
      name: 'the whole event after one more leg: stages, matches, lists, every match evaluated',
      medianMs: median(whole),
      bestMs: Math.min(...whole),
      baselineMs: median(wholeBase),
      targetMs: 50,
      detail: 'baseline: every key of the event read once',
    },
    {
      name: 'the open sheet re-evaluated after one more leg',
      medianMs: median(leg),
      bestMs: Math.min(...leg),
      baselineMs: median(legBase),
      targetMs: 1,
      detail: 'baseline: the leg’s key looked up',
    },
  ];
}
