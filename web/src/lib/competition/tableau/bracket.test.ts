import { describe, expect, it } from 'vitest';

import { bracket_order, bracket_size, bye_plan } from './bracket';

const pairs = (size: number) => {
  const order = bracket_order(size);
  return Array.from({ length: size / 2 }, (_, i) => `${order[2 * i]}-${order[2 * i + 1]}`).join(', ');
};

describe('bracket order', () => {
  it.each([
    [2, '1-2'],
    [4, '1-4, 3-2'],
    [8, '1-8, 5-4, 3-6, 7-2'],
    [16, '1-16, 9-8, 5-12, 13-4, 3-14, 11-6, 7-10, 15-2'],
    [32, '1-32, 17-16, 9-24, 25-8, 5-28, 21-12, 13-20, 29-4, 3-30, 19-14, 11-22, 27-6, 7-26, 23-10, 15-18, 31-2'],
    [
      64,
      '1-64, 33-32, 17-48, 49-16, 9-56, 41-24, 25-40, 57-8, 5-60, 37-28, 21-44, 53-12, 13-52, 45-20, 29-36, 61-4, ' +
        '3-62, 35-30, 19-46, 51-14, 11-54, 43-22, 27-38, 59-6, 7-58, 39-26, 23-42, 55-10, 15-50, 47-18, 31-34, 63-2',
    ],
  ])('pairs a table of %i as %s', (size, expected) => expect(pairs(size)).toBe(expected));

  it('pairs seeds adding up to the round size plus one in every round, when the better seed always wins', () => {
    for (let size = 2; size <= 256; size *= 2) {
      let slots = bracket_order(size);
      expect([...slots].sort((a, b) => a - b)).toEqual(Array.from({ length: size }, (_, i) => i + 1));
      for (let round = size; round >= 2; round /= 2) {
        for (let i = 0; i < slots.length; i += 2) expect(slots[i] + slots[i + 1], `${size}: round of ${round}`).toBe(round + 1);
        slots = slots.filter((_, i) => i % 2 === 0).map((s, i) => Math.min(s, slots[2 * i + 1]));
      }
    }
  });
});

describe('byes', () => {
  it.each([
    [3, 4, 1, 1],
    [13, 16, 3, 5],
    [40, 64, 24, 8],
    [64, 64, 0, 32],
    [200, 256, 56, 72],
    [1, 2, 1, 0],
  ])('%i fencers make a table of %i with %i byes and %i first-round bouts', (n, bracket, byes, bouts) => {
    expect(bye_plan(n)).toEqual({ bracket, byes, bouts });
    expect(bracket_size(n)).toBe(bracket);
    // The byes go to seeds 1..B−N: their opponents' seed numbers are beyond the field.
    const order = bracket_order(bracket);
    const byed = order.filter((s, i) => s <= n && order[i ^ 1] > n).sort((a, b) => a - b);
    expect(byed).toEqual(Array.from({ length: Math.min(byes, n) }, (_, i) => i + 1));
  });
});
