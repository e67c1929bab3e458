import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Json } from '../../log/entry';
import { AutoAssignRunner } from './auto_assign_runner';

describe('the auto-assign runner', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** A console whose passes write `writes` once and report `resting`; every write changes the log again. */
  function console_with(opts: { resting?: () => boolean; writes?: [string, Json][] } = {}) {
    const passes: number[] = [];
    const written: [string, Json][][] = [];
    let pending = opts.writes ?? [];
    const runner: AutoAssignRunner = new AutoAssignRunner(
      {
        tables: () => ['t1'],
        pass: () => {
          passes.push(Date.now());
          const writes = pending;
          pending = [];
          return { writes, resting: opts.resting?.() ? ['a bout'] : [] };
        },
        write_without_undo: (writes) => {
          written.push(writes);
          runner.changed();
        },
      },
      { now: () => Date.now(), set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) },
    );
    return { runner, passes, written, start: Date.now() };
  }

  it('passes 350 ms after the last change, and once more over its own writes', () => {
    const c = console_with({ writes: [['k', 1]] });
    c.runner.changed();
    vi.advanceTimersByTime(200);
    c.runner.changed();
    vi.advanceTimersByTime(349);
    expect(c.passes).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(c.passes.map((t) => t - c.start)).toEqual([550]);
    expect(c.written).toEqual([[['k', 1]]]);
    vi.advanceTimersByTime(350);
    expect(c.passes.map((t) => t - c.start)).toEqual([550, 900]);
    expect(c.written).toHaveLength(1);
    vi.advanceTimersByTime(60_000);
    expect(c.passes).toHaveLength(2);
  });

  it('passes at most 2 s after the first change however steady the changes', () => {
    const c = console_with();
    for (let t = 0; t < 3000; t += 100) {
      c.runner.changed();
      vi.advanceTimersByTime(100);
    }
    expect(c.passes.map((t) => t - c.start)).toEqual([2000]);
  });

  it('repeats every 15 s while a bout rests, and not once nothing does', () => {
    let resting = true;
    const c = console_with({ resting: () => resting });
    c.runner.changed();
    vi.advanceTimersByTime(350 + 30_000);
    expect(c.passes.map((t) => t - c.start)).toEqual([350, 15_350, 30_350]);
    resting = false;
    vi.advanceTimersByTime(15_000 + 60_000);
    expect(c.passes).toHaveLength(4);
  });

  it('does nothing more once stopped', () => {
    const c = console_with({ resting: () => true });
    c.runner.changed();
    vi.advanceTimersByTime(350);
    c.runner.stop();
    c.runner.changed();
    vi.advanceTimersByTime(60_000);
    expect(c.passes).toHaveLength(1);
  });
});
