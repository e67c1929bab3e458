import { describe, expect, it } from 'vitest';

import { competition_year, rating_classification, type RatedRow } from './usa_ratings';

/** n competitors placed 1..n; `ratings` rate the first ones in place order. */
const field = (n: number, ratings: string[]): RatedRow[] => Array.from({ length: n }, (_, i) => ({ id: `x${i + 1}`, place: i + 1, rating: ratings[i] ?? 'U' }));
const times = (n: number, rating: string) => Array.from({ length: n }, () => rating);

describe('USA Fencing classification', () => {
  it.each([
    ['14 competitors make no group but E1', field(14, times(14, 'A25')), 'Senior', 'E1', 'E1'],
    ['5 competitors make none', field(5, times(5, 'A25')), 'Senior', 'NR', 'NR'],
    ['15 with four rated E, two of them in the top 8, make D1', field(15, ['E24', 'U', 'U', 'U', 'U', 'U', 'U', 'E23', 'E22', 'E21']), 'Senior', 'D1', 'D1'],
    ['the field of D1 with only one rated fencer in the top 8 makes E1', field(15, ['E24', ...times(7, 'U'), 'E22', 'E21', 'E20']), 'Open', 'D1', 'E1'],
    ['a youth event never classifies as D1 or E1', field(15, ['E24', 'U', 'U', 'U', 'U', 'U', 'U', 'E23', 'E22', 'E21']), 'Y12', 'NR', 'NR'],
    ['nor does an Under 15 or a cadet one', field(15, times(15, 'E25')), 'cadet women', 'NR', 'NR'],
    ['a “youthful” category is no youth class', field(15, times(15, 'E25')), 'Y120 open', 'D1', 'D1'],
    ['62 competitors rated A stop at A2', field(62, times(62, 'A25')), 'Open', 'A2', 'A2'],
    ['63 competitors rated A make A4', field(63, times(63, 'A25')), 'Open', 'A4', 'A4'],
  ])('%s', (_, rows, category, potential, actual) => {
    const got = rating_classification(rows, 2026, category);
    expect([got.potential, got.actual]).toEqual([potential, actual]);
  });

  it('counts missing competitors as unrated', () => {
    expect(rating_classification(field(10, times(10, 'A25')), 2026, 'Open', 15).actual).toBe('A1');
  });

  it('records an earned rating only where it is better than the fencer’s own', () => {
    const rows = field(15, ['E24', 'D26', 'U', 'U', 'U', 'U', 'U', 'E23', 'E22', 'E21']);
    rows[0].rating = 'E24';
    rows[3].rating = 'E26';
    const got = rating_classification(rows, 2026, 'Div 2');
    expect(got.actual).toBe('D1');
    // D1 gives D to the winner and E to places 2-4: x2 already holds D26, x4 already E26.
    expect(got.earned).toEqual({ x1: 'D26', x3: 'E26' });
  });

  it('takes the year from the start date, else from the clock', () => {
    expect(competition_year('2027-01-05')).toBe(2027);
    expect(competition_year('', new Date('2026-12-27T00:00:00Z'))).toBe(2026);
  });
});
