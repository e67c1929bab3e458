// One competition log with what scoring machines are offered: a pool on one
// piste, a pool split over two, a table and a relay match, each on pistes of
// their own.
import type { Json } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { LogRegister } from '../src/lib/log/register';
import { where_key } from '../src/lib/competition/dispatch/keys';
import { default_lineup_key, member_key, team_key } from '../src/lib/competition/teams/keys';
import '../src/lib/competition/tableau/kinds';

export const POOLS_EVENT = 'e1a2b3c4-0000-4000-8000-000000000001';
export const TABLE_EVENT = 'e2b3c4d5-0000-4000-8000-000000000002';
export const RELAY_EVENT = 'e3c4d5e6-0000-4000-8000-000000000003';
export const EVENTS = [
  { id: POOLS_EVENT, weapon: 'epee', gender: 'men', category: 'Senior', participants: 'individual', format: 'standard' },
  { id: TABLE_EVENT, weapon: 'foil', gender: 'women', category: 'Senior', participants: 'individual', format: 'standard' },
  { id: RELAY_EVENT, weapon: 'sabre', gender: 'men', category: 'Senior', participants: 'team', format: 'relay' },
];
export const REFEREES = [{ id: 'r1', name: 'Rita Ref', email: 'rita@example.org', licence: 'LIC-42', nation: 'ita' }];

export const POOL_DRAW = 'pd1';
export const TABLE_ID = 'tb2';
export const RELAY_TABLE = 'tb3';

const fencer = (given: string, family: string, nation: string): Json => ({ given, family, club: '', nation, licence: '', rank: null });

/** The fixture's entries, written by one device in order; `extra` may add to them before they are read. */
export function fixture_register(device = 'fix.aa'): LogRegister {
  const r = new LogRegister(device);
  const w = (pair: [string, Json]) => r.write(pair[0], pair[1]);

  // Pools: pool 1 of three on piste 1; pool 2 of four fenced on pistes 2 and 3.
  w(key_value_pair('rounds', POOLS_EVENT, [{ kind: 'pools', hits: 5 }]));
  const a = ['a1000001', 'a2000002', 'a3000003', 'a4000004', 'a5000005', 'a6000006', 'a7000007'];
  a.forEach((id, i) => w(key_value_pair('fencer', POOLS_EVENT, id, fencer(`Émile${i + 1}`, `Alpha${i + 1}`, 'FRA'))));
  const made = { pools: [a.slice(0, 3), a.slice(3)], moves: [], clashes: [] };
  w(key_value_pair('pools', POOLS_EVENT, { id: POOL_DRAW, sizes: [3, 4], order: a, made, exempt: [], wheelchair: true }));
  w([where_key(POOLS_EVENT, `pool/${POOL_DRAW}/1`), { piste: '1', referee: 'Rita Ref', official: 'r1' }]);
  w([where_key(POOLS_EVENT, `pool/${POOL_DRAW}/2`), { piste: '2', referee: '' }]);
  w([where_key(POOLS_EVENT, `pool/${POOL_DRAW}/2/2`), { piste: '3', referee: 'someone@example.org' }]);

  // A table of four on piste 4.
  w(key_value_pair('rounds', TABLE_EVENT, [{ kind: 'de', hits: 15, third: false }]));
  const b = ['b1000001', 'b2000002', 'b3000003', 'b4000004'];
  b.forEach((id, i) => w(key_value_pair('fencer', TABLE_EVENT, id, fencer(`Bea${i + 1}`, `Bravo${i + 1}`, 'GER'))));
  w(key_value_pair('tableau', TABLE_EVENT, { id: TABLE_ID, pools: '', seeds: b }));
  for (const n of [1, 2]) w([where_key(TABLE_EVENT, `de/${TABLE_ID}/4/${n}`), { piste: '4', referee: 'Rita Ref' }]);

  // A relay final of two teams on piste 5.
  w(key_value_pair('rounds', RELAY_EVENT, [{ kind: 'de', hits: 45, third: false }]));
  for (const [team, name, nation] of [
    ['t1000001', 'Team One', 'HUN'],
    ['t2000002', 'Team Two', 'POL'],
  ] as const) {
    w([team_key(RELAY_EVENT, team), { name, club: '', nation, rank: null }]);
    const members = [1, 2, 3, 4].map((i) => `${team.slice(0, 2)}m${i}`);
    members.forEach((m, i) => w([member_key(RELAY_EVENT, team, m), fencer(`Mem${i + 1}`, `${name.split(' ')[1]}${i + 1}`, i === 0 ? '' : nation)]));
    w([default_lineup_key(RELAY_EVENT, team), { starters: members.slice(0, 3), reserve: members[3] }]);
  }
  w(key_value_pair('tableau', RELAY_EVENT, { id: RELAY_TABLE, pools: '', seeds: ['t1000001', 't2000002'] }));
  w([where_key(RELAY_EVENT, `de/${RELAY_TABLE}/2/1`), { piste: '5', referee: '' }]);
  return r;
}
