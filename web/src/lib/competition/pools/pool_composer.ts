// Composing a round of pools: fencers dealt by seed in serpentine order, each
// place taking the best-seeded of the next few who breaks no separation rule,
// then exchanges within one band that lower the clash counts without raising
// any of them.

export type Criterion = 'club' | 'division' | 'nation';

/** One fencer as the composer sees them, given in seed order. */
export interface ComposerFencer {
  id: string;
  /** The ranking position (first round) or the seed (later rounds); null when unranked. */
  rank: number | null;
  /** The fencer's normalised values per criterion; a missing criterion is an empty list. */
  groups: Partial<Record<Criterion, readonly string[]>>;
}

export interface ComposerMove {
  id: string;
  /** The pool a pure serpentine deal gives (from 0). */
  from: number;
  to: number;
}

export interface Clash {
  pool: number;
  criterion: Criterion;
  /** The normalised value the fencers share. */
  value: string;
  /** Those fencers, in pool order. */
  ids: string[];
  /** After hand moves: whether a hand move made it. */
  byHand?: boolean;
}

export interface Composition {
  pools: string[][];
  moves: ComposerMove[];
  clashes: Clash[];
}

/** The pool of each place when fencers are dealt by seed: along the pools, back, along again. */
export function serpentine_order(sizes: readonly number[]): number[] {
  const out: number[] = [];
  const largest = Math.max(0, ...sizes);
  for (let r = 0; r < largest; r++) {
    const row = sizes.flatMap((size, p) => (size > r ? [p] : []));
    if (r % 2 === 1) row.reverse();
    out.push(...row);
  }
  return out;
}

export const normalise_club = (s: string): string => s.trim().toLowerCase().replace(/\s+/g, ' ');
export const normalise_nation = (s: string): string => s.trim().toUpperCase();

// The composer's working state: values interned per criterion, and how many
// fencers of each value every pool holds.
class Tally {
  readonly values: number[][][]; // fencer → criterion → value numbers
  readonly names: string[][]; // criterion → value number → value
  readonly totals: number[][]; // criterion → value → fencers with it
  readonly counts: Int32Array[][]; // criterion → value → per pool
  readonly caps: number[][];

  constructor(
    fencers: readonly ComposerFencer[],
    readonly criteria: readonly Criterion[],
    readonly P: number,
  ) {
    this.names = criteria.map(() => []);
    const index = criteria.map(() => new Map<string, number>());
    this.values = fencers.map((f) =>
      criteria.map((c, ci) => {
        const own = new Set<number>();
        for (const v of f.groups[c] ?? []) {
          let n = index[ci].get(v);
          if (n === undefined) {
            n = this.names[ci].push(v) - 1;
            index[ci].set(v, n);
          }
          own.add(n);
        }
        return [...own];
      }),
    );
    this.totals = this.names.map((vs) => vs.map(() => 0));
    for (const per of this.values) per.forEach((vs, ci) => vs.forEach((v) => this.totals[ci][v]++));
    this.caps = this.totals.map((ts) => ts.map((t) => Math.ceil(t / P)));
    this.counts = this.names.map((vs) => vs.map(() => new Int32Array(P)));
  }

  add(f: number, pool: number, by: number): void {
    this.values[f].forEach((vs, ci) => vs.forEach((v) => (this.counts[ci][v][pool] += by)));
  }

  clashes_at(ci: number, v: number, pool: number): number {
    return this.counts[ci][v][pool] > this.caps[ci][v] ? 1 : 0;
  }

  clash_vector(): number[] {
    return this.counts.map((vs, ci) => {
      let n = 0;
      vs.forEach((perPool, v) => perPool.forEach((c) => (n += c > this.caps[ci][v] ? 1 : 0)));
      return n;
    });
  }

  in_clash(f: number, pool: number): boolean {
    return this.values[f].some((vs, ci) => vs.some((v) => this.clashes_at(ci, v, pool) === 1));
  }
}

function bands_of(sizes: readonly number[], n: number): number[] {
  const out: number[] = [];
  for (let band = 0; out.length < n; band++) {
    const width = sizes.filter((s) => s > band).length;
    if (width === 0) break;
    for (let k = 0; k < width && out.length < n; k++) out.push(band);
  }
  return out;
}

/** The pools, the fencers moved off their serpentine place and the clashes left. */
export function compose_pools(fencers: readonly ComposerFencer[], sizes: readonly number[], criteria: readonly Criterion[], banded: boolean): Composition {
  const total = sizes.reduce((a, b) => a + b, 0);
  if (total !== fencers.length) throw new Error(`Pools of ${total} places for ${fencers.length} fencers`);
  const P = sizes.length;
  if (banded) {
    let at = 0;
    return { pools: sizes.map((size) => fencers.slice(at, (at += size)).map((f) => f.id)), moves: [], clashes: [] };
  }
  const tally = new Tally(fencers, criteria, P);
  const targets = serpentine_order(sizes);
  const poolOf = new Int32Array(fencers.length);
  const filled = new Int32Array(P);

  // Dealing: each place takes, among the next P fencers, the one whose break
  // vector (a flag per criterion, the first deciding) is smallest.
  const remaining = fencers.map((_, i) => i);
  for (const target of targets) {
    let best = 0;
    let bestVector = Infinity;
    for (let k = 0; k < Math.min(P, remaining.length) && bestVector > 0; k++) {
      const f = remaining[k];
      let vector = 0;
      tally.values[f].forEach((vs, ci) => {
        const broken = vs.some((v) => {
          const counts = tally.counts[ci][v];
          const here = counts[target];
          if (here === 0) return false;
          for (let p = 0; p < P; p++) if (filled[p] < sizes[p] && counts[p] < here) return true;
          return false;
        });
        if (broken) vector |= 1 << (criteria.length - 1 - ci);
      });
      if (vector < bestVector) {
        best = k;
        bestVector = vector;
      }
    }
    const f = remaining.splice(best, 1)[0];
    poolOf[f] = target;
    filled[target]++;
    tally.add(f, target, 1);
  }

  // Exchanges: a clashing fencer with another of the same band or the next,
  // kept when no criterion's clash count rises and one falls.
  const bands = bands_of(sizes, fencers.length);
  const swap = (a: number, b: number) => {
    const pa = poolOf[a];
    const pb = poolOf[b];
    tally.add(a, pa, -1);
    tally.add(b, pb, -1);
    tally.add(a, pb, 1);
    tally.add(b, pa, 1);
    poolOf[a] = pb;
    poolOf[b] = pa;
  };
  const local_clashes = (a: number, b: number): number[] => {
    const pa = poolOf[a];
    const pb = poolOf[b];
    return criteria.map((_, ci) => {
      let n = 0;
      for (const v of new Set([...tally.values[a][ci], ...tally.values[b][ci]])) n += tally.clashes_at(ci, v, pa) + tally.clashes_at(ci, v, pb);
      return n;
    });
  };
  const exchangeable = (a: number, b: number) =>
    fencers[a].rank === fencers[b].rank || (Math.abs(bands[a] - bands[b]) <= 1 && bands[a] !== 0 && bands[b] !== 0);
  let exchanged = true;
  while (exchanged) {
    exchanged = false;
    const clashing = fencers.map((_, i) => i).filter((i) => tally.in_clash(i, poolOf[i]));
    for (const a of clashing) {
      for (let d = 1; d < fencers.length && !exchanged; d++) {
        for (const b of [a - d, a + d]) {
          if (b < 0 || b >= fencers.length || poolOf[a] === poolOf[b] || !exchangeable(a, b)) continue;
          const before = local_clashes(a, b);
          swap(a, b);
          const after = local_clashes(a, b);
          if (after.every((x, ci) => x <= before[ci]) && after.some((x, ci) => x < before[ci])) {
            exchanged = true;
            break;
          }
          swap(a, b);
        }
      }
      if (exchanged) break;
    }
  }

  const pools: string[][] = sizes.map(() => []);
  fencers.forEach((f, i) => pools[poolOf[i]].push(f.id));
  const moves = fencers.flatMap((f, i) => (poolOf[i] !== targets[i] ? [{ id: f.id, from: targets[i], to: poolOf[i] }] : []));
  const clashes: Clash[] = [];
  criteria.forEach((criterion, ci) => {
    tally.names[ci].forEach((value, v) => {
      for (let p = 0; p < P; p++) {
        if (tally.clashes_at(ci, v, p) === 0) continue;
        const ids = fencers.filter((_, i) => poolOf[i] === p && tally.values[i][ci].includes(v)).map((f) => f.id);
        clashes.push({ pool: p, criterion, value, ids });
      }
    });
  });
  return { pools, moves, clashes };
}

/** A fencer of the round as the draw reads them. */
export interface DrawFencer {
  id: string;
  /** Position in the round's order + 1. */
  seed: number;
  rank: number | null;
  club: string;
  division?: string;
  nation: string;
}

/** The separation rules of a draw, most important first. */
export function draw_criteria(fencers: readonly DrawFencer[], nationFirst: boolean): { criteria: Criterion[]; regions: boolean } {
  const regions = fencers.some((f) => (f.division ?? '').trim() !== '');
  if (nationFirst) return { criteria: regions ? ['nation', 'club', 'division'] : ['nation', 'club'], regions };
  return { criteria: regions ? ['club', 'division', 'nation'] : ['club'], regions };
}

/** Composes a round from its fencers in seed order: later rounds separate by seed, the first by ranking. */
export function draw_pools(fencers: readonly DrawFencer[], sizes: readonly number[], laterRound: boolean, nationFirst: boolean, banded: boolean): Composition {
  const { criteria, regions } = draw_criteria(fencers, nationFirst);
  const one = (v: string) => (v === '' ? [] : [v]);
  const input = fencers.map((f): ComposerFencer => ({
    id: f.id,
    rank: laterRound ? f.seed : f.rank,
    groups: {
      club: one(normalise_club(f.club)),
      division: regions ? one(normalise_club(f.division ?? '')) : [],
      nation: nationFirst || regions ? one(normalise_nation(f.nation)) : [],
    },
  }));
  return compose_pools(input, sizes, criteria, banded);
}
