import { describe, expect, it } from 'vitest';

import { standings, through_with_ties, tie_at_line, type CountedBout } from './standings';

const bout = (right: string, left: string, r: number, l: number, winner: 'right' | 'left' = r > l ? 'right' : 'left'): CountedBout => ({
  right,
  left,
  score: [r, l],
  winner,
});
const rows = (ids: string[], bouts: CountedBout[], out: string[] = []) =>
  standings(ids, bouts, new Set(out)).map((r) => `${r.id} ${r.place} ${r.victories}/${r.bouts} ${r.indicator >= 0 ? '+' : ''}${r.indicator} ${r.scored}`);

describe('standings', () => {
  it.each([
    [
      'a full three-way tie shares one place, in input order, and the next place skips',
      ['c', 'a', 'b', 'd'],
      [bout('a', 'b', 5, 4), bout('b', 'c', 5, 4), bout('c', 'a', 5, 4), bout('a', 'd', 5, 0), bout('b', 'd', 5, 0), bout('c', 'd', 5, 0)],
      [],
      ['c 1 2/3 +5 14', 'a 1 2/3 +5 14', 'b 1 2/3 +5 14', 'd 4 0/3 -15 0'],
    ],
    [
      'victories per bout come before the number of victories',
      ['many', 'few'],
      [bout('many', 'x', 5, 0), bout('many', 'y', 5, 0), bout('many', 'z', 5, 0), bout('many', 'w', 0, 5), bout('few', 'x', 5, 4), bout('few', 'y', 5, 4)],
      [],
      ['few 1 2/2 +2 10', 'many 2 3/4 +10 15'],
    ],
    [
      'the indicator comes before hits scored',
      ['scorer', 'tight'],
      [bout('scorer', 'x', 5, 4), bout('scorer', 'y', 4, 5), bout('tight', 'x', 3, 0), bout('tight', 'y', 0, 1)],
      [],
      ['tight 1 1/2 +2 3', 'scorer 2 1/2 +0 9'],
    ],
    [
      'a row with no bouts counts as one bout, and the left-out have no row',
      ['none', 'lost', 'gone'],
      [bout('lost', 'x', 0, 5), bout('gone', 'none', 5, 0)],
      ['gone'],
      ['none 1 0/0 +0 0', 'lost 2 0/1 -5 0'],
    ],
  ])('%s', (_, ids, bouts, out, expected) => {
    expect(rows(ids, bouts, out)).toEqual(expected);
  });
});

describe('the line of a ranking', () => {
  const placed = (...places: number[]) => places.map((place, i) => ({ id: `r${i + 1}`, place }));
  const ranking = placed(1, 2, 3, 3, 3, 6);

  it.each([
    [2, ['r1', 'r2']],
    [3, ['r1', 'r2', 'r3', 'r4', 'r5']],
    [6, ['r1', 'r2', 'r3', 'r4', 'r5', 'r6']],
    [9, ['r1', 'r2', 'r3', 'r4', 'r5', 'r6']],
    [0, ['r1', 'r2', 'r3', 'r4', 'r5', 'r6']],
  ])('through with ties at %i: %j', (n, ids) => {
    expect(through_with_ties(ranking, n).map((r) => r.id)).toEqual(ids);
  });

  it.each([
    [3, { place: 3, spots: 1, above: ['r1', 'r2'], tied: ['r3', 'r4', 'r5'] }],
    [4, { place: 3, spots: 2, above: ['r1', 'r2'], tied: ['r3', 'r4', 'r5'] }],
    [2, null],
    [5, null],
    [0, null],
    [6, null],
  ])('the tie at %i', (n, expected) => {
    const tie = tie_at_line(ranking, n);
    expect(tie && { ...tie, above: tie.above.map((r) => r.id), tied: tie.tied.map((r) => r.id) }).toEqual(expected);
  });
});
