// How many pools a round can have and how big each is: pools of 3 to 16
// fencers differing by at most one, larger pools first.
import type { Translator } from '../../i18n/translator';

export const MIN_POOL = 3;
export const MAX_POOL = 16;

/** Every way to split the fencers into pools, fewest pools first. */
export function pool_size_options(count: number): number[][] {
  const out: number[][] = [];
  for (let p = 1; p * MIN_POOL <= count; p++) {
    const base = Math.floor(count / p);
    const extra = count % p;
    if ((extra > 0 ? base + 1 : base) > MAX_POOL) continue;
    out.push(Array.from({ length: p }, (_, i) => (i < extra ? base + 1 : base)));
  }
  return out;
}

/** Pools of about seven: the option with ceil(count / 7) pools, unless it has a pool below 6. */
export function default_pool_sizes(count: number): number[] | null {
  const pools = Math.ceil(count / 7);
  const option = pool_size_options(count).find((sizes) => sizes.length === pools);
  return option !== undefined && Math.min(...option) >= 6 ? option : null;
}

const same = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((x, i) => x === b[i]);

/** The option the draw form starts on: the organiser's last choice for the round, else the default, else pools of at most 7, else the first. */
export function preselected_pool_sizes(count: number, lastChosen: readonly number[] | null = null): number[] | null {
  const options = pool_size_options(count);
  if (lastChosen !== null) {
    const kept = options.find((o) => same(o, lastChosen));
    if (kept !== undefined) return kept;
  }
  return default_pool_sizes(count) ?? options.find((o) => Math.max(...o) <= 7) ?? options[0] ?? null;
}

export const is_pool_size_option = (count: number, sizes: readonly number[]): boolean => pool_size_options(count).some((o) => same(o, sizes));

/** "3 pools of 7 and 6", "One pool of 5". */
export function pool_sizes_label(tr: Translator, sizes: readonly number[]): string {
  const pools = sizes.length === 1 ? tr.t('pool_sizes_one') : tr.t('pool_sizes_many', { count: sizes.length });
  const distinct = [...new Set(sizes)].join(tr.t('pool_sizes_and'));
  return tr.t('pool_sizes_option', { value1: pools, value2: distinct });
}
