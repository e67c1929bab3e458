// The message counter of what the page publishes, and the filter that drops
// a message a machine sends twice (brokers redeliver at QoS 1).

const MAX = 0xffffffff;

/** Unsigned 32 bits; 0 is never used, so after 4294967295 comes 1. */
export class Brq2Counter {
  #last: number;

  constructor(last = 0) {
    this.#last = last;
  }

  next(): number {
    this.#last = this.#last >= MAX ? 1 : this.#last + 1;
    return this.#last;
  }
}

interface Seen {
  set: Set<number>;
  order: number[];
  highest: number;
  lastTs: number | null;
  lastAt: number;
}

const KEPT = 256;
const NEAR_WRAP = 0xffffff00;
const RESTART_SEQ = 5;
const RESTART_GAP_MS = 1000;

export class DuplicateFilter {
  readonly #pairs = new Map<string, Seen>();

  /** Whether the message is dropped. Messages without a whole-number seq and retained ones always pass. */
  drop(piste: string, publisher: string, seq: number | null, ts: number | null, now: number, reset: boolean, retained: boolean): boolean {
    if (seq === null || retained) return false;
    const key = `${piste}\u0000${publisher}`;
    const seen = this.#pairs.get(key);
    const fresh = () => {
      this.#pairs.set(key, { set: new Set([seq]), order: [seq], highest: seq, lastTs: ts, lastAt: now });
      return false;
    };
    if (seen === undefined || reset || (seen.highest > NEAR_WRAP && seq < KEPT)) return fresh();
    if (seq <= RESTART_SEQ && seen.highest > RESTART_SEQ) {
      const restarted = ts !== null && seen.lastTs !== null ? ts - seen.lastTs > RESTART_GAP_MS : now - seen.lastAt > RESTART_GAP_MS;
      if (restarted) return fresh();
    }
    if (seen.set.has(seq)) return true;
    seen.set.add(seq);
    seen.order.push(seq);
    if (seen.order.length > KEPT) seen.set.delete(seen.order.shift()!);
    if (seq > seen.highest) seen.highest = seq;
    if (ts !== null) seen.lastTs = ts;
    seen.lastAt = now;
    return false;
  }
}
