// The log exchange: waiting entries go to a log route in chunks, and each
// reply brings the entries after the caller's position in the server's log.
import type { Entry } from './entry';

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
