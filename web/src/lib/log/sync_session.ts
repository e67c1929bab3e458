// The sync session a page keeps per competition: the register over the
// stored entries, what is waiting to be sent (kept beside the entries, so a
// reload resends nothing), the read position in the server's log, and retry
// timing. Entries of this device's earlier sessions are delivered too.
import { vault_set_unsynced_count } from '../host/vault_commands';
import { device_of, seq_of, type Entry, type Json } from './entry';
import { entry_problem, error_kind, exchange_log, type ChunkAck, type LogPost } from './exchange';
import { random_hex } from './ids';
import { LogRegister } from './register';
import { sanitize_entry, sanitize_value } from './sanitize';
import { SendCursor, type SetAside } from './send_cursor';
import { open_entry_store, type EntryStore } from './store';

/** The poll period: the page global `vantoSyncMs` when it is a number ≥ 50, else the default. */
export function sync_poll_interval(fallback: number): number {
  const v = (globalThis as { vantoSyncMs?: unknown }).vantoSyncMs;
  return typeof v === 'number' && Number.isFinite(v) && v >= 50 ? v : fallback;
}

/** A prefix rename the server applied to its log, oldest first. */
export interface PrefixRename {
  from: string;
  to: string;
}

/** An earlier session of this device on the same server: its prefix and its own log route. */
export interface EarlierSession {
  devicePrefix: string;
  post: LogPost;
}

export interface SessionOptions {
  devicePrefix?: string;
  /**
   * This laptop hosts the LAN server: its store is the hub's own log, so the
   * session only takes the hub's new entries by position and never sends
   * (nor stores again) what is already there.
   */
  isLanHost?: boolean;
  /** Earlier sessions of this device whose waiting entries this one delivers. */
  earlier?: readonly EarlierSession[];
  /**
   * The server renamed prefixes in its log (those not yet followed, oldest
   * first) or gives this device another prefix: the page keeps its sessions'
   * prefixes in step. Called before the store's own copies are renamed.
   */
  onRenamed?: (renames: PrefixRename[], devicePrefix: string | null) => void;
  /** Where the entries are kept; the competition's entry store unless given. */
  openStore?: (name: string) => Promise<EntryStore>;
  /** The clock; Date.now unless given. */
  now?: () => number;
}

export const WAITING_TO_RETRY = 'Waiting to retry the log';
const FIRST_BACKOFF = 1500;
const MAX_BACKOFF = 60000;
const RENAMES_KEY = 'renames';

export function session_identity(accountId: string | null | undefined, devicePrefix?: string): { prefix: string; device: string } {
  const hex = random_hex(8);
  if (devicePrefix) return { prefix: `${devicePrefix}-`, device: `${devicePrefix}-${hex}` };
  if (accountId) return { prefix: `${accountId}.`, device: `${accountId}.${hex}` };
  return { prefix: 'local.', device: `local.${hex}` };
}

// One prefix this session delivers: its own, or an earlier session's.
interface Outbox {
  prefix: string;
  post: LogPost;
  cursor: SendCursor;
  /** The server no longer takes this prefix's entries (its session was revoked). */
  refusedSession: boolean;
}

// Waiting entries go out in each device's sequence order, which the cursor
// relies on; devices keep the order in which they first appear.
function in_send_order(list: Entry[]): Entry[] {
  const first = new Map<string, number>();
  const keyed = list.map((e) => {
    const d = device_of(e.id);
    let rank = first.get(d);
    if (rank === undefined) first.set(d, (rank = first.size));
    return { e, rank, seq: seq_of(e.id) };
  });
  keyed.sort((a, b) => a.rank - b.rank || a.seq - b.seq);
  return keyed.map((k) => k.e);
}

function renames_of(reply: unknown): PrefixRename[] {
  if (!Array.isArray(reply)) return [];
  const out: PrefixRename[] = [];
  for (const r of reply) {
    const o = r as { from?: unknown; to?: unknown } | null;
    if (typeof o?.from === 'string' && o.from !== '' && typeof o.to === 'string') out.push({ from: o.from, to: o.to });
  }
  return out;
}

export class SyncSession {
  readonly competitionId: string;
  readonly device: string;
  readonly log: LogRegister;
  readonly #own: Outbox;
  readonly #earlier: Outbox[];
  readonly #store: EntryStore;
  readonly #hub: boolean;
  readonly #options: SessionOptions;
  readonly #now: () => number;
  // Answered (or set aside) in this session: not sent again before a reload.
  readonly #sent = new Set<string>();
  readonly #refused = new Set<string>();
  #renamesApplied: number;
  #position: number;
  #events: string[] | undefined;
  #expired = false;
  #inFlight: Promise<void> | null = null;
  #followUp: Promise<void> | null = null;
  #followUpWanted = false;
  #retryAt = 0;
  #backoff = FIRST_BACKOFF;

  /** Use `open_sync_session`. */
  constructor(
    init: {
      competitionId: string;
      log: LogRegister;
      store: EntryStore;
      post: LogPost;
      position: number;
      own: { prefix: string; cursor: SendCursor };
      earlier: { prefix: string; post: LogPost; cursor: SendCursor }[];
      renamesApplied: number;
    },
    options: SessionOptions,
  ) {
    this.competitionId = init.competitionId;
    this.device = init.log.device;
    this.log = init.log;
    this.#own = { ...init.own, post: init.post, refusedSession: false };
    this.#earlier = init.earlier.map((e) => ({ ...e, refusedSession: false }));
    this.#store = init.store;
    this.#position = init.position;
    this.#renamesApplied = init.renamesApplied;
    this.#hub = options.isLanHost === true;
    this.#options = options;
    this.#now = options.now ?? (() => Date.now());
    this.#report();
  }

  /**
   * Writes one batch: each pair becomes an entry that replaces the key's
   * current heads. A batch holding a change no server could take is refused
   * whole, with its text, and nothing is written.
   */
  async write(pairs: [string, Json][]): Promise<Entry[]> {
    const values = pairs.map(([key, value]) => [key, sanitize_value(JSON.parse(JSON.stringify(value)) as Json)] as [string, Json]);
    // Checked as the entries will stand, with the longest id this device can give.
    const widest = `${this.device}/${'9'.repeat(Math.max(6, String(this.log.last_seq + pairs.length).length))}`;
    for (const [key, value] of values) {
      const problem = entry_problem({ id: widest, key, value, replaces: this.log.heads(key).map((h) => h.id), at: new Date(0).toISOString() });
      if (problem !== null) throw new Error(problem);
    }
    const written = values.map(([key, value]) => this.log.write(key, value));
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

  /** How many of this device's entries wait to be sent (its earlier sessions' included). */
  waiting(): number {
    return this.#count(this.#own) + this.#earlier.reduce((n, o) => n + this.#count(o), 0);
  }

  /** Entries of earlier sessions that the server no longer takes: they stay on this device. */
  stranded(): number {
    return this.#earlier.reduce((n, o) => n + (o.refusedSession ? this.#count(o) : 0), 0);
  }

  /** Entries no server could read, each with the reason it gave; they are not sent again. */
  undelivered(): SetAside[] {
    return [this.#own, ...this.#earlier].flatMap((o) => o.cursor.undelivered());
  }

  #is_waiting(box: Outbox, e: Entry): boolean {
    return e.id.startsWith(box.prefix) && !this.#sent.has(e.id) && box.cursor.waiting(e);
  }

  #waiting(box: Outbox): Entry[] {
    if (this.#hub) return [];
    const list: Entry[] = [];
    for (const e of this.log.values()) if (this.#is_waiting(box, e)) list.push(e);
    return in_send_order(list);
  }

  // Counted without building the list: the count is reported after every chunk.
  #count(box: Outbox): number {
    if (this.#hub) return 0;
    let n = 0;
    for (const e of this.log.values()) if (this.#is_waiting(box, e)) n++;
    return n;
  }

  #report(): void {
    if (!this.#hub) void vault_set_unsynced_count(this.competitionId, this.waiting());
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

  async #deliver(box: Outbox): Promise<{ devicePrefix?: unknown; renames?: unknown; events: string[] | undefined }> {
    const result = await exchange_log({
      after: this.#position,
      entries: this.#waiting(box),
      post: box.post,
      onChunkAck: (ack) => this.#acknowledged(box, ack),
      onSetAside: async (entry, reason) => {
        box.cursor.set_aside(entry, reason);
        this.#sent.add(entry.id);
        await box.cursor.save();
      },
    });
    // The server's word on this device's prefix travels beside the exchange.
    return { devicePrefix: result.reply.devicePrefix, renames: result.reply.renames, events: result.events };
  }

  async #acknowledged(box: Outbox, ack: ChunkAck): Promise<void> {
    // Stored before merged: a store failure fails the run with the register
    // unchanged, so the next run receives these entries again. On the hub the
    // store already holds what the hub answers.
    const fresh = ack.received.filter((e) => !this.log.has(e.id));
    if (fresh.length > 0 && !this.#hub) await this.#store.add(fresh, this.device);
    this.log.merge(fresh);
    for (const e of ack.sent) this.#sent.add(e.id);
    for (const id of ack.refused) this.#refused.add(id);
    if (ack.sent.length > 0) {
      box.cursor.answered(ack.sent, ack.refused);
      await box.cursor.save();
    }
    this.#position = ack.next;
    this.#report();
  }

  async #run(): Promise<void> {
    if (this.#now() < this.#retryAt) throw new Error(WAITING_TO_RETRY);
    const reply = await this.#deliver(this.#own);
    if (reply.events !== undefined) this.#events = reply.events;
    for (const box of this.#earlier) {
      if (this.#count(box) === 0) continue;
      try {
        await this.#deliver(box);
        box.refusedSession = false;
      } catch (error) {
        // A revoked earlier session keeps its entries here; anything else is tried again next run.
        box.refusedSession = error_kind(error) === 'auth_expired';
      }
    }
    this.#expired = false;
    this.#backoff = FIRST_BACKOFF;
    this.#retryAt = 0;
    this.#report();
    await this.#follow(renames_of(reply.renames), typeof reply.devicePrefix === 'string' ? reply.devicePrefix : null);
  }

  // The server renamed prefixes in its log (a sign-in after hosting signed
  // out): this device renames its copies the same way, once each, and takes
  // the prefix the server now gives it.
  async #follow(renames: PrefixRename[], devicePrefix: string | null): Promise<void> {
    if (this.#hub) return;
    const moved = devicePrefix !== null && this.#options.devicePrefix !== undefined && devicePrefix !== this.#options.devicePrefix;
    if (renames.length <= this.#renamesApplied && !moved) return;
    const fresh = renames.slice(this.#renamesApplied);
    this.#options.onRenamed?.(fresh, moved ? devicePrefix : null);
    this.#renamesApplied = renames.length;
    await this.#store.save_state(RENAMES_KEY, renames.length);
    // Each rename tells the page's sessions, which open again over the renamed store.
    for (const r of fresh) await this.#store.rename(r.from, r.to);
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
  const own = { prefix, cursor: await SendCursor.load(store, prefix) };
  const earlier = await Promise.all(
    (options.earlier ?? [])
      .filter((e) => e.devicePrefix !== '' && e.devicePrefix !== options.devicePrefix)
      .map(async (e) => ({ prefix: `${e.devicePrefix}-`, post: e.post, cursor: await SendCursor.load(store, `${e.devicePrefix}-`) })),
  );
  const applied = await store.load_state(RENAMES_KEY).catch(() => null);
  const renamesApplied = typeof applied === 'number' && Number.isInteger(applied) && applied >= 0 ? applied : 0;
  return new SyncSession({ competitionId, log, store, post, position, own, earlier, renamesApplied }, options);
}
