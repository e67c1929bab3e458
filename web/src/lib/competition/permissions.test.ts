import { describe, expect, it } from 'vitest';

import { EVENTS, POOL_DRAW, POOLS_EVENT, RELAY_EVENT, RELAY_TABLE, TABLE_EVENT, TABLE_ID, fixture_register } from '../../../test/apparatus_fixture';
import type { Json, LogState } from '../log/entry';
import { card_prefix } from './cards/keys';
import { where_key } from './dispatch/keys';
import { derive_stages, type PoolsStage } from './event/stages';
import type { DrawnPools } from './pools/drawn_pools';
import { captain_permissions, captain_permissions_for, referee_permissions, referee_permissions_for } from './permissions';
import { de_key } from './tableau/keys';
import { approval_key, default_lineup_key, fixture_key, leg_key, lineup_key, match_meta_key, member_present_key } from './teams/keys';

const IDS = EVENTS.map((e) => e.id);
const OFFICIALS = [
  { id: 'r1', label: 'Rita Ref' },
  { id: 'a', label: 'Ann' },
  { id: 'b', label: 'Ben' },
];
const RELAY_MATCH = `${RELAY_TABLE}/2/1`;

const pools_of = (log: LogState): DrawnPools => (derive_stages(log, POOLS_EVENT)[0] as PoolsStage<DrawnPools>).drawn!;
const pool_two = (log: LogState) => pools_of(log).pools[1];

describe('referee permissions', () => {
  it('give each half of a pool on two pistes to its own official, and the card prefix with it', () => {
    const r = fixture_register();
    r.write(where_key(POOLS_EVENT, `pool/${POOL_DRAW}/2`), { piste: '2', referee: 'Ann', official: 'a' });
    r.write(where_key(POOLS_EVENT, `pool/${POOL_DRAW}/2/2`), { piste: '3', referee: 'Ben', official: 'b' });
    const log = r.read();
    const sheet = pool_two(log);
    const on = (piste: 1 | 2) => sheet.bouts.filter((b) => b.piste === piste).map((b) => b.key);
    const all = referee_permissions_for(log, IDS, OFFICIALS);
    expect(all.a).toEqual({ exact: on(1), prefixes: [card_prefix(POOLS_EVENT)] });
    expect(all.b).toEqual({ exact: on(2), prefixes: [card_prefix(POOLS_EVENT)] });
    expect(on(1).length).toBeGreaterThan(0);
    expect(on(2).length).toBeGreaterThan(0);
  });

  it('hand a place without an official id to the one official its referee text names, and nobody else', () => {
    const log = fixture_register().read();
    const mine = referee_permissions(log, IDS, 'r1', OFFICIALS);
    // Pool 1 by its official id; both table bouts by the label "Rita Ref".
    const pool1 = pools_of(log).pools[0].bouts.map((b) => b.key);
    expect(mine.exact).toEqual([...pool1, de_key(TABLE_EVENT, TABLE_ID, '4/1'), de_key(TABLE_EVENT, TABLE_ID, '4/2')]);
    expect(mine.prefixes).toEqual([card_prefix(POOLS_EVENT), card_prefix(TABLE_EVENT)]);
    // Two officials sharing the label: the table bouts are neither's.
    const twins = referee_permissions_for(log, IDS, [...OFFICIALS, { id: 'r2', label: 'Rita Ref' }]);
    expect(twins.r1.exact).toEqual(pool1);
    expect(twins.r2).toEqual({ exact: [], prefixes: [] });
  });

  it('give a team match its settings, line-up, leg and team-bout prefixes, by table bout and by fixture', () => {
    const r = fixture_register();
    r.write(where_key(RELAY_EVENT, `de/${RELAY_MATCH}`), { piste: '5', referee: 'Ann', official: 'a' });
    const fixture = { home: 't1000001', away: 't2000002', kind: 'bucs_135', weaponMatches: { foil: 'fx-f', sabre: 'fx-s' } } as Json;
    r.write(fixture_key(RELAY_EVENT, 'fx1'), fixture);
    r.write(where_key(RELAY_EVENT, 'match/fx-s'), { piste: '6', referee: 'Ben', official: 'b' });
    const all = referee_permissions_for(r.read(), IDS, OFFICIALS);
    const match = (id: string) => [`event/${RELAY_EVENT}/lineup/${id}/`, `event/${RELAY_EVENT}/leg/${id}/`, `event/${RELAY_EVENT}/boutLeg/${id}/`];
    expect(all.a).toEqual({
      exact: [de_key(RELAY_EVENT, RELAY_TABLE, '2/1'), match_meta_key(RELAY_EVENT, RELAY_MATCH)],
      prefixes: [...match(RELAY_MATCH), card_prefix(RELAY_EVENT)],
    });
    expect(all.b).toEqual({ exact: [match_meta_key(RELAY_EVENT, 'fx-s')], prefixes: [...match('fx-s'), card_prefix(RELAY_EVENT)] });
  });

  it('are empty for an official with nothing assigned, and for no official', () => {
    const log = fixture_register().read();
    expect(referee_permissions_for(log, IDS, ['nobody', ''])).toEqual({ nobody: { exact: [], prefixes: [] } });
    expect(referee_permissions(log, IDS, null)).toEqual({ exact: [], prefixes: [] });
  });
});

describe('captain permissions', () => {
  const T1 = 't1000001';
  const T2 = 't2000002';
  const members = (t: string) => [1, 2, 3, 4].map((i) => member_present_key(RELAY_EVENT, t, `${t.slice(0, 2)}m${i}`));

  it('name the default order, the squad and the team’s own side of each match', () => {
    const all = captain_permissions_for(fixture_register().read(), IDS);
    expect(Object.keys(all)).toEqual([`${RELAY_EVENT}:${T1}`, `${RELAY_EVENT}:${T2}`]);
    expect(all[`${RELAY_EVENT}:${T1}`].exact.sort()).toEqual(
      [default_lineup_key(RELAY_EVENT, T1), ...members(T1), lineup_key(RELAY_EVENT, RELAY_MATCH, 0)].sort(),
    );
    expect(all[`${RELAY_EVENT}:${T2}`].exact).toContain(lineup_key(RELAY_EVENT, RELAY_MATCH, 1));
    expect(all[`${RELAY_EVENT}:${T2}`].exact).not.toContain(lineup_key(RELAY_EVENT, RELAY_MATCH, 0));
  });

  it.each([
    [
      'a locked line-up',
      (r: ReturnType<typeof fixture_register>) =>
        r.write(lineup_key(RELAY_EVENT, RELAY_MATCH, 0), { starters: ['t1m1', 't1m2', 't1m3'], reserve: null, locked: true }),
      false,
    ],
    [
      'an unlocked line-up',
      (r: ReturnType<typeof fixture_register>) =>
        r.write(lineup_key(RELAY_EVENT, RELAY_MATCH, 0), { starters: ['t1m1', 't1m2', 't1m3'], reserve: null, locked: false }),
      true,
    ],
    [
      'leg 1 recorded',
      (r: ReturnType<typeof fixture_register>) => r.write(leg_key(RELAY_EVENT, RELAY_MATCH, 1), { cumulative: [5, 3], endedBy: 'target' }),
      false,
    ],
    ['leg 1 taken back', (r: ReturnType<typeof fixture_register>) => r.write(leg_key(RELAY_EVENT, RELAY_MATCH, 1), null), true],
    [
      'team bout 1 recorded',
      (r: ReturnType<typeof fixture_register>) => r.write(`event/${RELAY_EVENT}/boutLeg/${RELAY_MATCH}/1`, { hits: [5, 2], winner: 0 }),
      false,
    ],
  ])('keep a match’s line-up after %s: %s', (_, change, kept) => {
    const r = fixture_register();
    change(r);
    expect(captain_permissions(r.read(), IDS, T1).exact.includes(lineup_key(RELAY_EVENT, RELAY_MATCH, 0))).toBe(kept);
  });

  it('name a fixture’s approval and weapon-match line-ups for the team’s side', () => {
    const r = fixture_register();
    r.write(fixture_key(RELAY_EVENT, 'fx1'), { home: T2, away: T1, kind: 'winton_6w', weaponMatches: { foil: 'fx-f' } });
    const exact = captain_permissions(r.read(), IDS, T1).exact;
    expect(exact).toEqual(expect.arrayContaining([approval_key(RELAY_EVENT, 'fx1', 1), lineup_key(RELAY_EVENT, 'fx-f', 1)]));
    expect(exact).not.toContain(approval_key(RELAY_EVENT, 'fx1', 0));
    expect(captain_permissions(r.read(), IDS, null)).toEqual({ exact: [] });
    expect(captain_permissions_for(r.read(), [POOLS_EVENT, TABLE_EVENT])).toEqual({});
  });
});
