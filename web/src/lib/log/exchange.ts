// The log exchange: waiting entries go to a log route in chunks, and each
// reply brings the entries after the caller's position in the server's log.
// Chunks are cut by encoded size under the servers' body limit, and an entry
// a server will not take is set aside instead of blocking those behind it.
import type { Entry, Json } from './entry';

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
  /** The last reply as the server wrote it, for what it says beside the log. */
  reply: Record<string, unknown>;
}

const MAX_BATCH = 2000;
/** The largest body a server reads is 2 MiB; a chunk stays well under it. */
export const MAX_BODY_BYTES = 2 * 1024 * 1024 - 4096;
/**
 * The body a chunk is cut to: a reply of this size is read in less than a
 * frame's time on a phone, and each costs one round trip more than 2 MiB would.
 */
export const CHUNK_BYTES = 1024 * 1024;
/** The largest entry a page writes, as its compact JSON in UTF-8. */
export const MAX_ENTRY_BYTES = 1024 * 1024;
/** The deepest nesting of arrays and objects a page writes in a value; the servers read documents up to 128 deep. */
export const MAX_VALUE_DEPTH = 100;
// The servers' own limits on an entry's id and key, in UTF-8 bytes.
const MAX_ID_BYTES = 80;
const MAX_KEY_BYTES = 200;

export const ENTRY_TOO_LARGE = 'This change is too large to save: keep it under 1 MB.';
export const ENTRY_TOO_DEEP = 'This change is nested too deeply to save.';
export const ENTRY_KEY_TOO_LONG = 'This change names its record with too long a key to save.';

const ASCII = /^[\x00-\x7F]*$/;
let encoder: TextEncoder | null = null;

/** UTF-8 length of a text. */
export function utf8_length(text: string): number {
  if (ASCII.test(text)) return text.length;
  encoder ??= new TextEncoder();
  return encoder.encode(text).length;
}

// Lets the page draw and answer between slices of a long piece of work.
function pause(): Promise<void> {
  const scheduler = (globalThis as { scheduler?: { yield?: () => Promise<void> } }).scheduler;
  if (typeof scheduler?.yield === 'function') return scheduler.yield();
  if (typeof MessageChannel === 'function') {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return Promise.resolve();
}

function depth_of(value: Json, limit: number): number {
  // Iterative, so a hostile value cannot overflow the stack here either.
  let deepest = 0;
  const stack: [Json, number][] = [[value, 1]];
  while (stack.length > 0) {
    const [v, d] = stack.pop()!;
    if (v === null || typeof v !== 'object') continue;
    if (d > deepest) deepest = d;
    if (deepest > limit) return deepest;
    for (const child of Array.isArray(v) ? v : Object.values(v)) stack.push([child, d + 1]);
  }
  return deepest;
}

/** Why a server could never take this entry, or null when it fits. Checked at write time, so it never waits in a queue. */
export function entry_problem(entry: Entry): string | null {
  if (utf8_length(entry.key) > MAX_KEY_BYTES || utf8_length(entry.id) > MAX_ID_BYTES) return ENTRY_KEY_TOO_LONG;
  if (depth_of(entry.value, MAX_VALUE_DEPTH) > MAX_VALUE_DEPTH) return ENTRY_TOO_DEEP;
  if (utf8_length(JSON.stringify(entry)) > MAX_ENTRY_BYTES) return ENTRY_TOO_LARGE;
  return null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A received entry as the page keeps it, or null when it is not one. */
function entry_of(v: unknown): Entry | null {
  if (!isObject(v) || typeof v.id !== 'string' || v.id === '' || typeof v.key !== 'string' || v.key === '') return null;
  if (!Array.isArray(v.replaces) || !v.replaces.every((r) => typeof r === 'string') || typeof v.at !== 'string') return null;
  return { id: v.id, key: v.key, value: (v.value ?? null) as Json, replaces: v.replaces as string[], at: v.at };
}

async function problem_text(response: Response): Promise<string> {
  try {
    const body: unknown = await response.json();
    if (isObject(body) && typeof body.problem === 'string' && body.problem !== '') return body.problem;
  } catch {
    // No readable answer: the status says it.
  }
  return `The log answered ${response.status}`;
}

export async function exchange_log(options: {
  after: number;
  entries: readonly Entry[];
  post: LogPost;
  batchSize?: number;
  /** The body a chunk is cut to; CHUNK_BYTES unless given (an entry larger than it goes alone). */
  maxBytes?: number;
  onChunkAck?: (ack: ChunkAck) => unknown;
  /**
   * An entry the server refused to read (400 or 413 for it alone), with the
   * server's reason. The rest go on; without this, such a refusal fails the exchange.
   */
  onSetAside?: (entry: Entry, reason: string) => unknown;
}): Promise<ExchangeResult> {
  const size = Math.min(MAX_BATCH, Math.max(1, Math.floor(options.batchSize ?? MAX_BATCH)));
  const maxBytes = Math.min(options.maxBytes ?? CHUNK_BYTES, MAX_BODY_BYTES);
  let position = options.after;
  const received: Entry[] = [];
  const seen = new Set<string>();
  const refused: string[] = [];
  let events: string[] | undefined;
  let chunks = 0;
  let last: Record<string, unknown> = {};

  // Chunks still to send, each a run of [entries, their JSON texts]; a
  // refused chunk is split in two and put back in front, in order.
  const pending: [Entry[], string[]][] = [];
  let next = 0;
  const cut = async (): Promise<[Entry[], string[]]> => {
    const list: Entry[] = [];
    const texts: string[] = [];
    let bytes = 64;
    let slice = 0;
    while (next < options.entries.length && list.length < size) {
      const e = options.entries[next];
      const text = JSON.stringify(e);
      const length = utf8_length(text) + 1;
      if (list.length > 0 && bytes + length > maxBytes) break;
      list.push(e);
      texts.push(text);
      bytes += length;
      next++;
      slice += length;
      if (slice > 256 * 1024) {
        slice = 0;
        await pause();
      }
    }
    return [list, texts];
  };

  let first = true;
  while (first || pending.length > 0 || next < options.entries.length) {
    first = false;
    const [chunk, texts] = pending.shift() ?? (await cut());
    let response: Response;
    try {
      response = await options.post({
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: `{"after":${position},"entries":[${texts.join(',')}]}`,
      });
    } catch (thrown) {
      throw new SyncError('offline', thrown instanceof Error ? thrown.message : 'Network error');
    }
    if (!response.ok) {
      const unreadable = response.status === 400 || response.status === 413;
      if (unreadable && chunk.length > 1 && options.onSetAside) {
        const half = Math.ceil(chunk.length / 2);
        pending.unshift([chunk.slice(0, half), texts.slice(0, half)], [chunk.slice(half), texts.slice(half)]);
        continue;
      }
      if (unreadable && chunk.length === 1 && options.onSetAside) {
        await options.onSetAside(chunk[0], await problem_text(response));
        continue;
      }
      throw new SyncError(kind_of_status(response.status), `The log answered ${response.status}`, response.status);
    }
    let reply: Record<string, unknown> = {};
    try {
      const parsed: unknown = await response.json();
      if (isObject(parsed)) reply = parsed;
    } catch {
      throw new SyncError('server_error', 'The log answered with no readable reply', response.status);
    }
    // A reply of a whole chunk takes a while to read: the page draws first.
    await pause();
    const fresh: Entry[] = [];
    for (const raw of Array.isArray(reply.entries) ? reply.entries : []) {
      const e = entry_of(raw);
      if (e === null || seen.has(e.id)) continue;
      seen.add(e.id);
      fresh.push(e);
      received.push(e);
    }
    const chunkRefused = Array.isArray(reply.refused) ? reply.refused.filter((id): id is string => typeof id === 'string') : [];
    refused.push(...chunkRefused);
    if (typeof reply.next === 'number' && Number.isFinite(reply.next) && reply.next >= 0) position = reply.next;
    if (Array.isArray(reply.events)) events = reply.events.filter((id): id is string => typeof id === 'string');
    chunks += 1;
    last = reply;
    await pause();
    await options.onChunkAck?.({ sent: chunk, received: fresh, next: position, refused: chunkRefused });
  }
  return { entries: received, next: position, refused, events, chunks, reply: last };
}
