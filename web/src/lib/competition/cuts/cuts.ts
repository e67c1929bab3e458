// How many go through the cut after a round of pools, where the line falls,
// and who qualifies when places are shared at the line.
import type { CutRound, RoundSpec } from '../event/rounds';
import { through_with_ties } from '../pools/standings';

/**
 * How many of n ranked fencers the cut keeps: all without a cut or a keep
 * (0 too, as the format editor reads an empty or zero field), else the keep
 * or its percentage of n, rounded up.
 */
export function cut_count(cut: CutRound | null | undefined, n: number): number {
  if (!cut || cut.keep === null || cut.keep <= 0) return n;
  // Whole numbers throughout: 7 % of 100 is 7, not 7.000000000000001 rounded up.
  const kept = cut.percent === true ? Math.floor((n * cut.keep + 99) / 100) : cut.keep;
  return Math.min(n, kept);
}

/** The cut directly after the n-th pools round (from 1), or null. */
export function cut_after(rounds: readonly RoundSpec[], poolsOrdinal: number): CutRound | null {
  let seen = 0;
  for (let i = 0; i < rounds.length; i++) {
    if (rounds[i].kind !== 'pools' || ++seen !== poolsOrdinal) continue;
    const next = rounds[i + 1];
    return next?.kind === 'cut' ? next : null;
  }
  return null;
}

export const cut_after_pools = (rounds: readonly RoundSpec[], poolsOrdinal: number, n: number): number => cut_count(cut_after(rounds, poolsOrdinal), n);

interface Placed {
  id: string;
  place: number;
}

/** The index of the cut line in the ranking (rows above it go through), or null when everybody goes through. */
export function cut_line(rounds: readonly RoundSpec[], poolsOrdinal: number, ranking: readonly Placed[]): number | null {
  const k = cut_after_pools(rounds, poolsOrdinal, ranking.length);
  if (k >= ranking.length) return null;
  const through = through_with_ties(ranking, k).length;
  return through >= ranking.length ? null : through;
}

/** Who goes through: by place, and within a place by a lot drawn once per fencer and call. */
export function qualifiers_by_lot(ranking: readonly Placed[], n: number, lot: () => number): string[] {
  const rows = through_with_ties(ranking, n);
  const lots = new Map(rows.map((r) => [r.id, lot()]));
  return rows
    .map((r, i) => ({ r, i }))
    .sort((a, b) => a.r.place - b.r.place || lots.get(a.r.id)! - lots.get(b.r.id)! || a.i - b.i)
    .map(({ r }) => r.id);
}
