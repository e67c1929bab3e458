// Straight knockout rounds (the main table, the final of 8 after repêchage)
// and the places their losers take.
import { EMPTY, is_fencer, type PlayedRound, type Resolution, type Slot } from './resolution';

export interface KnockoutRound extends PlayedRound {
  size: number;
}

export interface Knockout {
  rounds: KnockoutRound[];
  /** The last round's winners (the slots given, when there are no rounds). */
  winners: Slot[];
}

export interface KnockoutRules {
  /** Rounds are played while larger than this: 1 plays down to the final. */
  end: number;
  key: (size: number, n: number) => string;
  /** Losers of rounds of 4 up to this size are placed by placement bouts instead. */
  placement: number | null;
}

/**
 * Plays rounds from the slots' size down to the end. A round's losers are
 * placed from (fencers who went on) + 1 once every bout of the round is in;
 * towards a final, semi-final losers share the place under the finalists as
 * soon as their bout is, and the final places its two.
 */
export function play_knockout(res: Resolution, slots: readonly Slot[], rules: KnockoutRules, places: Map<string, number>): Knockout {
  const rounds: KnockoutRound[] = [];
  let current: Slot[] = [...slots];
  for (let size = current.length; size > rules.end && size >= 2; size /= 2) {
    const played = res.round((n) => rules.key(size, n), current);
    rounds.push({ size, ...played });
    const covered = rules.placement !== null && size >= 4 && size <= rules.placement;
    if (!covered) {
      if (rules.end > 1 || size > 4) {
        if (played.complete) res.place_block(played.losers, played.wentOn + 1, places);
      } else {
        // Fencers still possible above these losers: the winners not known to be empty.
        const above = played.winners.filter((w) => w !== EMPTY).length;
        for (const lost of played.losers) if (is_fencer(lost)) places.set(lost, above + 1);
      }
    }
    if (size === 2 && rules.end === 1 && is_fencer(played.winners[0])) places.set(played.winners[0], 1);
    current = played.winners;
  }
  return { rounds, winners: current };
}
