import { describe, expect, it } from 'vitest';

import { kept } from './kept';

describe('kept', () => {
  const prev = {
    pools: [
      {
        number: 1,
        bouts: [
          { key: 'a', result: { hits: [5, 3] } },
          { key: 'b', result: null },
        ],
      },
      { number: 2, bouts: [{ key: 'c', result: null }] },
    ],
    fenced: 1,
  };

  it('gives back the old tree when the new one has the same values', () => {
    expect(kept(prev, structuredClone(prev))).toBe(prev);
  });

  it('keeps every unchanged part and takes the changed values', () => {
    const next = structuredClone(prev);
    next.pools[0].bouts[1].result = { hits: [2, 5] } as never;
    next.fenced = 2;
    const got = kept(prev, next);
    expect(got).toEqual(next);
    expect(got).not.toBe(prev);
    expect(got.pools[1]).toBe(prev.pools[1]);
    expect(got.pools[0]).not.toBe(prev.pools[0]);
    expect(got.pools[0].bouts[0]).toBe(prev.pools[0].bouts[0]);
  });

  it.each([
    ['a longer array', [1, 2], [1, 2, 3]],
    ['a shorter array', [1, 2, 3], [1, 2]],
    ['a key more', { a: 1 }, { a: 1, b: undefined }],
    ['a key less', { a: 1, b: 2 }, { a: 1 }],
    ['an array for an object', { 0: 1 }, [1]],
    ['an object for an array', [1], { 0: 1 }],
    ['null for an object', { a: 1 }, null],
  ])('takes the new value for %s', (_name, before, after) => {
    const got = kept(before, after);
    expect(got).toEqual(after);
    expect(got === before).toBe(false);
  });

  it('holds a map or class instance equal only to itself', () => {
    const m = new Map([[1, 2]]);
    expect(kept({ m }, { m: new Map([[1, 2]]) }).m).not.toBe(m);
    expect(kept({ m }, { m }).m).toBe(m);
  });
});
