// The console's one write path. Every action of the event console is one
// batch written here: the values its keys held just before are remembered as
// an undo step, the entries go through the page's sync session, and the
// write counts as in flight until the store has it. Undoing writes those
// earlier values back as new entries; the log itself never forgets.
import type { Entry, Json } from '../log/entry';
import type { Said } from './pools/texts';

/** What the write path needs of the page's sync session. */
export interface BatchWriter {
  readonly log: {
    heads(key: string): readonly Entry[];
    /** Grows with every entry this device writes. */
    readonly last_seq: number;
  };
  /** Adds the batch to the register at once, then stores it. */
  write(pairs: [string, Json][]): Promise<unknown>;
  sync(force?: boolean): Promise<void>;
}

/** One action to take back: its keys with the values they held before it, in the batch's order. */
export interface UndoStep {
  pairs: [string, Json][];
}

export interface WriteState {
  /** Batches not yet stored. */
  inFlight: number;
  /** A batch could not be stored. */
  failed: boolean;
  /** What "Undo" would take back; null with nothing to undo. */
  undo: Said | null;
}

export const WRITE_FAILED: readonly Said[] = [{ key: 'write_failed' }, { key: 'write_failed_retype' }];
export const undo_text = (label: Said): Said => ({ key: 'undo_step', params: { value1: label } });

type Test = (segments: readonly string[]) => boolean;
const has =
  (name: string): Test =>
  (s) =>
    s.includes(name);
const ends_with =
  (...names: string[]): Test =>
  (s) =>
    names.includes(s[s.length - 1]);

// First match wins; the one-key text, then the text with a count.
const LABELS: readonly [Test, string, string | null][] = [
  [has('fencer'), 'undo_one_fencer', 'undo_fencers'],
  [has('present'), 'undo_one_check_in', 'undo_check_ins'],
  [(s) => s.some((x) => x.startsWith('pools')), 'undo_one_draw', 'undo_draws'],
  [has('bout'), 'undo_one_pool_score', 'undo_pool_scores'],
  [has('sparring'), 'undo_sparring', null],
  [has('out'), 'undo_one_withdrawal', 'undo_withdrawals'],
  [has('move'), 'undo_one_move', 'undo_moves'],
  [(s) => s.at(-1) === 'tableau' || (s.at(-2) === 'tableau' && /^\d+$/.test(s.at(-1)!)), 'undo_one_tableau', 'undo_tableaus'],
  [has('where'), 'undo_one_where', 'undo_wheres'],
  [has('dispatch'), 'undo_dispatch', null],
  [has('de'), 'undo_one_tableau_score', 'undo_tableau_scores'],
  [ends_with('targets', 'format', 'rounds'), 'undo_one_setting', 'undo_settings'],
];

/** What undoing a step takes back, named by its first key (after `event/<id>/`) and its number of keys. */
export function step_label(key: string, count: number): Said {
  const segments = key.split('/').slice(2);
  for (const [test, one, many] of LABELS) {
    if (!test(segments)) continue;
    return many === null || count === 1 ? { key: one } : { key: many, params: { count } };
  }
  return count === 1 ? { key: 'undo_one_change' } : { key: 'undo_changes', params: { count } };
}

/** Each key with the value of its first head now (null when it has none), before the batch is applied. */
export function previous_values(log: BatchWriter['log'], pairs: readonly [string, Json][]): [string, Json][] {
  return pairs.map(([key]) => [key, log.heads(key)[0]?.value ?? null]);
}

export class ConsoleWrites {
  readonly #session: BatchWriter;
  readonly #refresh: () => void;
  readonly #report: (state: WriteState) => void;
  readonly #steps: UndoStep[] = [];
  #inFlight = 0;
  #failed = false;

  /**
   * `refresh` re-reads the console's view of the log; it is called as soon
   * as a batch is in the register. `report` hears every change of the state.
   */
  constructor(session: BatchWriter, hooks: { refresh: () => void; report?: (state: WriteState) => void }) {
    this.#session = session;
    this.#refresh = hooks.refresh;
    this.#report = hooks.report ?? (() => {});
  }

  get state(): WriteState {
    const newest = this.#steps.at(-1);
    return { inFlight: this.#inFlight, failed: this.#failed, undo: newest ? step_label(newest.pairs[0][0], newest.pairs.length) : null };
  }

  /** The steps, oldest first (a copy). */
  get steps(): UndoStep[] {
    return this.#steps.map((s) => ({ pairs: s.pairs.map(([k, v]) => [k, v]) }));
  }

  /**
   * Writes one non-empty batch; unless `skipUndo`, it becomes an undo step.
   * A batch the session refuses (no server could take it) writes nothing,
   * leaves no step and fails with the session's text. A store failure is
   * not thrown: the state says so.
   */
  async write_batch(pairs: [string, Json][], skipUndo = false): Promise<void> {
    if (pairs.length === 0) return;
    const step: UndoStep | null = skipUndo ? null : { pairs: previous_values(this.#session.log, pairs) };
    const before = this.#session.log.last_seq;
    const stored = this.#session.write(pairs);
    if (this.#session.log.last_seq === before) {
      // Refused before anything reached the register.
      await stored;
      return;
    }
    if (step !== null) this.#steps.push(step);
    this.#inFlight++;
    this.#refresh();
    this.#report(this.state);
    try {
      await stored;
      void this.#session.sync(true).catch(() => {});
    } catch {
      this.#failed = true;
    } finally {
      this.#inFlight--;
      this.#report(this.state);
    }
  }

  /** Takes the newest step back; nothing with no step. The undo itself is no step. */
  async undo(): Promise<void> {
    const step = this.#steps.pop();
    if (step === undefined) return;
    this.#report(this.state);
    await this.write_batch(step.pairs, true);
  }
}
