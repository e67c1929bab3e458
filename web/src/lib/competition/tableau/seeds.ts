// Who stands where in a made table: the stored seeds with fencers no longer
// entered left as empty slots, the swap list applied in order, and the tie
// ranks the places of losers are ordered by.
import type { StageHandover } from '../event/stages';
import type { SwapValue } from './kinds';

export interface AppliedSwap {
  /** Position in the stored swap list. */
  index: number;
  pair: [string, string];
  reason?: string;
}

/**
 * A fencer no longer entered keeps an empty slot (dropping them would move
 * every later seed and unpair every result after them). A swap counts when
 * both ids are different, non-empty and seeded; the two exchange positions.
 */
export function seeds_after_swaps(
  stored: readonly string[],
  entered: (id: string) => boolean,
  swaps: readonly SwapValue[],
): { seeds: string[]; applied: AppliedSwap[] } {
  // A fencer seeded twice keeps the first slot only.
  const seen = new Set<string>();
  const seeds = stored.map((id) => (id !== '' && !seen.has(id) && entered(id) && seen.add(id) ? id : ''));
  const at = new Map<string, number>();
  seeds.forEach((id, i) => id !== '' && !at.has(id) && at.set(id, i));
  const applied: AppliedSwap[] = [];
  swaps.forEach((swap, index) => {
    const [a, b] = swap.pair;
    const i = at.get(a);
    const j = at.get(b);
    if (a === b || a === '' || b === '' || i === undefined || j === undefined) return;
    [seeds[i], seeds[j]] = [b, a];
    at.set(a, j).set(b, i);
    applied.push(swap.reason !== undefined ? { index, pair: [a, b], reason: swap.reason } : { index, pair: [a, b] });
  });
  return { seeds, applied };
}

/** Tie ranks apart by this much keep everybody else below the fencers bypassed from an earlier DE. */
const BELOW_BYPASSED = 100000;

/**
 * Tie ranks exist only when there is a stage before: exempt fencers joining
 * here rank 1, 2, ... in exempt order; fencers bypassed from an earlier DE
 * rank by their place under them; everyone else by their place in the
 * incoming ranking, under all of those.
 */
export function tie_ranks(
  before: StageHandover | null,
  joining: readonly string[],
  bypassedPlaces: ReadonlyMap<string, number>,
): (id: string) => number | undefined {
  if (before === null) return () => undefined;
  const ranks = new Map<string, number>();
  const exempt = joining.length;
  for (const r of before.ranking) ranks.set(r.id, exempt + 1 + BELOW_BYPASSED + r.place);
  before.bypassed.forEach((id, i) => ranks.set(id, exempt + 1 + (bypassedPlaces.get(id) ?? i + 1)));
  joining.forEach((id, i) => ranks.set(id, i + 1));
  return (id) => ranks.get(id);
}
