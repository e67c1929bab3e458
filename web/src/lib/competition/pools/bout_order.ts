// The order a pool's bouts are fenced in, and which number each fencer gets:
// clubmates (or compatriots) meet early so nobody fences a mate with a
// result already decided, and nobody fences twice in a row where the pool
// allows it.
import { standard_order, TEAM_ORDERS, TWO_PISTE_ORDERS, type Bout } from './bout_tables';

export type BoutOrderRule = 'standard' | 'team' | 'fallback';

export interface BoutOrderFencer {
  id: string;
  /** Fencers with the same team are mates; null for none. */
  team: string | null;
}

export interface BoutOrder {
  /** Fencer ids by position: position + 1 is the number on the sheet. */
  order: string[];
  /** Pairs of numbers (from 1), first the right-hand fencer, in fencing order. */
  bouts: Bout[];
  /** The piste of each bout, for pools fenced on two. */
  pistes?: (1 | 2)[];
  rule: BoutOrderRule;
}

/** The search for a mates-first order gives up after this many steps, so every device stops at the same place. */
export const SEARCH_STEPS = 4000;

function mate_groups(fencers: readonly BoutOrderFencer[]): { groups: string[][]; loose: string[] } {
  const byTeam = new Map<string, string[]>();
  for (const f of fencers) {
    if (f.team === null) continue;
    const list = byTeam.get(f.team);
    if (list) list.push(f.id);
    else byTeam.set(f.team, [f.id]);
  }
  // Largest first; the sort is stable, so equal sizes keep first-seen order.
  const groups = [...byTeam.values()].filter((g) => g.length >= 2).sort((a, b) => b.length - a.length);
  const grouped = new Set(groups.flat());
  return { groups, loose: fencers.filter((f) => !grouped.has(f.id)).map((f) => f.id) };
}

/** Puts the given fencers at the given numbers, everybody else in list order on the free ones. */
function place(fencers: readonly BoutOrderFencer[], fixed: ReadonlyMap<number, string>): string[] {
  const order: (string | null)[] = fencers.map(() => null);
  for (const [n, id] of fixed) order[n - 1] = id;
  const placed = new Set(fixed.values());
  const rest = fencers.filter((f) => !placed.has(f.id)).map((f) => f.id);
  return order.map((id) => id ?? rest.shift()!);
}

const pairs_at = (entries: [readonly string[] | undefined, Bout | undefined][]): Map<number, string> => {
  const fixed = new Map<number, string>();
  for (const [pair, bout] of entries) {
    if (pair === undefined || bout === undefined) continue;
    fixed.set(bout[0], pair[0]);
    fixed.set(bout[1], pair[1]);
  }
  return fixed;
};

function two_pistes(fencers: readonly BoutOrderFencer[], groups: string[][]): BoutOrder {
  const n = fencers.length;
  const table = TWO_PISTE_ORDERS[n];
  if (table === undefined) throw new Error(`No two-piste bout order for a pool of ${n}`);
  const [one, two] = table;
  const bouts: Bout[] = [];
  const pistes: (1 | 2)[] = [];
  for (let k = 0; k < Math.max(one.length, two.length); k++) {
    if (k < one.length) (bouts.push(one[k]), pistes.push(1));
    if (k < two.length) (bouts.push(two[k]), pistes.push(2));
  }
  const [g1, g2] = groups;
  let fixed: Map<number, string>;
  let rule: BoutOrderRule = 'standard';
  if (groups.every((g) => g.length === 2) && groups.length <= 2) {
    fixed = pairs_at([
      [g1, one[0]],
      [g2, two[0]],
    ]);
  } else if (n === 4 && g1.length === 3) {
    fixed = new Map([1, 2, 4].map((at, i) => [at, g1[i]]));
  } else if (n === 6 && g1.length === 3 && (g2 === undefined || g2.length <= 3)) {
    fixed = new Map([1, 2, 5].map((at, i) => [at, g1[i]]));
    if (g2 !== undefined) [3, 4, 6].slice(0, g2.length).forEach((at, i) => fixed.set(at, g2[i]));
  } else {
    rule = 'fallback';
    const next = g1.length >= 4 ? g1.slice(2, 4) : g2?.slice(0, 2);
    fixed = pairs_at([
      [g1.slice(0, 2), one[0]],
      [next, two[0]],
    ]);
  }
  return { order: place(fencers, fixed), bouts, pistes, rule };
}

const shares = (a: Bout, b: Bout | undefined) => b !== undefined && (a[0] === b[0] || a[0] === b[1] || a[1] === b[0] || a[1] === b[1]);

/**
 * The standard bouts reordered so mates meet first: a depth-first search that
 * never puts a fencer in two bouts running and lets non-mates fence only once
 * neither has a mate bout left; when it finds nothing within its steps, a
 * greedy pass that still keeps mates first and rests fencers longest.
 * Candidates at each step go mate bouts first, then longest rest, then table
 * order. Flat arrays throughout: a page may search a hundred pools at once.
 */
export function mates_first(standard: readonly Bout[], mateOf: (x: number, y: number) => boolean, steps = SEARCH_STEPS): Bout[] {
  const m = standard.length;
  const n = standard.reduce((top, [x, y]) => Math.max(top, x, y), 0);
  const xs = Int32Array.from(standard, (b) => b[0]);
  const ys = Int32Array.from(standard, (b) => b[1]);
  const isMate = Uint8Array.from(standard, ([x, y]) => (mateOf(x, y) ? 1 : 0));
  const mateLeft = new Int32Array(n + 1);
  const last = new Int32Array(n + 1);
  const used = new Uint8Array(m);
  const path = new Int32Array(m);
  const reset = () => {
    mateLeft.fill(0);
    last.fill(-1);
    used.fill(0);
    for (let i = 0; i < m; i++) if (isMate[i]) (mateLeft[xs[i]]++, mateLeft[ys[i]]++);
  };
  const rest = (i: number, step: number) => {
    const rx = last[xs[i]] < 0 ? step + 99 : step - last[xs[i]];
    const ry = last[ys[i]] < 0 ? step + 99 : step - last[ys[i]];
    return rx < ry ? rx : ry;
  };
  // Whether candidate a goes before b at this step.
  const before = (a: number, ra: number, b: number, rb: number) => (isMate[a] !== isMate[b] ? isMate[a] > isMate[b] : ra !== rb ? ra > rb : a < b);
  const candidates = Array.from({ length: m }, () => new Int32Array(m));
  const rests = Array.from({ length: m }, () => new Int32Array(m));
  let budget = steps;

  const search = (step: number): boolean => {
    if (step === m) return true;
    const px = step > 0 ? xs[path[step - 1]] : -1;
    const py = step > 0 ? ys[path[step - 1]] : -1;
    const list = candidates[step];
    const rs = rests[step];
    let k = 0;
    for (let i = 0; i < m; i++) {
      if (used[i]) continue;
      const x = xs[i];
      const y = ys[i];
      if (x === px || x === py || y === px || y === py) continue;
      if (!isMate[i] && (mateLeft[x] > 0 || mateLeft[y] > 0)) continue;
      // Insertion into order as it comes.
      const r = rest(i, step);
      let j = k++;
      while (j > 0 && before(i, r, list[j - 1], rs[j - 1])) {
        list[j] = list[j - 1];
        rs[j] = rs[j - 1];
        j--;
      }
      list[j] = i;
      rs[j] = r;
    }
    for (let c = 0; c < k; c++) {
      if (budget-- <= 0) return false;
      const i = list[c];
      const x = xs[i];
      const y = ys[i];
      const lastX = last[x];
      const lastY = last[y];
      used[i] = 1;
      path[step] = i;
      if (isMate[i]) (mateLeft[x]--, mateLeft[y]--);
      last[x] = step;
      last[y] = step;
      if (search(step + 1)) return true;
      used[i] = 0;
      if (isMate[i]) (mateLeft[x]++, mateLeft[y]++);
      last[x] = lastX;
      last[y] = lastY;
    }
    return false;
  };
  reset();
  if (search(0)) return Array.from(path, (i) => standard[i]);

  // Greedy: whatever the search left behind is dropped and built afresh.
  reset();
  for (let step = 0; step < m; step++) {
    let best = -1;
    let bestRest = -1;
    let bestFits = false;
    for (let i = 0; i < m; i++) {
      if (used[i]) continue;
      const fits = isMate[i] === 1 || (mateLeft[xs[i]] === 0 && mateLeft[ys[i]] === 0);
      const r = rest(i, step);
      // Bouts that fit come before all others; then the longest rest, the first in table order.
      if (best < 0 || (fits && !bestFits) || (fits === bestFits && r > bestRest)) {
        best = i;
        bestRest = r;
        bestFits = fits;
      }
    }
    used[best] = 1;
    path[step] = best;
    if (isMate[best]) (mateLeft[xs[best]]--, mateLeft[ys[best]]--);
    last[xs[best]] = step;
    last[ys[best]] = step;
  }
  return Array.from(path, (i) => standard[i]);
}

/** The positions and bout order of one pool, given its fencers in list order. */
export function bout_order(fencers: readonly BoutOrderFencer[], pistes: 1 | 2 = 1): BoutOrder {
  const n = fencers.length;
  const standard = standard_order(n);
  if (standard === null) throw new Error(`No bout order for a pool of ${n}`);
  const { groups, loose } = mate_groups(fencers);
  if (pistes === 2 && n >= 4) return two_pistes(fencers, groups);

  const largest = groups[0]?.length ?? 0;
  const team =
    n === 6 && largest === 3
      ? TEAM_ORDERS.A
      : n === 6 && largest === 4
        ? TEAM_ORDERS.B
        : n === 7 && largest === 3 && groups[1]?.length !== 3
          ? TEAM_ORDERS.C
          : null;
  if (team !== null) return { order: [...groups.flat(), ...loose], bouts: [...team], rule: 'team' };

  // The leading run of the standard order in which nobody fences twice.
  const seen = new Set<number>();
  let run = 0;
  while (run < standard.length && !seen.has(standard[run][0]) && !seen.has(standard[run][1])) {
    seen.add(standard[run][0]);
    seen.add(standard[run][1]);
    run++;
  }
  if (groups.every((g) => g.length === 2) && groups.length <= run) {
    const fixed = pairs_at(groups.map((g, k) => [g, standard[k]]));
    return { order: place(fencers, fixed), bouts: [...standard], rule: 'standard' };
  }

  const order = fencers.map((f) => f.id);
  const teamAt = fencers.map((f) => f.team);
  const mateOf = (x: number, y: number) => teamAt[x - 1] !== null && teamAt[x - 1] === teamAt[y - 1];
  return { order, bouts: mates_first(standard, mateOf), rule: 'fallback' };
}

// Orders depend only on the pattern of mates and the pistes, and many pools
// share one; a bounded memo keeps every derivation from searching again.
const memo = new Map<string, BoutOrder>();
const MEMO_LIMIT = 2000;

/** Forgets every remembered order. */
export const forget_bout_orders = (): void => memo.clear();

/** `bout_order`, remembered by the pool's pattern of mates. */
export function bout_order_cached(fencers: readonly BoutOrderFencer[], pistes: 1 | 2 = 1): BoutOrder {
  const seen = new Map<string, number>();
  const pattern = fencers.map((f) => (f.team === null ? '-' : (seen.get(f.team) ?? seen.set(f.team, seen.size).get(f.team)!))).join(',');
  const key = `${pistes}|${pattern}`;
  let found = memo.get(key);
  if (found === undefined) {
    const byIndex = fencers.map((f, i) => ({ id: String(i), team: f.team }));
    found = bout_order(byIndex, pistes);
    if (memo.size >= MEMO_LIMIT) memo.clear();
    memo.set(key, found);
  }
  return { ...found, order: found.order.map((i) => fencers[Number(i)].id), bouts: [...found.bouts], pistes: found.pistes && [...found.pistes] };
}
