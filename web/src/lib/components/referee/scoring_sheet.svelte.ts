// The scoring sheet of one individual bout while it is open: its actions and
// clock, saved to the phone's storage on every change so a reload or a dead
// battery loses nothing until the result is sent.
import { get_item, remove_item, try_set_item } from '../../host/local_storage';
import type { Json } from '../../log/entry';
import { random_hex } from '../../log/ids';
import type { Colour } from '../../competition/cards/kinds';
import type { RefereeBout } from '../../competition/referee/jobs';
import {
  actions_key,
  add_action,
  bout_side_cards,
  card_write,
  clock_key,
  FRESH_CLOCK,
  halt_clock,
  read_actions,
  read_clock,
  remaining,
  scores,
  start_clock,
  undo_writes,
  type Action,
  type Clock,
  type Side,
} from '../../competition/referee/sheet';

type Write = (writes: [string, Json][]) => Promise<void>;

/** Whether the phone holds unsent scoring for the bout. */
export const has_scoring = (boutId: string): boolean =>
  read_actions(get_item(actions_key(boutId))).length > 0 || read_clock(get_item(clock_key(boutId))).left < FRESH_CLOCK.left;

export class ScoringSheetState {
  actions: Action[] = $state.raw([]);
  clock: Clock = $state.raw({ ...FRESH_CLOCK });
  now = $state(Date.now());
  /** The result form is open, with its two fields (side 0 first). */
  form: [string, string] | null = $state(null);
  #lastAt = 0;
  #timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    readonly id: string,
    readonly write: Write,
  ) {
    this.actions = read_actions(get_item(actions_key(id)));
    this.clock = read_clock(get_item(clock_key(id)));
    if (this.clock.since > 0) this.#tick();
  }

  get left(): number {
    return remaining(this.clock, this.now);
  }

  get running(): boolean {
    return this.clock.since > 0;
  }

  #save(): void {
    try_set_item(actions_key(this.id), JSON.stringify(this.actions));
    try_set_item(clock_key(this.id), JSON.stringify(this.clock));
  }

  #tick(): void {
    this.#stopTimer();
    this.#timer = setInterval(() => {
      this.now = Date.now();
      if (this.left <= 0) {
        this.clock = { left: 0, since: 0 };
        this.#stopTimer();
        this.#save();
      }
    }, 200);
  }

  #stopTimer(): void {
    if (this.#timer !== null) clearInterval(this.#timer);
    this.#timer = null;
  }

  dispose(): void {
    this.#stopTimer();
  }

  toggleClock(): void {
    const now = Date.now();
    this.now = now;
    if (this.running) {
      this.clock = halt_clock(this.clock, now);
      this.#stopTimer();
    } else {
      this.clock = start_clock(this.clock, now);
      if (this.running) this.#tick();
    }
    this.#save();
  }

  resetClock(): void {
    this.clock = { ...FRESH_CLOCK };
    this.#save();
  }

  /** Adds an action (a double tap counts once) and halts the clock; true when it was taken. */
  add(action: Action): boolean {
    const now = Date.now();
    const next = add_action(this.actions, action, this.#lastAt, now);
    if (next === null) return false;
    this.#lastAt = now;
    this.actions = next;
    if ('hit' in action || 'both' in action) {
      this.clock = halt_clock(this.clock, now);
      this.#stopTimer();
    }
    this.#save();
    return true;
  }

  /** Cards are in the log at once; the sheet keeps them as one action so Undo takes them back. */
  async card(bout: RefereeBout, sides: readonly Side[], colour: Colour, by: string): Promise<void> {
    const now = Date.now();
    const writes = sides.map((s) => card_write(bout.event, bout.sides[s].id, colour, bout.at, by, now, random_hex(8)));
    const ids = writes.map(([key]) => key.slice(key.lastIndexOf('/') + 1));
    this.add({ cards: ids });
    await this.write(writes);
  }

  async undo(eventId: string): Promise<void> {
    const last = this.actions.at(-1);
    if (last === undefined) return;
    this.actions = this.actions.slice(0, -1);
    this.#save();
    await this.write(undo_writes(eventId, last));
  }

  score(bout: RefereeBout): [number, number] {
    return scores(this.actions, bout_side_cards(bout));
  }

  /** The result is written; the phone's copy of the scoring goes with it. */
  async send(writes: [string, Json][]): Promise<void> {
    await this.write(writes);
    remove_item(actions_key(this.id));
    remove_item(clock_key(this.id));
    this.#stopTimer();
  }
}
