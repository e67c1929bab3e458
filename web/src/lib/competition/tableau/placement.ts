// Placement bouts: the losers of the last rounds fence on for their exact
// places, in sub-tables for places 3-4, 5-8, 9-16 and 17-32.
import { placement_bout, THIRD_BOUT } from './keys';
import type { KnockoutRound } from './knockout';
import { placement_name, type RoundName } from './round_names';
import { EMPTY, is_fencer, type Played, type Resolution, type Slot } from './resolution';

export interface SubTable extends RoundName {
  /** "3" for the third-place bout, else "p-<from>-<to>-<size>". */
  id: string;
  from: number;
  to: number;
  size: number;
  bouts: Played[];
}

export interface Placements {
  /** In the order shown: the smallest places first, each sub-table before the ones it feeds. */
  tables: SubTable[];
  /** The third-place bout, when listed. */
  third: Played | null;
  /** Fencers whose places come from these bouts. */
  covered: Set<string>;
}

/**
 * For each round of size 4 up to the depth, its losers in bout order (a bye's
 * empty slot settled, an undecided bout's open) fence for places S/2+1..S:
 * pairs 1-2, 3-4, ..., the winners on for the upper half and the losers for
 * the lower, down to bouts for two places.
 */
export function placement_tables(res: Resolution, rounds: readonly KnockoutRound[], depth: number, places: Map<string, number>): Placements {
  const out: Placements = { tables: [], third: null, covered: new Set() };
  const covered = rounds.filter((r) => r.size >= 4 && r.size <= depth).sort((a, b) => a.size - b.size);
  for (const round of covered) {
    for (const lost of round.losers) if (is_fencer(lost)) out.covered.add(lost);
    // Slots nobody reached above these losers hold no place: the block moves up by them.
    const offset = round.winners.filter((w) => w === EMPTY).length;
    sub_table(res, round.size / 2 + 1, round.size, round.losers, offset, places, out);
  }
  return out;
}

function sub_table(res: Resolution, from: number, to: number, slots: readonly Slot[], offset: number, places: Map<string, number>, out: Placements): void {
  const size = slots.length;
  const third = from === 3 && to === 4;
  const key = (n: number) => (third ? THIRD_BOUT : placement_bout(from, to, size, n));
  const played = res.round(key, slots);
  const listed = played.bouts.some((b) => !b.bye) || (third && slots.some(is_fencer));
  const table: SubTable = { id: third ? '3' : `p-${from}-${to}-${size}`, from, to, size, ...placement_name(from, to, size), bouts: played.bouts };
  if (listed) out.tables.push(table);
  if (third && listed) out.third = played.bouts[0];
  if (size === 2) {
    const bout = played.bouts[0];
    if (is_fencer(bout.won)) places.set(bout.won, from - offset);
    if (is_fencer(bout.lost)) places.set(bout.lost, to - offset);
    return;
  }
  const half = size / 2;
  sub_table(res, from, from + half - 1, played.winners, offset, places, out);
  sub_table(res, from + half, to, played.losers, offset, places, out);
}
