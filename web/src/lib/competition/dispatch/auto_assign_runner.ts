// Runs auto-assign on a console: a pass 350 ms after the last change of the
// log, but never more than 2 s after the first one, so a steady stream of
// changes cannot hold it off; again every 15 s while any bout rests. Its
// writes go through the console's write path without an undo step.
import type { Writes } from './where';

/** The timers the runner uses; fake ones in tests. */
export interface RunnerTimers {
  now(): number;
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export interface RunnerHooks {
  /** The ids of the tables whose auto-assign is active, read from the current log. */
  tables(): readonly string[];
  /** One table's pass over the log as it is now. */
  pass(tableId: string): { writes: Writes; resting: readonly unknown[] };
  /** The console's write path, with no undo step; the log is current again when it returns. */
  write_without_undo(writes: Writes): void;
}

export const DEBOUNCE_MS = 350;
export const LONGEST_WAIT_MS = 2000;
export const RESTING_REPEAT_MS = 15_000;

export class AutoAssignRunner {
  readonly #hooks: RunnerHooks;
  readonly #timers: RunnerTimers;
  #pending: unknown = null;
  /** When the first change not yet passed over arrived; null when none waits. */
  #first: number | null = null;
  #stopped = false;

  constructor(hooks: RunnerHooks, timers: RunnerTimers) {
    this.#hooks = hooks;
    this.#timers = timers;
  }

  /** The log or the settings changed (its own writes included). */
  changed(): void {
    if (this.#stopped) return;
    const now = this.#timers.now();
    this.#first ??= now;
    this.#arm(Math.min(DEBOUNCE_MS, Math.max(0, this.#first + LONGEST_WAIT_MS - now)));
  }

  /** No more passes (the console closes). */
  stop(): void {
    this.#stopped = true;
    this.#disarm();
  }

  #arm(ms: number): void {
    this.#disarm();
    this.#pending = this.#timers.set(() => this.#run(), ms);
  }

  #disarm(): void {
    if (this.#pending !== null) this.#timers.clear(this.#pending);
    this.#pending = null;
  }

  // Tables pass one after another, each over the log as the one before left
  // it, so two tables never take the same free piste.
  #run(): void {
    this.#pending = null;
    this.#first = null;
    let resting = false;
    for (const id of this.#hooks.tables()) {
      if (this.#stopped) return;
      const pass = this.#hooks.pass(id);
      if (pass.writes.length > 0) this.#hooks.write_without_undo(pass.writes);
      resting ||= pass.resting.length > 0;
    }
    if (resting && !this.#stopped && this.#pending === null) this.#arm(RESTING_REPEAT_MS);
  }
}
