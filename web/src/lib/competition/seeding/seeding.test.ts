import { describe, expect, it } from 'vitest';

import { compare_ratings, normalize_rating, rating_suggestions } from './ratings';
import {
  birth_number,
  compare_age,
  compare_for_seeding,
  compare_ranks,
  has_seeding_key,
  protected_band,
  seed_numbers,
  seeded_order,
  type Seedable,
  type Seeding,
} from './seeding';
import { SEEDING_ORDERS } from '../event/kinds';

const s = (id: string, more: Partial<Seedable> = {}): Seedable => ({ id, rank: null, ...more });
const rankFirst: Seeding = { order: 'rank-first', protect: 0 };
// A small deterministic random source.
function random(seed: number): () => number {
  let x = seed >>> 0;
  return () => {
    x = (x * 1664525 + 1013904223) >>> 0;
    return x / 2 ** 32;
  };
}

describe('ratings', () => {
  it.each([
    ['b 25', 'B25'],
    ['B2025', 'B25'],
    ['B25', 'B25'],
    ['e', 'E'],
    ['unrated', 'U'],
    [' nr ', 'U'],
    ['F25', ''],
    ['A123', ''],
  ])('%s normalises to %j', (typed, code) => expect(normalize_rating(typed)).toBe(code));

  it('orders A25, A24, A, B25, then the unrated alike', () => {
    const order = ['U', 'B25', 'A', 'A24', 'A25', ''].sort(compare_ratings);
    expect(order.slice(0, 4)).toEqual(['A25', 'A24', 'A', 'B25']);
    expect(compare_ratings('U', '')).toBe(0);
    expect(compare_ratings('A99', 'A01')).toBeGreaterThan(0);
    expect(rating_suggestions(2026).slice(0, 5)).toEqual(['A26', 'A25', 'A24', 'A23', 'B26']);
  });
});

describe('comparisons', () => {
  it.each([
    ['2001-05-06', 20010506],
    ['2001/5/6', 20010506],
    ['06.05.2001', 20010506],
    ['6-5-2001', 20010506],
    ['born 1999', 19990000],
    ['13/13/2001', 20010000],
    ['', null],
    ['05/06/01', null],
  ])('reads the birth date %j', (text, n) => expect(birth_number(text)).toBe(n));

  it('seeds the older first and the unknown last', () => {
    const list = [s('a', { dob: '' }), s('b', { dob: '12.03.2003' }), s('c', { dob: '2001' }), s('d', { dob: '2003-03-11' })].sort(compare_age);
    expect(list.map((f) => f.id)).toEqual(['c', 'd', 'b', 'a']);
  });

  it('compares ranks field by field, a missing rank lowest', () => {
    expect(compare_ranks(s('a', { rank: 3 }), s('b', { rank: 10 }))).toBeLessThan(0);
    expect(compare_ranks(s('a', { rank: 0, second: 1 }), s('b', { rank: 5 }))).toBeGreaterThan(0);
    expect(compare_ranks(s('a', { rank: 5, third: 2 }), s('b', { rank: 5, second: 9 }))).toBeGreaterThan(0);
  });

  it('puts ranking or rating first as the seeding order says', () => {
    const three = s('c', { rank: 3 });
    const ten = s('t', { rank: 10 });
    const rated = s('r', { rating: 'A25' });
    const sorted = (order: Seeding['order']) => [rated, ten, three].sort((a, b) => compare_for_seeding(a, b, { order })).map((f) => f.id);
    expect(sorted('rank-first')).toEqual(['c', 't', 'r']);
    expect(sorted('rating-first')).toEqual(['r', 'c', 't']);
    expect(has_seeding_key(s('x', { dob: '2001' }), { order: 'rank-age', protect: 0 })).toBe(true);
    expect(has_seeding_key(s('x', { dob: '2001' }), rankFirst)).toBe(false);
    expect(has_seeding_key(s('x', { rank: 4 }), { order: 'rating-only', protect: 0 })).toBe(false);
    expect(has_seeding_key(s('x', { rank: 4 }), { order: 'rating-only', protect: 8 })).toBe(true);
  });
});

describe('the seeded order', () => {
  it('protects ten when three share the eighth rank', () => {
    const fencers = [
      ...Array.from({ length: 7 }, (_, i) => s(`r${i + 1}`, { rank: i + 1 })),
      s('x', { rank: 8 }),
      s('y', { rank: 8 }),
      s('z', { rank: 8 }),
      s('n', { rank: 9 }),
      s('u'),
    ];
    expect(protected_band(fencers, 8)?.band).toHaveLength(10);
    expect(protected_band(fencers, 0)).toBeNull();
    expect(protected_band([s('u')], 8)).toBeNull();
  });

  it('numbers seeds 1, 2, 2, 4 and gives none to fencers without a key', () => {
    const fencers = [s('a', { rank: 1 }), s('b', { rank: 2 }), s('c', { rank: 2 }), s('d', { rank: 3 }), s('e')];
    expect(Object.fromEntries(seed_numbers(fencers, [], rankFirst))).toEqual({ a: 1, b: 2, c: 2, d: 4 });
    expect(Object.fromEntries(seed_numbers(fencers, ['e', 'zz', 'e'], rankFirst))).toEqual({ e: 1, a: 2, b: 3, c: 3, d: 5 });
  });

  it('is a permutation ordered within each group, along which seeds never fall', () => {
    const r = random(7);
    const pick = <T>(xs: readonly T[]) => xs[Math.floor(r() * xs.length)];
    for (let run = 0; run < 200; run++) {
      const fencers = Array.from({ length: 1 + Math.floor(r() * 30) }, (_, i) =>
        s(`f${i}`, {
          rank: pick([null, 0, 1, 2, 3, 5, 8, 13]),
          second: pick([undefined, 1, 2, 4]),
          rating: pick([undefined, '', 'U', 'A25', 'b24', 'C', 'E20']),
          dob: pick([undefined, '2001', '03.04.2005', '2004-01-02', 'soon']),
        }),
      );
      const seeding: Seeding = { order: pick(SEEDING_ORDERS), protect: pick([0, 4, 8]) };
      const source = fencers.filter(() => r() < 0.1).map((f) => f.id);
      const order = seeded_order(fencers, r, source, seeding);
      expect([...order].sort()).toEqual(fencers.map((f) => f.id).sort());
      const byId = new Map(fencers.map((f) => [f.id, f]));
      const band = new Set(
        (
          protected_band(
            fencers.filter((f) => !source.includes(f.id)),
            seeding.protect,
          )?.band ?? []
        ).map((f) => f.id),
      );
      const rest = order.filter((id) => !source.includes(id) && !band.has(id)).map((id) => byId.get(id)!);
      for (let i = 1; i < rest.length; i++) expect(compare_for_seeding(rest[i - 1], rest[i], seeding)).toBeLessThanOrEqual(0);
      const seeds = seed_numbers(fencers, source, seeding);
      const numbered = order.filter((id) => seeds.has(id)).map((id) => seeds.get(id)!);
      for (let i = 1; i < numbered.length; i++) expect(numbered[i]).toBeGreaterThanOrEqual(numbered[i - 1]);
    }
  });

  it('breaks a tie by lot, each tied fencer leading about half the time', () => {
    const r = random(2026);
    const fencers = [s('a', { rank: 2 }), s('b', { rank: 2 }), s('c', { rank: 1 })];
    let aFirst = 0;
    for (let i = 0; i < 2000; i++) {
      const order = seeded_order(fencers, r, [], rankFirst);
      expect(order[0]).toBe('c');
      if (order[1] === 'a') aFirst++;
    }
    expect(aFirst).toBeGreaterThan(900);
    expect(aFirst).toBeLessThan(1100);
  });
});
