import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { follow_board_feed, type FeedDeps, type FeedState } from './board_feed';

const FEED = { title: 'Hall Open', pistes: [{ piste: '1', state: 'F' }] };

class FakeSource {
  static last: FakeSource | null = null;
  handlers = new Map<string, (event: { data?: unknown }) => void>();
  closed = false;
  constructor(readonly url: string) {
    FakeSource.last = this;
  }
  addEventListener(name: string, fn: (event: { data?: unknown }) => void) {
    this.handlers.set(name, fn);
  }
  close() {
    this.closed = true;
  }
  emit(name: string, data?: unknown) {
    this.handlers.get(name)?.({ data });
  }
}

describe('the board’s feed', () => {
  let states: FeedState[];
  let fetches: string[];
  let answer: () => Promise<{ ok: boolean; json(): Promise<unknown> }>;
  let deps: FeedDeps;

  beforeEach(() => {
    vi.useFakeTimers();
    states = [];
    fetches = [];
    answer = () => Promise.reject(new Error('down'));
    deps = {
      fetch: (url) => (fetches.push(url), answer()),
      EventSource: FakeSource,
      visible: () => true,
      setInterval: (fn, ms) => setInterval(fn, ms),
      clearInterval: (t) => clearInterval(t as ReturnType<typeof setInterval>),
    };
  });
  afterEach(() => vi.useRealTimers());

  it('makes no polling request while the stream delivers, polls each second once it fails, and shows the notice at the fifth failure', async () => {
    const stop = follow_board_feed('/feed', '/stream', deps, (s) => states.push(s));
    FakeSource.last!.emit('pistes', JSON.stringify(FEED));
    await vi.advanceTimersByTimeAsync(0);
    const first = fetches.length; // the fetch at once, made before the stream spoke
    await vi.advanceTimersByTimeAsync(5000);
    expect(fetches.length).toBe(first);
    expect(states.at(-1)!.feed?.pistes.map((p) => p.piste)).toEqual(['1']);

    // The stream drops (one failure); polls fail each second; the notice comes with the fifth.
    FakeSource.last!.emit('error');
    expect(states.at(-1)!.reconnecting).toBe(false);
    await vi.advanceTimersByTimeAsync(3000);
    expect(states.at(-1)!.reconnecting).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(fetches.length).toBe(first + 4);
    expect(states.at(-1)!.reconnecting).toBe(true);
    // The last good board stays on screen meanwhile.
    expect(states.at(-1)!.feed?.title).toBe('Hall Open');

    answer = () => Promise.resolve({ ok: true, json: () => Promise.resolve({ title: 'Again', pistes: [] }) });
    await vi.advanceTimersByTimeAsync(1000);
    expect(states.at(-1)).toEqual({ feed: { title: 'Again', pistes: [] }, reconnecting: false });
    stop();
    expect(FakeSource.last!.closed).toBe(true);
  });

  it('counts an unreadable or unsuccessful reply as a failure and keeps the last good board', async () => {
    let n = 0;
    answer = () => {
      n += 1;
      if (n === 1) return Promise.resolve({ ok: true, json: () => Promise.resolve(FEED) });
      if (n % 2 === 0) return Promise.resolve({ ok: true, json: () => Promise.resolve({ pistes: 'no list' }) });
      return Promise.resolve({ ok: false, json: () => Promise.resolve({ problem: 'Display code required' }) });
    };
    const stop = follow_board_feed('/feed', '/stream', { ...deps, EventSource: undefined }, (s) => states.push(s));
    await vi.advanceTimersByTimeAsync(5000);
    expect(states.at(-1)).toMatchObject({ reconnecting: true, feed: { title: 'Hall Open' } });
    stop();
  });

  it('asks nothing while the page is hidden', async () => {
    const stop = follow_board_feed('/feed', '/stream', { ...deps, EventSource: undefined, visible: () => false }, (s) => states.push(s));
    await vi.advanceTimersByTimeAsync(3000);
    expect(fetches).toEqual([]);
    stop();
  });
});
