import { describe, expect, it } from 'vitest';

import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { RELAY_EVENT, RELAY_TABLE, fixture_register } from '../../../../test/apparatus_fixture';
import { leg_key, lineup_key, match_meta_key, member_key, team_key } from '../teams/keys';
import {
  captain_session_of,
  default_lineup_writes,
  lineup_problems,
  match_cards,
  match_lineup_writes,
  opens_and_anchors,
  preselected_team,
  squad,
  slot_numbers,
  typed_code,
  unlocked_session,
} from './captain';

const FINAL = `${RELAY_TABLE}/2/1`;
const ONE = 't1000001';
const TWO = 't2000002';

describe('the captain session and the picker', () => {
  it.each([
    ['a full session for the event', { token: 'k', devicePrefix: 'cap-1', eventId: 'e', teamId: 't', teamCode: 'AB12' }, true],
    ['one without a token', { devicePrefix: 'cap-1', eventId: 'e', teamId: 't' }, false],
    ['one without a device prefix', { token: 'k', eventId: 'e', teamId: 't' }, false],
    ['one for another event', { token: 'k', devicePrefix: 'cap-1', eventId: 'other', teamId: 't' }, false],
    ['a text that is no JSON object', 'nope', false],
  ])('a stored value counts only when whole: %s', (_, stored, counts) => {
    const text = typeof stored === 'string' ? stored : JSON.stringify(stored);
    expect(captain_session_of(text, 'e') !== null).toBe(counts);
  });

  it('takes the team and code from the unlock answer, else the typed code in upper case; a failed answer is no session', () => {
    expect(unlocked_session({ token: 'k', devicePrefix: 'cap-1', teamId: 't', teamCode: 'ZZ99' }, 'e', 'ab12')).toEqual({
      token: 'k',
      devicePrefix: 'cap-1',
      eventId: 'e',
      teamId: 't',
      teamCode: 'ZZ99',
    });
    expect(unlocked_session({ token: 'k', devicePrefix: 'cap-1', teamId: 't' }, 'e', 'ab12')?.teamCode).toBe('AB12');
    expect(unlocked_session({ problem: 'Wrong team code' }, 'e', 'ab12')).toBeNull();
  });

  it('sends a code typed in lower case with a hyphen as its characters in upper case, at most 8', () => {
    expect(typed_code('ab-12')).toBe('AB12');
    expect(typed_code(' x9 y8 z7 w6 v5 ')).toBe('X9Y8Z7W6');
    expect(preselected_team([{ id: 'only' }])).toBe('only');
    expect(preselected_team([{ id: 'a' }, { id: 'b' }])).toBe('');
  });
});

// Three teams of two members in one pool of a relay event, beside the fixture's relay final.
function pool_register(): LogRegister {
  const r = fixture_register();
  const E = 'e4d5e6f7-0000-4000-8000-000000000004';
  r.write(...key_value_pair('rounds', E, [{ kind: 'pools', hits: 45 }]));
  const teams = ['p1', 'p2', 'p3'];
  for (const t of teams) {
    r.write(team_key(E, t), { name: `Pool ${t}`, club: '', nation: '', rank: null });
    r.write(member_key(E, t, `${t}a`), { given: 'A', family: t, club: '', nation: '', licence: '', rank: null });
  }
  r.write(...key_value_pair('pools', E, { id: 'tp', sizes: [3], order: teams, made: { pools: [teams], moves: [], clashes: [] }, exempt: [] }));
  return r;
}

describe('the captain’s match cards', () => {
  it('gives a table bout’s top team side 0 and its opponent, pre-filled from the default order', () => {
    const log = fixture_register().read();
    const [card] = match_cards(log, RELAY_EVENT, ONE);
    expect(card).toMatchObject({ matchId: FINAL, side: 0, opponent: 'Team Two', piste: '5', fromDefault: true, started: false, score: null });
    expect(card.lineup).toEqual({ starters: ['t1m1', 't1m2', 't1m3'], reserve: 't1m4', locked: false });
    expect(match_cards(log, RELAY_EVENT, TWO)[0]).toMatchObject({ side: 1, opponent: 'Team One' });
    // Team One takes 1-2-3; leg 1 is the third starter's, leg 9 the third's on 1-2-3 and the second's on 4-5-6.
    expect(slot_numbers(card)).toEqual([1, 2, 3]);
    expect(opens_and_anchors(card)).toMatchObject({ opens: 't1m3', anchors: 't1m3', lastLeg: 9 });
    const other = match_cards(log, RELAY_EVENT, TWO)[0];
    expect(slot_numbers(other)).toEqual([4, 5, 6]);
    expect(opens_and_anchors(other)).toMatchObject({ opens: 't2m3', anchors: 't2m2', lastLeg: 9 });
  });

  it('gives a pool bout’s right team side 0 with slots 1-2-3, and its left team side 1', () => {
    const log = pool_register().read();
    const E = 'e4d5e6f7-0000-4000-8000-000000000004';
    const cards = match_cards(log, E, 'p1');
    expect(cards).toHaveLength(2);
    for (const c of cards) {
      expect(c.label).toEqual({ key: 'pool_number', params: { value1: 1 } });
      expect(slot_numbers(c)).toEqual(c.side === 0 ? [1, 2, 3] : [4, 5, 6]);
    }
    // Each of the three bouts has one right team (side 0) and one left team (side 1).
    const all = ['p1', 'p2', 'p3'].flatMap((t) => match_cards(log, E, t));
    expect([all.filter((c) => c.side === 0).length, all.filter((c) => c.side === 1).length]).toEqual([3, 3]);
    // No default order: three empty starters, not counted as pre-filled.
    expect(cards[0]).toMatchObject({ fromDefault: false, lineup: { starters: ['', '', ''], reserve: null } });
  });

  it('writes the whole line-up on the first change of a pre-filled match, and locks it as it stands', () => {
    const log = fixture_register().read();
    const [card] = match_cards(log, RELAY_EVENT, ONE);
    expect(match_lineup_writes(RELAY_EVENT, card, 1, 't1m4')).toEqual([
      [lineup_key(RELAY_EVENT, FINAL, 0), { starters: ['t1m1', 't1m4', 't1m3'], reserve: 't1m4', locked: false }],
    ]);
    expect(match_lineup_writes(RELAY_EVENT, card, 'reserve', '')[0][1]).toMatchObject({ reserve: null });
    // The repeated member is a problem against the squad.
    const members = squad(log, RELAY_EVENT, ONE).members;
    expect(lineup_problems({ starters: ['t1m1', 't1m1', 't1m3'], reserve: null }, members)).not.toEqual([]);
    expect(lineup_problems(card.lineup, members)).toEqual([]);
  });

  it('shows a match as started once a leg is written, with the legs’ score, and as complete once it has a winner', () => {
    const r = fixture_register();
    r.write(lineup_key(RELAY_EVENT, FINAL, 0), { starters: ['t1m1', 't1m2', 't1m3'], reserve: null, locked: true });
    r.write(match_meta_key(RELAY_EVENT, FINAL), { slots123: 1, pBlackAdvantage: 0 });
    r.write(leg_key(RELAY_EVENT, FINAL, 1), { cumulative: [5, 3], endedBy: 'target' });
    const [card] = match_cards(r.read(), RELAY_EVENT, ONE);
    expect(card).toMatchObject({ started: true, score: [5, 3], complete: false, fromDefault: false, lineup: { locked: true } });
    // Side 1 now takes 1-2-3, so this side shows 4-5-6.
    expect(slot_numbers(card)).toEqual([4, 5, 6]);
  });

  it('counts the squad that is here and writes the default order unlocked', () => {
    const r = fixture_register();
    r.write(`event/${RELAY_EVENT}/memberPresent/${ONE}/t1m2`, true);
    expect(squad(r.read(), RELAY_EVENT, ONE).ready).toBe(1);
    expect(default_lineup_writes(RELAY_EVENT, ONE, { starters: ['', '', ''], reserve: null }, 2, 't1m1')).toEqual([
      [`event/${RELAY_EVENT}/defaultLineup/${ONE}`, { starters: ['', '', 't1m1'], reserve: null, locked: false }],
    ]);
  });
});
