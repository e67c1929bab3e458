import { afterEach, describe, expect, it, vi } from 'vitest';

import { subscribe_lan_stream } from './stream';

afterEach(() => vi.unstubAllGlobals());

describe('the LAN event stream', () => {
  class FakeSource {
    static last: FakeSource;
    handlers = new Map<string, (e: { data?: unknown }) => void>();
    closed = false;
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
});
