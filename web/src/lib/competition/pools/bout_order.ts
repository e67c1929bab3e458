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
 */
export function mates_first(standard: readonly Bout[], mateOf: (x: number, y: number) => boolean, steps = SEARCH_STEPS): Bout[] {
  const m = standard.length;
  const isMate = standard.map(([x, y]) => mateOf(x, y));
  const mateLeft = new Map<number, number>();
  const bump = (x: number, by: number) => mateLeft.set(x, (mateLeft.get(x) ?? 0) + by);
  standard.forEach(([x, y], i) => {
    if (isMate[i]) (bump(x, 1), bump(y, 1));
  });
  const last = new Map<number, number>();
  const used = new Array<boolean>(m).fill(false);
  const path: number[] = [];
  const rest = (x: number, step: number) => {
    const at = last.get(x);
    return at === undefined ? step + 99 : step - at;
  };
  const rest_of = (i: number, step: number) => Math.min(rest(standard[i][0], step), rest(standard[i][1], step));
  const take = (i: number) => {
    used[i] = true;
    path.push(i);
    if (isMate[i]) (bump(standard[i][0], -1), bump(standard[i][1], -1));
  };
  let budget = steps;

  const search = (): boolean => {
    const step = path.length;
    if (step === m) return true;
    const previous = step > 0 ? standard[path[step - 1]] : undefined;
    const candidates: number[] = [];
    for (let i = 0; i < m; i++) {
      if (used[i] || shares(standard[i], previous)) continue;
      const [x, y] = standard[i];
      if (!isMate[i] && ((mateLeft.get(x) ?? 0) > 0 || (mateLeft.get(y) ?? 0) > 0)) continue;
      candidates.push(i);
    }
    const rests = new Map(candidates.map((i) => [i, rest_of(i, step)]));
    candidates.sort((a, b) => Number(isMate[b]) - Number(isMate[a]) || rests.get(b)! - rests.get(a)! || a - b);
    for (const i of candidates) {
      if (budget-- <= 0) return false;
      const [x, y] = standard[i];
      const lastX = last.get(x);
      const lastY = last.get(y);
      take(i);
      last.set(x, step);
      last.set(y, step);
      if (search()) return true;
      path.pop();
      used[i] = false;
      if (isMate[i]) (bump(x, 1), bump(y, 1));
      if (lastX === undefined) last.delete(x);
      else last.set(x, lastX);
      if (lastY === undefined) last.delete(y);
      else last.set(y, lastY);
    }
    return false;
  };
  if (search()) return path.map((i) => standard[i]);

  // Greedy: whatever the search left behind is dropped and built afresh.
  used.fill(false);
  path.length = 0;
  last.clear();
  mateLeft.clear();
  standard.forEach(([x, y], i) => {
    if (isMate[i]) (bump(x, 1), bump(y, 1));
  });
  for (let step = 0; step < m; step++) {
    const open = standard.map((_, i) => i).filter((i) => !used[i]);
    const fit = open.filter((i) => isMate[i] || ((mateLeft.get(standard[i][0]) ?? 0) === 0 && (mateLeft.get(standard[i][1]) ?? 0) === 0));
    let best = -1;
    let bestRest = -Infinity;
    for (const i of fit.length > 0 ? fit : open) {
      const r = rest_of(i, step);
      if (r > bestRest) ((best = i), (bestRest = r));
    }
    take(best);
    last.set(standard[best][0], step);
    last.set(standard[best][1], step);
  }
  return path.map((i) => standard[i]);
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
