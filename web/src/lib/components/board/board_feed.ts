// The board's feed from a LAN server: the "pistes" stream when it delivers,
// else the feed fetched every second while the page is visible. Failures only
// count towards the reconnect notice; the last good board stays.
import { board_feed, type BoardFeed } from './board_options';

export const POLL_MS = 1000;
export const FAILURES_BEFORE_NOTICE = 5;

type SourceLike = { addEventListener(name: string, fn: (event: { data?: unknown }) => void): void; close(): void };

export interface FeedDeps {
  fetch: (url: string, init: RequestInit) => Promise<{ ok: boolean; json(): Promise<unknown> }>;
  EventSource?: new (url: string) => SourceLike;
  visible: () => boolean;
  setInterval: (fn: () => void, ms: number) => unknown;
  clearInterval: (timer: unknown) => void;
}

export interface FeedState {
  feed: BoardFeed | null;
  reconnecting: boolean;
}

/** Follows the feed until the returned function is called; `onState` hears every change. */
export function follow_board_feed(feedUrl: string, streamUrl: string, deps: FeedDeps, onState: (state: FeedState) => void): () => void {
  let closed = false;
  let live = false;
  let failures = 0;
  let inFlight = false;
  let feed: BoardFeed | null = null;
  const report = () => onState({ feed, reconnecting: failures >= FAILURES_BEFORE_NOTICE });
  const apply = (value: unknown): boolean => {
    const read = board_feed(value);
    if (read === null) return false;
    feed = read;
    return true;
  };
  const fail = () => {
    failures += 1;
    report();
  };

  let source: SourceLike | null = null;
  if (deps.EventSource !== undefined) {
    try {
      source = new deps.EventSource(streamUrl);
      source.addEventListener('pistes', (event) => {
        if (closed) return;
        let value: unknown = null;
        try {
          value = typeof event.data === 'string' ? JSON.parse(event.data) : null;
        } catch {
          value = null;
        }
        live = true;
        if (apply(value)) failures = 0;
        report();
      });
      source.addEventListener('error', () => {
        if (closed) return;
        live = false;
        fail();
      });
    } catch {
      source = null;
    }
  }

  const poll = async () => {
    if (closed || live || inFlight || !deps.visible()) return;
    inFlight = true;
    try {
      const response = await deps.fetch(feedUrl, { cache: 'no-store' });
      // The stream spoke meanwhile: it has the newer board.
      if (closed || live) return;
      if (response.ok && apply(await response.json())) {
        failures = 0;
        report();
      } else fail();
    } catch {
      if (!closed && !live) fail();
    } finally {
      inFlight = false;
    }
  };
  void poll();
  const timer = deps.setInterval(() => void poll(), POLL_MS);
  return () => {
    closed = true;
    deps.clearInterval(timer);
    source?.close();
  };
}
