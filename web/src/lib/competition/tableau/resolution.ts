// Playing a table's bouts from the stored records. A slot holds a fencer's
// id, EMPTY once it is settled that nobody comes (a bye, an absent seed), or
// OPEN while the bout that feeds it is undecided. Bouts are played in
// dependency order (a round after the rounds that feed it), so one pass gives
// what repeating the computation until nothing changes would give.
import type { DeBoutValue } from './kinds';

export const EMPTY = '';
export const OPEN = null;
export type Slot = string | null;

export const is_fencer = (s: Slot): s is string => s !== OPEN && s !== EMPTY;

export interface Played {
  key: string;
  /** From 1 within its round. */
  number: number;
  top: Slot;
  bottom: Slot;
  /** Both slots settled and one or both empty: the lone fencer goes on. */
  bye: boolean;
  /** The stored record, when its pair is exactly this bout's. */
  result: DeBoutValue | null;
  winner: 0 | 1 | null;
  /** What the bout sends on: the winner's and the loser's slot. */
  won: Slot;
  lost: Slot;
}

export interface PlayedRound {
  bouts: Played[];
  /** In bout order. */
  winners: Slot[];
  losers: Slot[];
  /** Every bout decided (byes included). */
  complete: boolean;
  /** Fencers who went on from this round. */
  wentOn: number;
}

const pair_id = (a: string, b: string) => (a < b ? `${a}\u0000${b}` : `${b}\u0000${a}`);

/**
 * One table's play: the records it reads, the seed positions and tie ranks
 * its orderings use, and every bout played so far in dependency order.
 */
export class Resolution {
  readonly bouts: Played[] = [];
  /** Fencers who left the competition in a bout of this table. */
  readonly out = new Map<string, DeBoutValue['out'] & string>();
  readonly #met = new Set<string>();
  readonly #record: (key: string) => DeBoutValue | null;
  readonly #seed: ReadonlyMap<string, number>;
  readonly #tie: (id: string) => number | undefined;

  /** `seed` gives each fencer's seed position; `tie` their tie rank, when the table has a stage before it. */
  constructor(record: (key: string) => DeBoutValue | null, seed: ReadonlyMap<string, number>, tie: (id: string) => number | undefined = () => undefined) {
    this.#record = record;
    this.#seed = seed;
    this.#tie = tie;
  }

  play(key: string, number: number, top: Slot, bottom: Slot): Played {
    const bout: Played = { key, number, top, bottom, bye: false, result: null, winner: null, won: OPEN, lost: OPEN };
    if (top !== OPEN && bottom !== OPEN) {
      if (top === EMPTY || bottom === EMPTY) {
        bout.bye = true;
        bout.won = top !== EMPTY ? top : bottom;
        bout.lost = EMPTY;
        if (bout.won !== EMPTY) bout.winner = top !== EMPTY ? 0 : 1;
      } else {
        const stored = this.#record(key);
        if (stored !== null && stored.fencers[0] === top && stored.fencers[1] === bottom) {
          bout.result = stored;
          bout.winner = stored.winner;
          bout.won = stored.winner === 0 ? top : bottom;
          bout.lost = stored.winner === 0 ? bottom : top;
          this.#met.add(pair_id(top, bottom));
          if (stored.out !== undefined && this.out.get(bout.lost) !== 'excluded') this.out.set(bout.lost, stored.out);
        }
      }
    }
    this.bouts.push(bout);
    return bout;
  }

  /** Slots paired 1-2, 3-4, ... in order; bout n is keyed `key(n)`. */
  round(key: (n: number) => string, slots: readonly Slot[]): PlayedRound {
    const bouts: Played[] = [];
    for (let i = 0; i + 1 < slots.length; i += 2) bouts.push(this.play(key(i / 2 + 1), i / 2 + 1, slots[i], slots[i + 1]));
    const winners = bouts.map((b) => b.won);
    return {
      bouts,
      winners,
      losers: bouts.map((b) => b.lost),
      complete: bouts.every((b) => b.won !== OPEN),
      wentOn: winners.filter(is_fencer).length,
    };
  }

  /** Whether the two fencers have met in a decided bout played so far. */
  met(a: string, b: string): boolean {
    return this.#met.has(pair_id(a, b));
  }

  seed_of(id: string): number {
    return this.#seed.get(id) ?? Number.MAX_SAFE_INTEGER;
  }

  /** Fencers by seed position, then the empty slots. */
  by_seed(slots: readonly Slot[]): Slot[] {
    const fencers = slots.filter(is_fencer).sort((a, b) => this.seed_of(a) - this.seed_of(b));
    return [...fencers, ...slots.filter((s) => !is_fencer(s))];
  }

  /**
   * Places for a block of losers from `start`: by tie rank where both have one
   * and they differ, else by seed position; a loser with the same tie rank as
   * the one before shares that place.
   */
  place_block(losers: readonly Slot[], start: number, places: Map<string, number>): void {
    const ids = losers.filter(is_fencer);
    const ranks = new Map(ids.map((id) => [id, this.#tie(id)]));
    const rank_order = (a: string, b: string) => {
      const x = ranks.get(a);
      const y = ranks.get(b);
      return x !== undefined && y !== undefined && x !== y ? x - y : 0;
    };
    ids.sort((a, b) => rank_order(a, b) || this.seed_of(a) - this.seed_of(b));
    ids.forEach((id, i) => {
      const rank = ranks.get(id);
      const shares = i > 0 && rank !== undefined && rank === ranks.get(ids[i - 1]);
      places.set(id, shares ? places.get(ids[i - 1])! : start + i);
    });
  }
}
