// The sync session a page keeps per competition: the register over the
// stored entries, what is waiting to be sent, the read position in the
// server's log, and retry timing.
import { vault_set_unsynced_count } from '../host/vault_commands';
import type { Entry, Json } from './entry';
import { error_kind, exchange_log, type LogPost } from './exchange';
import { random_hex } from './ids';
import { LogRegister } from './register';
import { sanitize_entry, sanitize_value } from './sanitize';
import { open_entry_store, type EntryStore } from './store';

/** The poll period: the page global `vantoSyncMs` when it is a number ≥ 50, else the default. */
export function sync_poll_interval(fallback: number): number {
  const v = (globalThis as { vantoSyncMs?: unknown }).vantoSyncMs;
  return typeof v === 'number' && Number.isFinite(v) && v >= 50 ? v : fallback;
}

export interface SessionOptions {
  devicePrefix?: string;
  /**
   * This laptop hosts the LAN server: its store is the hub's own log, so the
   * session only takes the hub's new entries by position and never sends
   * (nor stores again) what is already there.
   */
  isLanHost?: boolean;
  /** Where the entries are kept; the competition's entry store unless given. */
  openStore?: (name: string) => Promise<EntryStore>;
  /** The clock; Date.now unless given. */
  now?: () => number;
}

export const WAITING_TO_RETRY = 'Waiting to retry the log';
const FIRST_BACKOFF = 1500;
const MAX_BACKOFF = 60000;

export function session_identity(accountId: string | null | undefined, devicePrefix?: string): { prefix: string; device: string } {
  const hex = random_hex(8);
  if (devicePrefix) return { prefix: `${devicePrefix}-`, device: `${devicePrefix}-${hex}` };
  if (accountId) return { prefix: `${accountId}.`, device: `${accountId}.${hex}` };
  return { prefix: 'local.', device: `local.${hex}` };
}

export class SyncSession {
  readonly competitionId: string;
  readonly device: string;
  readonly log: LogRegister;
  readonly #prefix: string;
  readonly #post: LogPost;
  readonly #store: EntryStore;
  readonly #hub: boolean;
  readonly #now: () => number;
  readonly #sent = new Set<string>();
  readonly #refused = new Set<string>();
  #position: number;
  #events: string[] | undefined;
  #expired = false;
  #inFlight: Promise<void> | null = null;
  #followUp: Promise<void> | null = null;
  #followUpWanted = false;
  #retryAt = 0;
  #backoff = FIRST_BACKOFF;

  /** Use `open_sync_session`; `log` holds the stored entries, `position` where the server's log is read from. */
  constructor(init: { competitionId: string; prefix: string; log: LogRegister; store: EntryStore; post: LogPost; position: number }, options: SessionOptions) {
    this.competitionId = init.competitionId;
    this.device = init.log.device;
    this.log = init.log;
    this.#prefix = init.prefix;
    this.#post = init.post;
    this.#store = init.store;
    this.#position = init.position;
    this.#hub = options.isLanHost === true;
    this.#now = options.now ?? (() => Date.now());
    this.#report();
  }

  /** Writes one batch: each pair becomes an entry that replaces the key's current heads. */
  async write(pairs: [string, Json][]): Promise<Entry[]> {
    const written = pairs.map(([key, value]) => this.log.write(key, sanitize_value(JSON.parse(JSON.stringify(value)) as Json)));
    await this.#store.add(written, this.device);
    this.#report();
    return written;
  }

  /** Merges entries another session of this page stored; true when any was new. */
  mergeLocal(entries: readonly Entry[]): boolean {
    const fresh = this.log.merge(entries.map(sanitize_entry));
    if (fresh.length > 0) this.#report();
    return fresh.length > 0;
  }

  /**
   * Runs one exchange, or joins the one in flight. A forced call retries at
   * once and, during a run, asks for exactly one more run after it.
   */
  sync(force = false): Promise<void> {
    if (force) this.#retryAt = 0;
    const inFlight = this.#inFlight;
    if (inFlight !== null) {
      if (!force) return inFlight;
      this.#followUpWanted = true;
      if (this.#followUp === null) {
        const settled = inFlight.then(
          () => {},
          () => {},
        );
        this.#followUp = settled.then(() => {
          this.#followUp = null;
          if (!this.#followUpWanted) return;
          this.#followUpWanted = false;
          return this.sync(true);
        });
      }
      return this.#followUp;
    }
    return this.#start();
  }

  /** The event ids of the last reply that named them. */
  events(): string[] | undefined {
    return this.#events;
  }

  authExpired(): boolean {
    return this.#expired;
  }

  /** How many current heads the server refused. */
  refused(): number {
    let n = 0;
    for (const heads of this.log.read().values()) for (const h of heads) if (this.#refused.has(h.id)) n++;
    return n;
  }

  /** How many of this device's entries wait to be sent. */
  waiting(): number {
    return this.#waiting().length;
  }

  #waiting(): Entry[] {
    if (this.#hub) return [];
    return this.log.entries.filter((e) => e.id.startsWith(this.#prefix) && !this.#sent.has(e.id));
  }

  #report(): void {
    if (!this.#hub) void vault_set_unsynced_count(this.competitionId, this.#waiting().length);
  }

  #start(): Promise<void> {
    const current = this.#run().catch((error: unknown) => {
      if (error_kind(error) === 'auth_expired') {
        this.#expired = true;
        this.#backoff = MAX_BACKOFF;
        this.#retryAt = this.#now() + MAX_BACKOFF;
      } else if (this.#now() >= this.#retryAt) {
        this.#backoff = Math.min(this.#backoff * 2, MAX_BACKOFF);
        this.#retryAt = this.#now() + this.#backoff;
      }
      throw error;
    });
    this.#inFlight = current;
    const clear = () => {
      if (this.#inFlight === current) this.#inFlight = null;
    };
    current.then(clear, clear);
    return current;
  }

  async #run(): Promise<void> {
    if (this.#now() < this.#retryAt) throw new Error(WAITING_TO_RETRY);
    const result = await exchange_log({
      after: this.#position,
      entries: this.#waiting(),
      post: this.#post,
      onChunkAck: async (ack) => {
        // Stored before merged: a store failure fails the run with the
        // register unchanged, so the next run receives these entries again.
        // On the hub the store already holds what the hub answers.
        const fresh = ack.received.filter((e) => !this.log.has(e.id));
        if (fresh.length > 0 && !this.#hub) await this.#store.add(fresh, this.device);
        this.log.merge(fresh);
        for (const e of ack.sent) this.#sent.add(e.id);
        for (const id of ack.refused) this.#refused.add(id);
        this.#position = ack.next;
        this.#report();
      },
    });
    if (result.events !== undefined) this.#events = result.events;
    this.#expired = false;
    this.#backoff = FIRST_BACKOFF;
    this.#retryAt = 0;
    this.#report();
  }
}

/** Opens a session over the competition's stored entries (cleaned on the way in). */
export async function open_sync_session(
  competitionId: string,
  accountId: string | null | undefined,
  post: LogPost,
  options: SessionOptions = {},
): Promise<SyncSession> {
  const { prefix, device } = session_identity(accountId, options.devicePrefix);
  const store = await (options.openStore ?? open_entry_store)(`competition-${competitionId}`);
  const loaded = await store.all();
  const clean = loaded.map(sanitize_entry);
  const changed = clean.filter((e, i) => e !== loaded[i]);
  if (changed.length > 0) await store.add(changed, device);
  const log = new LogRegister(device, clean);
  // The hub's log is the stored log: its position is the number of entries
  // stored, and everything before it is known already.
  const position = options.isLanHost ? loaded.length : 0;
  return new SyncSession({ competitionId, prefix, log, store, post, position }, options);
}
