// A view derived again from the log is a new tree of new objects even where
// nothing changed. Handing the screen the objects it already shows wherever
// the values are the same lets everything that reads an unchanged part (a
// pool sheet, a bout, a ranking row) skip its update.

const is_plain = (v: object): v is Record<string, unknown> => {
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

/**
 * `next`, with each array and plain object that equals its counterpart in
 * `prev` (same place, same values) replaced by that counterpart; `prev`
 * itself when the two are equal throughout. Anything else (maps, class
 * instances, functions) is equal only to itself.
 */
export function kept<T>(prev: unknown, next: T): T {
  if (prev === next || typeof next !== 'object' || next === null || typeof prev !== 'object' || prev === null) {
    return (Object.is(prev, next) ? prev : next) as T;
  }
  if (Array.isArray(next)) {
    if (!Array.isArray(prev)) return next;
    // Copied only from the first part that differs.
    let out: unknown[] | null = prev.length === next.length ? null : [];
    for (let i = 0; i < next.length; i++) {
      const k = kept(prev[i], next[i]);
      if (out === null && k !== prev[i]) out = prev.slice(0, i);
      if (out !== null) out.push(k);
    }
    return (out ?? prev) as T;
  }
  if (Array.isArray(prev) || !is_plain(next) || !is_plain(prev)) return next;
  const keys = Object.keys(next);
  const values: unknown[] = new Array(keys.length);
  let same = keys.length === Object.keys(prev).length;
  for (let j = 0; j < keys.length; j++) {
    const key = keys[j];
    const had = Object.hasOwn(prev, key);
    values[j] = had ? kept(prev[key], next[key]) : next[key];
    if (!had || values[j] !== prev[key]) same = false;
  }
  if (same) return prev as T;
  const out: Record<string, unknown> = Object.create(Object.getPrototypeOf(next));
  for (let j = 0; j < keys.length; j++) out[keys[j]] = values[j];
  return out as T;
}
