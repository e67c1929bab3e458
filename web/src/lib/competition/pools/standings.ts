// Pool standings: victories per bout, then indicator, then hits scored; rows
// equal on all three share a place and the next place skips (1, 2, 2, 4).

/** A scored bout as the standings count it. */
export interface CountedBout {
  right: string;
  left: string;
  /** [right's hits, left's hits]. */
  score: readonly [number, number];
  winner: 'right' | 'left';
}

export interface StandingRow {
  id: string;
  victories: number;
  bouts: number;
  scored: number;
  received: number;
  indicator: number;
  place: number;
}

// Victories per bout compared without division, a row without bouts counting as one.
function compare_rows(a: StandingRow, b: StandingRow): number {
  const ratio = b.victories * Math.max(a.bouts, 1) - a.victories * Math.max(b.bouts, 1);
  return ratio || b.indicator - a.indicator || b.scored - a.scored;
}

/** One row per id not left out, in ranking order; bouts against a fencer without a row still count for the other. */
export function standings(ids: readonly string[], bouts: readonly CountedBout[], leaveOut: ReadonlySet<string> = new Set()): StandingRow[] {
  const rows = new Map<string, StandingRow>();
  for (const id of ids) {
    if (!leaveOut.has(id) && !rows.has(id)) rows.set(id, { id, victories: 0, bouts: 0, scored: 0, received: 0, indicator: 0, place: 0 });
  }
  for (const b of bouts) {
    if (leaveOut.has(b.right) || leaveOut.has(b.left)) continue;
    const count = (id: string, own: number, other: number, won: boolean) => {
      const row = rows.get(id);
      if (row === undefined) return;
      row.bouts++;
      row.scored += own;
      row.received += other;
      row.indicator = row.scored - row.received;
      if (won) row.victories++;
    };
    count(b.right, b.score[0], b.score[1], b.winner === 'right');
    count(b.left, b.score[1], b.score[0], b.winner === 'left');
  }
  // The sort is stable: rows equal on every key keep their input order.
  const out = [...rows.values()].sort(compare_rows);
  out.forEach((row, i) => (row.place = i > 0 && compare_rows(out[i - 1], row) === 0 ? out[i - 1].place : i + 1));
  return out;
}

interface Placed {
  place: number;
}

/** The rows placed at or above the n-th row's place (every row when there is no n-th row). */
export function through_with_ties<R extends Placed>(ranking: readonly R[], n: number): R[] {
  if (n < 1 || n > ranking.length) return [...ranking];
  const line = ranking[n - 1].place;
  return ranking.filter((row) => row.place <= line);
}

export interface TieAtLine<R> {
  place: number;
  /** Spots of the line left to the tied rows. */
  spots: number;
  above: R[];
  tied: R[];
}

/** The rows sharing a place across the line after the n-th row, or null when the line falls between places. */
export function tie_at_line<R extends Placed>(ranking: readonly R[], n: number): TieAtLine<R> | null {
  if (!(n > 0 && n < ranking.length) || ranking[n - 1].place !== ranking[n].place) return null;
  const place = ranking[n - 1].place;
  const tied = ranking.filter((row) => row.place === place);
  const above = ranking.filter((row) => row.place < place);
  const spots = n - above.length;
  return spots > 0 && spots < tied.length ? { place, spots, above, tied } : null;
}
