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
};
type EventSourceClass = new (url: string) => EventSourceLike;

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
  const source = new Source(url);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    source.close();
  };
  source.addEventListener('log', (e) => {
    const position = number_field(e.data, 'position');
    if (!closed && position !== null) handlers.onLog?.(position);
  });
  source.addEventListener('meta', (e) => {
    const version = number_field(e.data, 'metaVersion');
    if (!closed && version !== null) handlers.onMeta?.(version);
  });
  source.addEventListener('revoked', () => {
    if (closed) return;
    close();
    handlers.onRevoked?.();
  });
  return close;
}
