// What every benchmark needs: a seeded random source, a clock, medians and
// the figure it reports.

/** The same numbers for the same seed, so runs and baselines see one data set. */
export function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Runs `fn` `runs` times: the median and the best time, in milliseconds. */
export function time(runs: number, fn: () => unknown): { median: number; best: number } {
  const took: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = now();
    fn();
    took.push(now() - t0);
  }
  return { median: median(took), best: Math.min(...took) };
}

/** One measured figure beside its baseline and against its target, in milliseconds; `detail` says what else its line should. */
export interface Figure {
  name: string;
  medianMs: number;
  bestMs: number;
  baselineMs: number;
  targetMs: number;
  detail?: string;
}
