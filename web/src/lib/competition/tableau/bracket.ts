// The seeded bracket: which seed stands in which slot, how many byes a field
// gets, and the names of a table's rounds.

/** The smallest power of two holding n slots, at least 2. */
export function bracket_size(n: number): number {
  let size = 2;
  while (size < n) size *= 2;
  return size;
}

/**
 * Seed numbers by slot for a bracket of `size` (a power of two, at least 2).
 * Consecutive slots meet in the first round, and when the better seed always
 * wins every round's pairs again add up to the round's size plus one.
 */
export function bracket_order(size: number): number[] {
  let list = [1, 2];
  while (list.length < size) {
    const e = 2 * list.length + 1;
    list = list.flatMap((s, i) => (i % 2 === 0 ? [s, e - s] : [e - s, s]));
  }
  return list;
}

export interface ByePlan {
  bracket: number;
  /** The seeds who go straight to the second round: 1..byes. */
  byes: number;
  /** Bouts with two fencers in the first round. */
  bouts: number;
}

/** N fencers in a bracket of the next power of two: the top B − N seeds have byes. */
export function bye_plan(n: number): ByePlan {
  const bracket = bracket_size(n);
  return { bracket, byes: bracket - n, bouts: Math.max(0, n - bracket / 2) };
}
