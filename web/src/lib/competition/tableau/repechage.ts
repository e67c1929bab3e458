// Repêchage: the losers of the zone's main rounds fence on against each other
// and against later losers of the main table; the survivors join the main
// qualifiers in the final of 8 (or advance with them when the table stops at
// a size).
import { bracket_order } from './bracket';
import { main_bout, repechage_bout } from './keys';
import type { KnockoutRound } from './knockout';
import { repechage_round_name, type RoundName } from './round_names';
import { is_fencer, OPEN, type PlayedRound, type Resolution, type Slot } from './resolution';

export interface RepechageRound extends PlayedRound, RoundName {
  /** "r-" and the round number. */
  id: string;
  round: number;
  /** Slots in the round (twice its bouts). */
  size: number;
  /** Its feeders are not complete: shown with empty bouts, placing nobody. */
  waiting: boolean;
}

/** A repêchage winner moved to another bout so that two fencers do not meet again. */
export interface AutoSwap {
  round: string;
  moved: string;
  swappedWith: string;
}

export interface RepechageZone {
  /** The zone's main rounds, L down to the final size. */
  main: KnockoutRound[];
  rounds: RepechageRound[];
  /** F/2 each; OPEN until known. */
  mainQualifiers: Slot[];
  repechageQualifiers: Slot[];
  /** Every qualifier is known. */
  complete: boolean;
  swaps: AutoSwap[];
}

/**
 * The zone from `slots` (L of them, in bracket order) into a final of size F
 * (8, or the table's end). Repêchage round 1 pairs the losers of the zone's
 * first main round; each later main round's losers meet the previous
 * repêchage winners in a table of their own, and between two such rounds a
 * pairing round halves the repêchage field. Each round's losers take the
 * block of places above the last one given, from L/2 + L/4 + 1 at the
 * bottom.
 */
export function repechage_zone(res: Resolution, slots: readonly Slot[], final: number, places: Map<string, number>): RepechageZone {
  const size = slots.length;
  const zoneRounds = Math.round(Math.log2(size / (final / 2)));
  const main: KnockoutRound[] = [];
  let current: Slot[] = [...slots];
  for (let r = 0; r < zoneRounds; r++) {
    const t = size >> r;
    const played = res.round((n) => main_bout(t, n), current);
    main.push({ size: t, ...played });
    current = played.winners;
  }

  const rounds: RepechageRound[] = [];
  const swaps: AutoSwap[] = [];
  const add = (round: number, slotsIn: readonly Slot[], waiting: boolean, start: number): RepechageRound => {
    const played = res.round((n) => repechage_bout(round, n), slotsIn);
    const r: RepechageRound = { id: `r-${round}`, round, size: slotsIn.length, waiting, ...repechage_round_name(round), ...played };
    rounds.push(r);
    if (!waiting && played.complete) res.place_block(played.losers, start, places);
    return r;
  };

  let start = size / 2 + size / 4 + 1;
  let previous = add(1, main[0].losers, false, start);
  for (let r = 1; r < zoneRounds; r++) {
    const t = size >> r;
    const number = rounds.length + 1;
    const waiting = previous.waiting || !main[r].complete || !previous.complete;
    start -= t / 2;
    let table: Slot[];
    if (waiting) table = new Array<Slot>(t).fill(OPEN);
    else {
      const seeded = [...res.by_seed(main[r].losers), ...res.by_seed(previous.winners)];
      table = bracket_order(t).map((s) => seeded[s - 1]);
      avoid_repeats(res, table, t, repechage_round_name(number).name, swaps);
    }
    previous = add(number, table, waiting, start);
    if (r < zoneRounds - 1) {
      start -= t / 4;
      previous = add(rounds.length + 1, previous.winners, previous.waiting, start);
    }
  }

  const mainQualifiers = current;
  const repechageQualifiers = previous.waiting ? new Array<Slot>(final / 2).fill(OPEN) : previous.winners;
  const complete = [...mainQualifiers, ...repechageQualifiers].every((s) => s !== OPEN);
  return { main, rounds, mainQualifiers, repechageQualifiers, complete, swaps };
}

/**
 * Each pair (in bout order) of two fencers who have met already in this
 * table exchanges its repêchage winner with another pair of two fencers: the
 * pair at the same place in the other half, then the rest of that half from
 * there, then the others nearest first (the lower bout first); the first
 * exchange that makes no repeat for either pair is taken.
 */
function avoid_repeats(res: Resolution, table: Slot[], t: number, round: string, swaps: AutoSwap[]): void {
  const order = bracket_order(t);
  // In each pair one slot holds a main loser (seed number ≤ t/2), the other a repêchage winner.
  const repSlot = (i: number) => (order[2 * i] > t / 2 ? 2 * i : 2 * i + 1);
  const mainSlot = (i: number) => (repSlot(i) === 2 * i ? 2 * i + 1 : 2 * i);
  const pairs = t / 2;
  const half = pairs / 2;
  const full = (i: number) => is_fencer(table[2 * i]) && is_fencer(table[2 * i + 1]);
  const repeats = (main: number, rep: number) => res.met(table[mainSlot(main)]!, table[repSlot(rep)]!);
  for (let i = 0; i < pairs; i++) {
    if (!full(i) || !repeats(i, i)) continue;
    const same = i < half ? i + half : i - half;
    const end = i < half ? pairs : half;
    const listed = new Set<number>();
    const candidates: number[] = [];
    for (let j = same; j < end; j++) (candidates.push(j), listed.add(j));
    const rest = Array.from({ length: pairs }, (_, k) => k)
      .filter((k) => k !== i && !listed.has(k))
      .sort((a, b) => Math.abs(a - i) - Math.abs(b - i) || a - b);
    for (const j of [...candidates, ...rest]) {
      if (!full(j) || repeats(i, j) || repeats(j, i)) continue;
      const a = repSlot(i);
      const b = repSlot(j);
      swaps.push({ round, moved: table[a]!, swappedWith: table[b]! });
      [table[a], table[b]] = [table[b], table[a]];
      break;
    }
  }
}
