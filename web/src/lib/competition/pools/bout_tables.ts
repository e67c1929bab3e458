// The bout orders of pools: the standard tables (first number = right-hand
// fencer), the round robin for larger pools, the team orders for pools with
// many clubmates, and the two-piste tables.

export type Bout = readonly [number, number];

const parse = (text: string): Bout[] =>
  text
    .trim()
    .split(/\s+/)
    .map((b) => {
      const [x, y] = b.split('-').map(Number);
      return [x, y] as const;
    });

export const STANDARD_ORDERS: Readonly<Record<number, readonly Bout[]>> = {
  3: parse('2-3 1-3 1-2'),
  4: parse('1-4 2-3 1-3 2-4 3-4 1-2'),
  5: parse('1-2 3-4 5-1 2-3 5-4 1-3 2-5 4-1 3-5 4-2'),
  6: parse('1-2 4-3 6-5 3-1 2-6 5-4 1-6 3-5 4-2 5-1 6-4 2-3 1-4 5-2 3-6'),
  7: parse('1-4 2-5 3-6 7-1 5-4 2-3 6-7 5-1 4-3 6-2 5-7 3-1 4-6 7-2 3-5 1-6 2-4 7-3 6-5 1-2 4-7'),
  8: parse('2-3 1-5 7-4 6-8 1-2 3-4 5-6 8-7 4-1 5-2 8-3 6-7 4-2 8-1 7-5 3-6 2-8 5-4 6-1 3-7 4-8 2-6 3-5 1-7 4-6 8-5 7-2 1-3'),
  9: parse('1-9 2-8 3-7 4-6 1-5 2-9 8-3 7-4 6-5 1-2 9-3 8-4 7-5 6-1 3-2 9-4 5-8 7-6 3-1 2-4 5-9 8-6 7-1 4-3 5-2 6-9 8-7 4-1 5-3 6-2 9-7 1-8 4-5 3-6 2-7 9-8'),
  10: parse(
    '1-4 6-9 2-5 7-10 3-1 8-6 4-5 9-10 2-3 7-8 5-1 10-6 4-2 9-7 5-3 10-8 1-2 6-7 3-4 8-9 5-10 1-6 2-7 3-8 4-9 6-5 10-2 8-1 7-4 9-3 2-6 5-8 4-10 1-9 3-7 8-2 6-4 9-5 10-3 7-1 4-8 2-9 3-6 5-7 1-10',
  ),
  11: parse(
    '1-2 7-8 4-5 10-11 2-3 8-9 5-6 3-1 9-7 6-4 2-5 8-11 1-4 7-10 5-3 11-9 1-6 4-2 10-8 3-6 5-1 11-7 3-4 9-10 6-2 1-7 3-9 10-4 8-2 5-11 1-8 9-2 3-10 4-11 6-7 9-1 2-10 11-3 7-5 6-8 10-1 11-2 4-7 8-5 6-9 11-1 7-3 4-8 9-5 6-10 2-7 8-3 4-9 10-5 6-11',
  ),
  12: parse(
    '1-2 3-4 5-6 7-8 9-10 11-12 3-1 2-4 7-5 6-8 11-9 10-12 4-1 2-3 8-5 6-7 12-9 10-11 1-5 4-8 6-2 7-3 9-1 12-5 4-10 8-11 2-7 3-6 5-9 1-12 8-10 11-4 5-2 9-7 12-3 1-6 10-2 5-11 8-9 4-7 3-10 12-6 11-1 2-8 9-4 7-10 5-3 6-11 2-12 1-8 4-5 9-3 7-11 10-6 8-12 9-2 7-1 6-4 3-11 10-5 12-7 6-9 8-3 1-10 4-12 11-2',
  ),
};

/** Pools of 6 with three mates at 1-3 (A), of 6 with four at 1-4 (B), of 7 with three at 1-3 (C). */
export const TEAM_ORDERS = {
  A: parse('1-2 4-5 2-3 5-6 3-1 6-4 2-5 1-4 5-3 1-6 4-2 3-6 5-1 3-4 6-2'),
  B: parse('3-1 4-2 1-4 2-3 5-6 1-2 3-4 1-6 2-5 3-6 4-5 6-2 5-1 6-4 5-3'),
  C: parse('1-2 4-5 6-7 3-1 4-7 2-3 5-1 6-2 3-4 7-5 1-6 4-2 7-3 5-6 1-4 2-7 5-3 6-4 7-1 2-5 3-6'),
} as const;

/** Piste 1's and piste 2's bouts for pools fenced on two pistes. */
export const TWO_PISTE_ORDERS: Readonly<Record<number, readonly [readonly Bout[], readonly Bout[]]>> = {
  4: [parse('1-2 4-2 4-1'), parse('3-4 3-1 3-2')],
  5: [parse('1-2 3-2 3-4 2-4 2-5'), parse('4-5 4-1 5-1 5-3 1-3')],
  6: [parse('1-2 5-2 5-1 3-1 3-5 4-5 4-1 2-3'), parse('3-4 3-6 4-6 4-2 6-2 6-1 6-5')],
  7: [parse('1-2 3-2 3-7 2-7 2-4 3-4 3-1 4-1 4-7 1-7'), parse('4-5 4-6 1-6 1-5 6-5 6-7 5-7 5-2 6-2 6-3 5-3')],
  8: [parse('1-2 3-2 3-4 1-4 1-3 6-3 6-1 5-1 5-2 6-2 6-4 5-4 5-3 2-4'), parse('5-6 7-6 7-8 5-8 5-7 2-7 2-8 4-8 4-7 3-7 3-8 1-8 1-7 6-8')],
  9: [
    parse('5-1 6-1 6-2 7-2 7-1 2-1 2-5 7-5 7-9 2-9 2-4 7-4 7-8 2-8 2-3 6-3 6-7 3-7'),
    parse('3-9 4-9 4-8 3-8 3-4 6-4 6-8 1-8 1-3 5-3 5-6 9-6 9-1 4-1 4-5 8-5 8-9 5-9'),
  ],
  10: [
    parse('1-2 1-5 6-5 6-7 8-7 8-9 10-9 10-3 1-3 1-8 5-8 5-2 6-2 6-3 7-3 7-4 10-4 10-5 7-5 7-9 3-9 6-10 5-9'),
    parse('3-4 3-8 4-8 4-5 3-5 3-2 8-2 8-6 4-6 4-2 7-2 7-10 8-10 1-4 9-4 9-6 1-6 1-9 2-9 2-10 1-10 1-7'),
  ],
  11: [
    parse('1-2 1-5 2-5 2-6 7-6 7-2 3-2 3-6 8-6 8-3 5-3 5-7 9-7 9-8 10-8 10-11 7-11 7-4 2-4 2-8 1-8 1-9 11-9 11-5 8-5 8-11 6-11 6-4'),
    parse('3-4 3-7 10-7 10-5 4-5 4-8 7-8 7-1 11-1 11-2 9-2 9-3 1-3 1-4 9-4 9-6 5-6 5-9 10-9 10-4 11-4 11-3 10-3 10-1 6-1 6-10 2-10'),
  ],
  12: [
    parse('1-2 1-5 6-5 6-7 3-7 3-8 6-8 6-9 3-9 3-1 8-1 8-5 3-5 3-10 4-10 4-5 9-5 9-1 6-1 6-4 11-4 11-3 12-3 12-4 2-4 2-12 7-12 7-5 2-11 2-8 7-8 7-10 8-10'),
    parse(
      '3-4 8-4 8-9 10-9 10-11 1-11 1-12 5-12 5-10 6-10 6-2 7-2 7-11 6-11 6-12 8-12 8-11 5-11 5-2 3-2 3-6 1-7 9-7 9-11 12-11 9-4 9-2 10-2 10-12 9-12 1-10 1-4 7-4',
    ),
  ],
};

/**
 * Everybody meets everybody for 13 to 16 fencers: the circle method, each
 * round turned to start on a bout that shares no fencer with the bout before.
 */
export function round_robin(n: number): Bout[] {
  const t = n % 2 === 0 ? n : n + 1;
  let ring = Array.from({ length: t - 1 }, (_, i) => i + 1);
  const out: Bout[] = [];
  for (let i = 0; i < t - 1; i++) {
    const round: Bout[] = [];
    if (n % 2 === 0) round.push(i % 2 === 0 ? [ring[0], n] : [n, ring[0]]);
    for (let k = 1; k <= t / 2 - 1; k++) {
      const x = ring[k];
      const y = ring[t - 1 - k];
      round.push((i + k) % 2 === 0 ? [x, y] : [y, x]);
    }
    const last = out.at(-1);
    if (last !== undefined) {
      const start = round.findIndex(([x, y]) => x !== last[0] && x !== last[1] && y !== last[0] && y !== last[1]);
      if (start > 0) round.push(...round.splice(0, start));
    }
    out.push(...round);
    ring = [ring[t - 2], ...ring.slice(0, t - 2)];
  }
  return out;
}

/** The standard order of a pool of n, or null when there is none. */
export function standard_order(n: number): readonly Bout[] | null {
  if (STANDARD_ORDERS[n]) return STANDARD_ORDERS[n];
  return n >= 13 && n <= 16 ? round_robin(n) : null;
}
