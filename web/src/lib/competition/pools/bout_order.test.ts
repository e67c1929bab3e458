import { describe, expect, it } from 'vitest';

import { bout_order, bout_order_cached, mates_first, type BoutOrderFencer } from './bout_order';
import { round_robin, STANDARD_ORDERS, TEAM_ORDERS, TWO_PISTE_ORDERS, type Bout } from './bout_tables';

const pool = (teams: (string | null)[]): BoutOrderFencer[] => teams.map((team, i) => ({ id: `f${i + 1}`, team }));
const key = ([x, y]: Bout) => (x < y ? `${x}-${y}` : `${y}-${x}`);

function every_pair_once(n: number, bouts: readonly Bout[]): string[] {
  const problems: string[] = [];
  const seen = new Set<string>();
  for (const b of bouts) {
    if (b[0] === b[1] || b[0] < 1 || b[1] > n || b[1] < 1 || b[0] > n) problems.push(`bad bout ${b.join('-')}`);
    if (seen.has(key(b))) problems.push(`twice ${key(b)}`);
    seen.add(key(b));
  }
  if (seen.size !== (n * (n - 1)) / 2) problems.push(`${seen.size} pairs`);
  return problems;
}
const twice_in_a_row = (bouts: readonly Bout[]) => bouts.some((b, i) => i > 0 && (b.includes(bouts[i - 1][0]) || b.includes(bouts[i - 1][1])));

describe('bout orders', () => {
  // The FIE table's first and last bouts for each size, as printed.
  it.each([
    [4, '1-4', '1-2'],
    [5, '1-2', '4-2'],
    [6, '1-2', '3-6'],
    [7, '1-4', '4-7'],
    [8, '2-3', '1-3'],
    [9, '1-9', '9-8'],
    [10, '1-4', '1-10'],
    [11, '1-2', '6-11'],
    [12, '1-2', '11-2'],
  ])('a pool of %i without mates fences the standard table in list order', (n, first, last) => {
    const got = bout_order(pool(Array(n).fill(null)));
    expect(got.rule).toBe('standard');
    expect(got.order).toEqual(pool(Array(n).fill(null)).map((f) => f.id));
    expect(got.bouts).toEqual(STANDARD_ORDERS[n]);
    expect(got.bouts.map((b) => b.join('-'))).toEqual(expect.arrayContaining([first, last]));
    expect([got.bouts[0].join('-'), got.bouts.at(-1)!.join('-')]).toEqual([first, last]);
  });

  it('meet every pair exactly once, and nobody fences twice running where the orders promise it', () => {
    const problems: string[] = [];
    for (const [n, bouts] of Object.entries(STANDARD_ORDERS)) {
      problems.push(...every_pair_once(+n, bouts).map((p) => `standard ${n}: ${p}`));
      if (+n >= 5 && twice_in_a_row(bouts)) problems.push(`standard ${n}: twice in a row`);
    }
    for (let n = 13; n <= 16; n++) {
      problems.push(...every_pair_once(n, round_robin(n)).map((p) => `round robin ${n}: ${p}`));
      if (twice_in_a_row(round_robin(n))) problems.push(`round robin ${n}: twice in a row`);
    }
    for (const [name, bouts] of Object.entries(TEAM_ORDERS)) problems.push(...every_pair_once(name === 'C' ? 7 : 6, bouts).map((p) => `team ${name}: ${p}`));
    for (const [n, [one, two]] of Object.entries(TWO_PISTE_ORDERS)) {
      problems.push(...every_pair_once(+n, [...one, ...two]).map((p) => `two pistes ${n}: ${p}`));
      one.forEach((b, k) => {
        if (two[k] && (two[k].includes(b[0]) || two[k].includes(b[1]))) problems.push(`two pistes ${n}: bout ${k + 1} shares a fencer`);
      });
    }
    expect(problems).toEqual([]);
  });

  // [case, teams in list order, pistes, rule, expected order (ids), first bouts]
  const A = 'A';
  const B = 'B';
  const cases: [string, (string | null)[], 1 | 2, string, string[], string[]][] = [
    ['team order A: three mates in a pool of 6', [null, A, null, A, null, A], 1, 'team', ['f2', 'f4', 'f6', 'f1', 'f3', 'f5'], ['1-2', '4-5', '2-3']],
    ['team order B: four mates in a pool of 6', [A, null, A, A, null, A], 1, 'team', ['f1', 'f3', 'f4', 'f6', 'f2', 'f5'], ['3-1', '4-2', '1-4']],
    ['team order C: three mates in a pool of 7', [null, null, A, A, B, A, B], 1, 'team', ['f3', 'f4', 'f6', 'f5', 'f7', 'f1', 'f2'], ['1-2', '4-5', '6-7']],
    [
      'two pairs in a pool of 8 take the first two bouts',
      [A, null, null, A, B, null, B, null],
      1,
      'standard',
      ['f5', 'f1', 'f4', 'f2', 'f7', 'f3', 'f6', 'f8'],
      ['2-3', '1-5'],
    ],
    ['two pairs on two pistes take both pistes’ first bouts', [A, null, B, A, null, B], 2, 'standard', ['f1', 'f4', 'f3', 'f6', 'f2', 'f5'], ['1-2', '3-4']],
    ['three mates of a two-piste pool of 4 take 1, 2 and 4', [null, A, A, A], 2, 'standard', ['f2', 'f3', 'f1', 'f4'], ['1-2', '3-4']],
  ];
  it.each(cases)('%s', (_, teams, pistes, rule, order, first) => {
    const got = bout_order(pool(teams), pistes);
    expect(got.rule).toBe(rule);
    expect(got.order).toEqual(order);
    expect(got.bouts.slice(0, first.length).map((b) => b.join('-'))).toEqual(first);
    expect(every_pair_once(teams.length, got.bouts)).toEqual([]);
  });

  it.each([
    ['three clubmates in a pool of 5', [A, A, A, null, null]],
    ['three clubmates in a pool of 4', [A, null, A, A]],
    ['two trios in a pool of 9', [A, B, A, B, null, A, B, null, null]],
  ])('%s still get every bout, mates’ bouts before their others', (_, teams) => {
    const got = bout_order(pool(teams));
    expect(got.rule).toBe('fallback');
    expect(every_pair_once(teams.length, got.bouts)).toEqual([]);
    const team = (n: number) => teams[n - 1];
    const mate = (b: Bout) => team(b[0]) !== null && team(b[0]) === team(b[1]);
    const lastMate = Math.max(...got.bouts.map((b, i) => (mate(b) ? i : -1)));
    const firstMixed = got.bouts.findIndex((b) => !mate(b) && (team(b[0]) !== null || team(b[1]) !== null));
    expect(lastMate).toBeLessThan(firstMixed);
  });

  it('gives up searching after its steps and still orders every bout', () => {
    const standard = STANDARD_ORDERS[9];
    const got = mates_first(standard, (x, y) => x % 2 === y % 2, 10);
    expect(every_pair_once(9, got)).toEqual([]);
  });

  it('refuses sizes without an order, and two pistes above 12', () => {
    expect(() => bout_order(pool([null, null]))).toThrow('No bout order for a pool of 2');
    expect(() => bout_order(pool(Array(17).fill(null)))).toThrow('No bout order for a pool of 17');
    expect(() => bout_order(pool(Array(13).fill(null)), 2)).toThrow('No two-piste bout order for a pool of 13');
    expect(bout_order(pool(Array(13).fill(null))).bouts).toHaveLength(78);
  });

  it('gives the same order from memory as fresh, under each pool’s own ids', () => {
    const teams = [A, B, A, null, B, A, null];
    const fresh = bout_order(pool(teams));
    bout_order_cached(pool(teams));
    const renamed = pool(teams).map((f) => ({ ...f, id: `x${f.id}` }));
    const again = bout_order_cached(renamed);
    expect(again.bouts).toEqual(fresh.bouts);
    expect(again.order).toEqual(fresh.order.map((id) => `x${id}`));
  });
});
