import { afterEach, describe, expect, it, vi } from 'vitest';

import { STREAM_REOPEN_MS, subscribe_lan_stream } from './stream';

afterEach(() => vi.unstubAllGlobals());

describe('the LAN event stream', () => {
  class FakeSource {
    static last: FakeSource;
    handlers = new Map<string, (e: { data?: unknown }) => void>();
    closed = false;
    readyState = 0;
    constructor(readonly url: string) {
      FakeSource.last = this;
    }
    addEventListener(name: string, fn: (e: { data?: unknown }) => void) {
      this.handlers.set(name, fn);
    }
    close() {
      this.closed = true;
    }
    send(name: string, data?: string) {
      this.handlers.get(name)?.({ data });
    }
  }

  it('calls onLog only for numeric positions and closes on revocation', () => {
    vi.stubGlobal('EventSource', FakeSource);
    const seen: unknown[] = [];
    subscribe_lan_stream('http://hall.local/', 'c1', 'a b', {
      onLog: (p) => seen.push(p),
      onMeta: (v) => seen.push(`meta ${v}`),
      onRevoked: () => seen.push('revoked'),
    });
    const src = FakeSource.last;
    expect(src.url).toBe('http://hall.local/api/lan/competitions/c1/stream?token=a%20b');
    src.send('log', '{"position":"7"}');
    src.send('log', 'not json');
    src.send('log', '{"position":7}');
    src.send('meta', '{"metaVersion":3}');
    src.send('revoked');
    src.send('log', '{"position":8}');
    expect(seen).toEqual([7, 'meta 3', 'revoked']);
    expect(src.closed).toBe(true);
  });

  it('opens nothing without a token', () => {
    vi.stubGlobal('EventSource', FakeSource);
    FakeSource.last = undefined as unknown as FakeSource;
    subscribe_lan_stream('http://hall.local', 'c1', '', {})();
    expect(FakeSource.last).toBeUndefined();
  });

  it('opens a stream again some time after the browser gave it up, and never after it was closed', () => {
    vi.useFakeTimers();
    vi.stubGlobal('EventSource', FakeSource);
    const seen: number[] = [];
    const close = subscribe_lan_stream('http://hall.local', 'c1', 't', { onLog: (p) => seen.push(p) });
    const first = FakeSource.last;
    // A dropped connection the browser retries itself: nothing to do.
    first.send('error');
    vi.advanceTimersByTime(STREAM_REOPEN_MS);
    expect(FakeSource.last).toBe(first);
    // Refused (503 at the server's cap): the browser gives up.
    first.readyState = 2;
    first.send('error');
    vi.advanceTimersByTime(STREAM_REOPEN_MS);
    const second = FakeSource.last;
    expect(second).not.toBe(first);
    second.send('log', '{"position":4}');
    expect(seen).toEqual([4]);
    second.readyState = 2;
    second.send('error');
    close();
    vi.advanceTimersByTime(STREAM_REOPEN_MS);
    expect(FakeSource.last).toBe(second);
    vi.useRealTimers();
  });
});
