// The LAN server's event stream: it tells a device that the log or the
// metadata changed, or that its session was revoked.

export interface LanStreamHandlers {
  onLog?(position: number): void;
  onMeta?(metaVersion: number): void;
  onRevoked?(): void;
}

type EventSourceLike = {
  addEventListener(name: string, fn: (event: { data?: unknown }) => void): void;
  close(): void;
  readonly readyState?: number;
};
type EventSourceClass = new (url: string) => EventSourceLike;

/**
 * How long a stream the browser gave up on waits before it is opened again.
 * The browser retries a dropped connection itself, but not one refused with
 * an error status (a server at its cap of streams answers 503).
 */
export const STREAM_REOPEN_MS = 10_000;
const CLOSED = 2;

function number_field(data: unknown, name: string): number | null {
  if (typeof data !== 'string') return null;
  try {
    const v = (JSON.parse(data) as Record<string, unknown> | null)?.[name];
    return typeof v === 'number' && Number.isFinite(v) ? v : null;
  } catch {
    return null;
  }
}

export function subscribe_lan_stream(base: string, competitionId: string, token: string, handlers: LanStreamHandlers): () => void {
  const Source = (globalThis as { EventSource?: EventSourceClass }).EventSource;
  if (Source === undefined || token === '') return () => {};
  const url = `${base.replace(/\/+$/, '')}/api/lan/competitions/${competitionId}/stream?token=${encodeURIComponent(token)}`;
  let closed = false;
  let source: EventSourceLike;
  let reopen: ReturnType<typeof setTimeout> | null = null;
  const close = () => {
    if (closed) return;
    closed = true;
    if (reopen !== null) clearTimeout(reopen);
    source.close();
  };
  const open = () => {
    reopen = null;
    const current = new Source(url);
    source = current;
    current.addEventListener('log', (e) => {
      const position = number_field(e.data, 'position');
      if (!closed && position !== null) handlers.onLog?.(position);
    });
    current.addEventListener('meta', (e) => {
      const version = number_field(e.data, 'metaVersion');
      if (!closed && version !== null) handlers.onMeta?.(version);
    });
    current.addEventListener('revoked', () => {
      if (closed) return;
      close();
      handlers.onRevoked?.();
    });
    current.addEventListener('error', () => {
      if (closed || reopen !== null || current.readyState !== CLOSED) return;
      reopen = setTimeout(open, STREAM_REOPEN_MS);
    });
  };
  open();
  return close;
}
