// What a device has already delivered, kept beside its entries so that a
// reload neither resends its whole history nor loses what could not go.
// Entries of one device id are written in sequence order and sent in that
// order, so "answered up to sequence n" per device id says it all; the few
// the server refused, or could not read at all, are listed by id.
import { device_of, seq_of, type Entry, type Json } from './entry';
import type { EntryStore } from './store';

/** An entry the server could not take, with the reason it gave. */
export interface SetAside {
  id: string;
  key: string;
  reason: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export class SendCursor {
  readonly #store: EntryStore;
  readonly #key: string;
  // device id → highest sequence number the server has answered for
  readonly #answered = new Map<string, number>();
  // refused by the server: a new session offers them once more
  readonly #refused = new Set<string>();
  readonly #setAside = new Map<string, SetAside>();

  private constructor(store: EntryStore, prefix: string) {
    this.#store = store;
    this.#key = `sent:${prefix}`;
  }

  /** The cursor of the entries under `prefix`, as stored (an unreadable one counts as none). */
  static async load(store: EntryStore, prefix: string): Promise<SendCursor> {
    const cursor = new SendCursor(store, prefix);
    const stored = await store.load_state(cursor.#key).catch(() => null);
    if (!isObject(stored)) return cursor;
    if (isObject(stored.answered)) {
      for (const [device, seq] of Object.entries(stored.answered)) {
        if (typeof seq === 'number' && Number.isInteger(seq) && seq >= 0) cursor.#answered.set(device, seq);
      }
    }
    if (Array.isArray(stored.refused)) for (const id of stored.refused) if (typeof id === 'string') cursor.#refused.add(id);
    if (Array.isArray(stored.setAside)) {
      for (const x of stored.setAside) {
        if (isObject(x) && typeof x.id === 'string' && typeof x.key === 'string' && typeof x.reason === 'string') {
          cursor.#setAside.set(x.id, { id: x.id, key: x.key, reason: x.reason });
        }
      }
    }
    return cursor;
  }

  /** Still to be offered: neither answered for (a refusal is offered once more) nor set aside. */
  waiting(e: Entry): boolean {
    if (this.#setAside.has(e.id)) return false;
    if (this.#refused.has(e.id)) return true;
    const seq = seq_of(e.id);
    return !(seq <= (this.#answered.get(device_of(e.id)) ?? 0));
  }

  /** The server answered for these (accepted or refused) in one reply. */
  answered(sent: readonly Entry[], refused: readonly string[]): void {
    const no = new Set(refused);
    for (const e of sent) {
      const device = device_of(e.id);
      const seq = seq_of(e.id);
      if (Number.isInteger(seq) && seq > (this.#answered.get(device) ?? 0)) this.#answered.set(device, seq);
      if (no.has(e.id)) this.#refused.add(e.id);
      else this.#refused.delete(e.id);
    }
  }

  set_aside(e: Entry, reason: string): void {
    this.#setAside.set(e.id, { id: e.id, key: e.key, reason });
    this.#refused.delete(e.id);
  }

  undelivered(): SetAside[] {
    return [...this.#setAside.values()];
  }

  async save(): Promise<void> {
    const value: Json = {
      answered: Object.fromEntries(this.#answered),
      refused: [...this.#refused],
      setAside: [...this.#setAside.values()] as unknown as Json,
    };
    await this.#store.save_state(this.#key, value);
  }
}
