// The log register: folds a competition's append-only log into the current
// value (heads) of every key. Every view is recomputed from what `read` gives.
import { compare_ids, pad_seq, seq_of, type Entry, type Json, type LogState } from './entry';

export class LogRegister {
  readonly device: string;
  #all = new Map<string, Entry>();
  // replaced id → the key (or keys) of the entries whose replaces name it;
  // nearly always one key, so a plain text until a second one turns up.
  #replaced = new Map<string, string | Set<string>>();
  #heads = new Map<string, Entry[]>();
  #last = 0;

  constructor(device: string, entries: readonly Entry[] = []) {
    this.device = device;
    this.#merge(entries, null);
  }

  get entries(): Entry[] {
    return [...this.#all.values()];
  }

  /** The entries in the order learned, without copying them out. */
  values(): IterableIterator<Entry> {
    return this.#all.values();
  }

  get size(): number {
    return this.#all.size;
  }

  /** The highest sequence number seen for this register's own device. */
  get last_seq(): number {
    return this.#last;
  }

  has(id: string): boolean {
    return this.#all.has(id);
  }

  /** Adds the entries not known yet; returns them in list order. */
  merge(entries: readonly Entry[]): Entry[] {
    const fresh: Entry[] = [];
    this.#merge(entries, fresh);
    return fresh;
  }

  #merge(entries: readonly Entry[], fresh: Entry[] | null): void {
    const own = this.device + '/';
    for (const e of entries) {
      if (this.#all.has(e.id)) continue;
      this.#add(e);
      fresh?.push(e);
      if (e.id.startsWith(own)) {
        const seq = seq_of(e.id);
        if (seq > this.#last) this.#last = seq;
      }
    }
  }

  /** Makes, adds and returns the next entry of this device; it replaces all current heads. */
  write(key: string, value: Json, at: string = new Date().toISOString()): Entry {
    this.#last += 1;
    const heads = this.#heads.get(key);
    const entry: Entry = {
      id: `${this.device}/${pad_seq(this.#last)}`,
      key,
      value,
      replaces: heads ? heads.map((h) => h.id) : [],
      at,
    };
    this.#add(entry);
    return entry;
  }

  /** key → copy of its heads. */
  read(): LogState {
    const out: LogState = new Map();
    for (const [key, heads] of this.#heads) out.set(key, heads.slice());
    return out;
  }

  /** The heads of one key (a copy; empty when none). */
  heads(key: string): Entry[] {
    return this.#heads.get(key)?.slice() ?? [];
  }

  #is_replaced(key: string, id: string): boolean {
    const by = this.#replaced.get(id);
    return by === key || (by !== undefined && typeof by !== 'string' && by.has(key));
  }

  #add(e: Entry): void {
    this.#all.set(e.id, e);
    const key = e.key;
    let heads = this.#heads.get(key);
    if (e.replaces.length > 0) {
      for (const id of e.replaces) {
        const by = this.#replaced.get(id);
        if (by === undefined) this.#replaced.set(id, key);
        else if (typeof by === 'string') {
          if (by !== key) this.#replaced.set(id, new Set([by, key]));
        } else by.add(key);
      }
      if (heads !== undefined) {
        const kept = heads.length === 1 ? (this.#is_replaced(key, heads[0].id) ? [] : heads) : heads.filter((h) => !this.#is_replaced(key, h.id));
        if (kept.length === 0) {
          this.#heads.delete(key);
          heads = undefined;
        } else if (kept !== heads) {
          this.#heads.set(key, kept);
          heads = kept;
        }
      }
    }
    if (this.#is_replaced(key, e.id)) return;
    if (heads === undefined) {
      this.#heads.set(key, [e]);
      return;
    }
    heads.push(e);
    heads.sort((a, b) => compare_ids(a.id, b.id));
  }
}
