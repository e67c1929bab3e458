// Fixture, approval, team bout and league records as the console reads them,
// and the change texts of every team kind.
import { describe, expect, it } from 'vitest';

import english from '../../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { LogRegister } from '../../log/register';
import { describe_change } from '../event/describe';
import { approval_key, bout_leg_key, default_lineup_key, fixture_key, league_key, leg_key, lineup_key, match_meta_key, member_key, team_key } from './keys';
import { fixture_matches, match_started, read_league, team_match_minutes } from './team_fixtures';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const E = 'ev';
const log_of = (...pairs: [string, Json][]) => {
  const r = new LogRegister('d.1');
  for (const [k, v] of pairs) r.write(k, v);
  return r.read();
};

describe('fixtures and leagues', () => {
  it('reads fixtures with their weapon matches in order and approvals; a wrong optional field is dropped, a missing required one drops the record', () => {
    const log = log_of(
      [
        fixture_key(E, 'fx1'),
        {
          home: 't1',
          away: 't2',
          kind: 'bucs_135',
          weaponMatches: { sabre: 'm3', foil: 'm1', epee: 'm2' },
          weaponOrder: ['epee', 'nope', 'epee'],
          round: 'one',
          scheduledAt: '10:00',
        },
      ],
      [fixture_key(E, 'fx2'), { home: 't1', kind: 'winton_6w', weaponMatches: {} }],
      [fixture_key(E, 'fx3'), { home: 't1', away: 't2', kind: 'bucs_135', weaponMatches: { foil: 4 } }],
      [approval_key(E, 'fx1', 1), { approvedByName: 'Cap', approvedAt: '2026-01-01', disputeNote: 7 }],
    );
    const fixtures = fixture_matches(log, E);
    expect(fixtures.map((f) => f.id)).toEqual(['fx1']);
    expect(fixtures[0].matches).toEqual([
      { weapon: 'epee', matchId: 'm2' },
      { weapon: 'foil', matchId: 'm1' },
      { weapon: 'sabre', matchId: 'm3' },
    ]);
    expect(fixtures[0].round).toBeUndefined();
    expect(fixtures[0].approvals).toEqual([null, { approvedByName: 'Cap', approvedAt: '2026-01-01' }]);
    expect(read_league(log_of([league_key(E), { meetings: 3, points: {}, tieBreakers: [] }]), E)).toBeNull();
  });

  it('counts a match as started from its first relay leg or team bout', () => {
    expect(match_started(log_of(), E, 'a/b')).toBe(false);
    expect(match_started(log_of([leg_key(E, 'a/b', 1), { cumulative: [1, 0], endedBy: 'time' }]), E, 'a/b')).toBe(true);
    expect(match_started(log_of([bout_leg_key(E, 'a/b', 1), { hits: [5, 3], winner: 0 }]), E, 'a/b')).toBe(true);
    expect(match_started(log_of([leg_key(E, 'a/b', 1), null]), E, 'a/b')).toBe(false);
  });

  it.each([
    ['bucs_3w', 'foil', 90],
    ['winton_6w', 'sabre', 90],
    ['best_of_9', 'epee', 60],
    ['best_of_9', 'sabre', 45],
    ['relay', 'foil', 75],
    ['relay', 'sabre', 60],
  ])('gives a %s match in %s %i minutes', (format, weapon, minutes) => {
    expect(team_match_minutes(format, weapon)).toBe(minutes);
  });
});

describe('change texts of team kinds', () => {
  const log = log_of(
    [team_key(E, 't1'), { name: 'Salle Paul', club: 'SP', nation: 'GBR', rank: 2 }],
    [team_key(E, 't2'), { name: 'Lund', club: '', nation: '', rank: null }],
    [member_key(E, 't1', 'm1'), { given: 'Ann', family: 'Lee', club: 'SP', nation: 'GBR', licence: '', rank: null }],
  );
  it.each<[string, string, Json, string]>([
    ['a team', team_key(E, 't1'), { name: 'Salle Paul', club: 'SP', nation: 'GBR', rank: 2 }, 'the details of team t1: Salle Paul, SP, GBR, ranked 2'],
    ['a removed team', team_key(E, 't1'), null, 'the details of team t1: removed'],
    [
      'a member',
      member_key(E, 't1', 'm1'),
      { given: 'Ann', family: 'Lee', club: 'SP', nation: 'GBR', licence: '', rank: null },
      'a team roster member (t1/m1): Ann Lee, SP, GBR',
    ],
    [
      'a line-up',
      lineup_key(E, 'tab/8/1', 1),
      { starters: ['m1', '', 'x9'], reserve: 'm1', locked: true },
      'the team lineup for side 2: Ann LEE, —, x9 (R: Ann LEE) [locked]',
    ],
    ['a cleared line-up', lineup_key(E, 'tab/8/1', 0), null, 'the team lineup for side 1: cleared'],
    ['a leg', leg_key(E, 'tab/8/1', 3), { cumulative: [15, 12], endedBy: 'target' }, 'relay leg 3: 15–12 (target)'],
    ['match settings', match_meta_key(E, 'tab/8/1'), { slots123: 1, pBlackAdvantage: 0 }, 'match settings for 1: 1-2-3: side 2, P-black advantage: side 1'],
    ['a team bout', bout_leg_key(E, 'm1', 4), { hits: [5, 3], winner: 0 }, 'team bout 4: 5–3 (side 1)'],
    ['a fixture', fixture_key(E, 'fx1'), { home: 't1', away: 't2', kind: 'bucs_135', weaponMatches: {} }, 'fixture fx1: Salle Paul vs Lund (bucs_135)'],
    [
      'an approval',
      approval_key(E, 'fx1', 0),
      { approvedByName: 'Cap', approvedAt: 'x', disputeNote: 'late' },
      'captain sheet approval for side 1: approved by Cap (dispute: late)',
    ],
    ['a default line-up', default_lineup_key(E, 't1'), null, 'a setting (defaultLineup): none'],
  ])('%s', (_name, key, value, text) => {
    const change = describe_change(tr, log, E, key)!;
    expect(`${change.what}: ${change.says(value)}`).toBe(text);
  });
});
