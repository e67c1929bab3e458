// The log exchange and the sync session a page keeps per competition: what is
// waiting to be sent, the read position in the server's log, and retry timing.
import { vault_set_unsynced_count } from './commands';
import { LogRegister, sanitize_entry, sanitize_value, type Entry, type Json } from './register';
import { open_entry_store, type EntryStore } from './store';

export type SyncErrorKind = 'auth_expired' | 'server_error' | 'rejected' | 'offline';

export class SyncError extends Error {
  readonly kind: SyncErrorKind;
  readonly status: number | undefined;
  constructor(kind: SyncErrorKind, message: string, status?: number) {
    super(message);
    this.name = 'SyncError';
    this.kind = kind;
    this.status = status;
  }
}

export function kind_of_status(status: number): SyncErrorKind {
  if (status === 401 || status === 403) return 'auth_expired';
  if (status === 429 || status >= 500) return 'server_error';
  return 'rejected';
}

export function error_kind(error: unknown): SyncErrorKind {
  return error instanceof SyncError ? error.kind : 'offline';
}

export interface LogRequest {
  method: 'POST';
  headers: Record<string, string>;
  body: string;
}
export type LogPost = (request: LogRequest) => Promise<Response>;

export interface ChunkAck {
  sent: Entry[];
  received: Entry[];
  next: number;
  refused: string[];
}

export interface ExchangeResult {
  entries: Entry[];
  next: number;
  refused: string[];
  events: string[] | undefined;
  chunks: number;
}

const MAX_BATCH = 2000;

export async function exchange_log(options: {
  after: number;
  entries: readonly Entry[];
  post: LogPost;
  batchSize?: number;
  onChunkAck?: (ack: ChunkAck) => unknown;
}): Promise<ExchangeResult> {
  const size = Math.min(MAX_BATCH, Math.max(1, Math.floor(options.batchSize ?? MAX_BATCH)));
  let position = options.after;
  const received: Entry[] = [];
  const seen = new Set<string>();
  const refused: string[] = [];
  let events: string[] | undefined;
  let chunks = 0;
  let start = 0;
  do {
    const chunk = options.entries.slice(start, start + size);
    start += size;
    let response: Response;
    try {
      response = await options.post({
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ after: position, entries: chunk }),
      });
    } catch (thrown) {
      throw new SyncError('offline', thrown instanceof Error ? thrown.message : 'Network error');
    }
    if (!response.ok) {
      throw new SyncError(kind_of_status(response.status), `The log answered ${response.status}`, response.status);
    }
    const reply = (await response.json()) as { entries?: unknown; next?: unknown; refused?: unknown; events?: unknown };
    const fresh: Entry[] = [];
    for (const e of Array.isArray(reply.entries) ? (reply.entries as Entry[]) : []) {
      if (seen.has(e.id)) continue;
      seen.add(e.id);
      fresh.push(e);
      received.push(e);
    }
    const chunkRefused = Array.isArray(reply.refused) ? reply.refused.filter((id): id is string => typeof id === 'string') : [];
    refused.push(...chunkRefused);
    if (typeof reply.next === 'number') position = reply.next;
    if (Array.isArray(reply.events)) events = reply.events.filter((id): id is string => typeof id === 'string');
    chunks += 1;
    await options.onChunkAck?.({ sent: chunk, received: fresh, next: position, refused: chunkRefused });
  } while (start < options.entries.length);
  return { entries: received, next: position, refused, events, chunks };
}

/** The poll period: the page global `vantoSyncMs` when it is a number ≥ 50, else the default. */
export function sync_poll_interval(fallback: number): number {
  const v = (globalThis as { vantoSyncMs?: unknown }).vantoSyncMs;
  return typeof v === 'number' && Number.isFinite(v) && v >= 50 ? v : fallback;
}

export interface SessionOptions {
  devicePrefix?: string;
  isLanHost?: boolean;
  /** Where the entries are kept; the competition's entry store unless given. */
  openStore?: (name: string) => Promise<EntryStore>;
  /** The clock; Date.now unless given. */
  now?: () => number;
}

export interface SyncSession {
  readonly competitionId: string;
  readonly device: string;
  readonly log: LogRegister;
  write(pairs: [string, Json][]): Promise<Entry[]>;
  mergeLocal(entries: readonly Entry[]): boolean;
  sync(force?: boolean): Promise<void>;
  events(): string[] | undefined;
  authExpired(): boolean;
  refused(): number;
  waiting(): number;
}

export const WAITING_TO_RETRY = 'Waiting to retry the log';
const FIRST_BACKOFF = 1500;
const MAX_BACKOFF = 60000;

function random_hex8(): string {
  return crypto.randomUUID().slice(0, 8);
}

export function session_identity(accountId: string | null | undefined, devicePrefix?: string): { prefix: string; device: string } {
  const hex = random_hex8();
  if (devicePrefix) return { prefix: `${devicePrefix}-`, device: `${devicePrefix}-${hex}` };
  if (accountId) return { prefix: `${accountId}.`, device: `${accountId}.${hex}` };
  return { prefix: 'local.', device: `local.${hex}` };
}

export async function open_sync_session(
  competitionId: string,
  accountId: string | null | undefined,
  post: LogPost,
  options: SessionOptions = {},
): Promise<SyncSession> {
  const { prefix, device } = session_identity(accountId, options.devicePrefix);
  const now = options.now ?? (() => Date.now());
  const store = await (options.openStore ?? open_entry_store)(`competition-${competitionId}`);
  const loaded = await store.all();
  const clean = loaded.map(sanitize_entry);
  const changed = clean.filter((e, i) => e !== loaded[i]);
  if (changed.length > 0) await store.add(changed, device);
  const log = new LogRegister(device, clean);

  const sent = new Set<string>();
  const refusedIds = new Set<string>();
  let position = 0;
  let lastEvents: string[] | undefined;
  let expired = false;
  let inFlight: Promise<void> | null = null;
  let followUp: Promise<void> | null = null;
  let followUpWanted = false;
  let retryAt = 0;
  let backoff = FIRST_BACKOFF;

  const waitingEntries = () => log.entries.filter((e) => e.id.startsWith(prefix) && !sent.has(e.id));
  const report = () => {
    if (!options.isLanHost) void vault_set_unsynced_count(competitionId, waitingEntries().length);
  };

  async function run(): Promise<void> {
    if (now() < retryAt) throw new Error(WAITING_TO_RETRY);
    const result = await exchange_log({
      after: position,
      entries: waitingEntries(),
      post,
      async onChunkAck(ack) {
        // Stored before merged: a store failure fails the run with the
        // register unchanged, so the next run receives these entries again.
        const fresh = ack.received.filter((e) => !log.has(e.id));
        if (fresh.length > 0) await store.add(fresh, device);
        log.merge(fresh);
        for (const e of ack.sent) sent.add(e.id);
        for (const id of ack.refused) refusedIds.add(id);
        position = ack.next;
        report();
      },
    });
    if (result.events !== undefined) lastEvents = result.events;
    expired = false;
    backoff = FIRST_BACKOFF;
    retryAt = 0;
    report();
  }

  function start(): Promise<void> {
    const current = run().catch((error: unknown) => {
      if (error_kind(error) === 'auth_expired') {
        expired = true;
        backoff = MAX_BACKOFF;
        retryAt = now() + MAX_BACKOFF;
      } else if (now() >= retryAt) {
        backoff = Math.min(backoff * 2, MAX_BACKOFF);
        retryAt = now() + backoff;
      }
      throw error;
    });
    inFlight = current;
    const clear = () => {
      if (inFlight === current) inFlight = null;
    };
    current.then(clear, clear);
    return current;
  }

  function sync(force = false): Promise<void> {
    if (force) retryAt = 0;
    if (inFlight !== null) {
      if (!force) return inFlight;
      followUpWanted = true;
      if (followUp === null) {
        const settled = inFlight.then(
          () => {},
          () => {},
        );
        followUp = settled.then(() => {
          followUp = null;
          if (!followUpWanted) return;
          followUpWanted = false;
          return sync(true);
        });
      }
      return followUp;
    }
    return start();
  }

  report();
  return {
    competitionId,
    device,
    log,
    async write(pairs) {
      const written = pairs.map(([key, value]) => log.write(key, sanitize_value(JSON.parse(JSON.stringify(value)) as Json)));
      await store.add(written, device);
      report();
      return written;
    },
    mergeLocal(entries) {
      const fresh = log.merge(entries.map(sanitize_entry));
      if (fresh.length > 0) report();
      return fresh.length > 0;
    },
    sync,
    events: () => lastEvents,
    authExpired: () => expired,
    refused() {
      let n = 0;
      for (const heads of log.read().values()) for (const h of heads) if (refusedIds.has(h.id)) n++;
      return n;
    },
    waiting: () => waitingEntries().length,
  };
}
