import { describe, expect, it } from 'vitest';

import type { ApparatusBout, RelayLeg } from './apparatus_bouts';
import { check_apparatus_result, end_outcome, type ResultInput, type SideInput } from './apparatus_result';

const bout = (more: Partial<ApparatusBout> = {}): ApparatusBout => ({
  compe: 'ev',
  phase: '1',
  poultab: '1',
  match: '1',
  weapon: 'E',
  target: 5,
  referee: '',
  right: { id: 'rrrrrrrr-1', name: 'R', nation: '' },
  left: { id: 'llllllll-2', name: 'L', nation: '' },
  hits: null,
  winner: null,
  record: (hits, winner, out) => [['k', { hits, winner, out }]],
  ...more,
});
const leg = (n: number, prior: [number, number], more: Partial<RelayLeg> = {}): Partial<ApparatusBout> => ({
  type: 'E',
  round: String(n),
  target: 5 * n,
  team: { leg: n, totalLegs: 9, step: 5, priorHits: prior, rightTeam: 'A', leftTeam: 'B', pBlackAdvantage: 'left', reserve: () => [], ...more },
});
const side = (id: string, score: number, status = 'U', more: Partial<SideInput> = {}): SideInput => ({
  id,
  score,
  status,
  yellow: false,
  red: 0,
  black: false,
  pCard: null,
  reserve: false,
  ...more,
});
const input = (right: SideInput, left: SideInput, priority: ResultInput['priority'] = null): ResultInput => ({ right, left, priority });
const R = 'rrrrrrrr';
const L = 'llllllll';

describe('the check of a reported end', () => {
  it.each([
    ['a plain win, ids cut to 8', input(side(R, 5, 'V'), side(L, 3)), bout(), { hits: [5, 3], winner: 'right', cards: [] }],
    ['full ids match too', input(side('rrrrrrrr-1', 2), side('llllllll-2', 4)), bout(), { hits: [2, 4], winner: 'left', cards: [] }],
    ['crossed fencers: hits and winner on the bout’s sides', input(side(L, 5), side(R, 2)), bout(), { hits: [2, 5], winner: 'left', cards: [] }],
    ['foreign fencers', input(side('xxxxxxxx', 5), side(L, 2)), bout(), null],
    ['5:5 to 5 hits', input(side(R, 5), side(L, 5)), bout(), null],
    ['4:4 with the priority on the left', input(side(R, 4), side(L, 4), 'left'), bout(), { hits: [4, 4], winner: 'left', cards: [] }],
    ['4:4 crossed, priority on the machine’s right', input(side(L, 4), side(R, 4), 'right'), bout(), { hits: [4, 4], winner: 'left', cards: [] }],
    ['4:4 without priority', input(side(R, 4), side(L, 4)), bout(), null],
    ['both V', input(side(R, 5, 'V'), side(L, 3, 'V')), bout(), null],
    ['the loser above the winner', input(side(R, 2, 'V'), side(L, 4)), bout(), null],
    ['above the target', input(side(R, 6), side(L, 4)), bout(), null],
    ['negative and fractional hits are cut', input(side(R, 4.7), side(L, -2)), bout(), { hits: [4, 0], winner: 'right', cards: [] }],
    [
      'a black card (status E) on the right: the left wins, the right is out',
      input(side(R, 3, 'E'), side(L, 1)),
      bout(),
      { hits: [3, 1], winner: 'left', out: 'excluded', cards: [{ fencer: 'rrrrrrrr-1', colour: 'black' }] },
    ],
    ['a withdrawal (A) on the left', input(side(R, 0), side(L, 0, 'A')), bout(), { hits: [0, 0], winner: 'right', out: 'withdrew', cards: [] }],
    ['both out', input(side(R, 0, 'A'), side(L, 0, 'E')), bout(), null],
    [
      'cards, the right fencer first: yellow, reds (at most 9), P-card',
      input(side(R, 5, 'V', { yellow: true, red: 12 }), side(L, 1, 'U', { pCard: 'p-yellow' })),
      bout(),
      {
        hits: [5, 1],
        winner: 'right',
        cards: [
          { fencer: 'rrrrrrrr-1', colour: 'yellow' },
          ...Array(9).fill({ fencer: 'rrrrrrrr-1', colour: 'red' }),
          { fencer: 'llllllll-2', colour: 'p-yellow' },
        ],
      },
    ],
    [
      'a P-black on one side gives the other the bout whatever the score',
      input(side(R, 3, 'U', { pCard: 'p-black' }), side(L, 1)),
      bout(),
      { hits: [3, 1], winner: 'left', cards: [{ fencer: 'rrrrrrrr-1', colour: 'p-black' }] },
    ],
  ])('%s', (_, given, b, expected) => expect(check_apparatus_result(given, b)).toEqual(expected));
});

describe('the check of a relay leg', () => {
  const extras = { priority: null, pCard: null, reserveRight: false, reserveLeft: false };
  it.each([
    ['leg 3 from 10:8 to 15:12: no winner yet', input(side(R, 15), side(L, 12)), bout(leg(3, [10, 8])), { hits: [15, 12], winner: null, ...extras }],
    ['below the previous leg', input(side(R, 9), side(L, 12)), bout(leg(3, [10, 8])), null],
    ['two over the leg target', input(side(R, 17), side(L, 12)), bout(leg(3, [10, 8])), null],
    ['one over without a red card', input(side(R, 16), side(L, 12)), bout(leg(3, [10, 8])), null],
    ['one over with a red card', input(side(R, 16), side(L, 12, 'U', { red: 1 })), bout(leg(3, [10, 8])), { hits: [16, 12], winner: null, ...extras }],
    ['the last leg to the target', input(side(R, 45), side(L, 40)), bout(leg(9, [40, 38])), { hits: [45, 40], winner: 'right', ...extras }],
    ['the last leg at 45:45', input(side(R, 45), side(L, 45)), bout(leg(9, [40, 38])), null],
    [
      'a level last leg on priority',
      input(side(R, 44), side(L, 44), 'right'),
      bout(leg(9, [40, 38])),
      { hits: [44, 44], winner: 'right', ...extras, priority: 'right' },
    ],
    [
      'a level last leg won with V and no priority: the winner held it',
      input(side(R, 44), side(L, 44, 'V')),
      bout(leg(9, [40, 38])),
      { hits: [44, 44], winner: 'left', ...extras, priority: 'left' },
    ],
    ['a level last leg with neither', input(side(R, 44), side(L, 44)), bout(leg(9, [40, 38])), null],
    [
      'a P-black at equal scores: the advantage side',
      input(side(R, 20), side(L, 20, 'U', { pCard: 'p-black' })),
      bout(leg(5, [20, 20])),
      { hits: [20, 20], winner: 'left', ...extras, pCard: 'p-black' },
    ],
    [
      'a P-black: the side ahead',
      input(side(R, 22, 'U', { pCard: 'p-red' }), side(L, 20, 'U', { pCard: 'p-black' })),
      bout(leg(5, [20, 20])),
      { hits: [22, 20], winner: 'right', ...extras, pCard: 'p-black' },
    ],
    [
      'the reserve may stand for its side, and asks to come in',
      input(side('reserve1', 12, 'U', { reserve: true }), side(L, 10)),
      bout(leg(3, [10, 8], { rightReserve: { id: 'reserve1', name: 'Res', nation: '' } })),
      { hits: [12, 10], winner: null, ...extras, reserveRight: true },
    ],
    [
      'an exclusion ends the match',
      input(side(R, 12, 'E'), side(L, 10)),
      bout(leg(3, [10, 8])),
      { hits: [12, 10], winner: 'left', out: 'excluded', ...extras },
    ],
  ])('%s', (_, given, b, expected) => expect(check_apparatus_result(given, b)).toEqual(expected));
});

describe('an end for a bout already done', () => {
  const done = bout({ hits: [5, 3], winner: 'right' });
  it.each([
    ['the same result: acknowledged, nothing written', input(side(R, 5), side(L, 3)), false, { kind: 'ack' }],
    ['another result (the desk corrected it): refused', input(side(R, 5), side(L, 4)), false, { kind: 'nak' }],
    [
      'offered again on purpose: written',
      input(side(R, 5), side(L, 4)),
      true,
      { kind: 'write', writes: [['k', { hits: [5, 4], winner: 'right', out: null }]] },
    ],
  ])('%s', (_, given, reoffered, expected) => expect(end_outcome(done, check_apparatus_result(given, done), reoffered)).toEqual(expected));
});
