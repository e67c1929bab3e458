import { describe, expect, it } from 'vitest';

import { LogRegister } from './register';
import { NOTHING, read_key_value, read_value, record, list_of, pair_of, count, text, nullable, one_of, set_reader } from './readers';
import { conflicting_keys } from './conflicts';
import { make_key } from './keys';
import { entry } from '../../../test/entries';

const E = 'e1';
const K = make_key('format', E);

describe('heads', () => {
  const a = entry('x.1/000001', K, 'a');
  const b = entry('y.1/000001', K, 'b', ['x.1/000001']);

  it('do not depend on the order entries arrive in', () => {
    for (const order of [
      [a, b],
      [b, a],
    ]) {
      const r = new LogRegister('me', order);
      expect(r.read().get(K)).toEqual([b]);
    }
  });

  it('list two writes made without seeing each other, smallest id first, until a write settles them', () => {
    const c1 = entry('zz.2/000001', K, 'z', ['x.1/000001']);
    const c2 = entry('aa.2/000001', K, 'y', ['x.1/000001']);
    const r = new LogRegister('me.1', [a, c1, c2]);
    const log = r.read();
    expect(log.get(K)!.map((h) => h.id)).toEqual(['aa.2/000001', 'zz.2/000001']);
    expect(read_value(log, 'format', E)).toBe('y');
    expect(conflicting_keys(log, E)).toEqual([[K, [c2, c1]]]);
    expect(conflicting_keys(log, 'other')).toEqual([]);
    const settled = r.write(K, 'z');
    expect(settled.replaces).toEqual(['aa.2/000001', 'zz.2/000001']);
    expect(r.read().get(K)).toEqual([settled]);
    // A device that sees the same entries in another order agrees.
    expect(new LogRegister('other', [settled, c1, a, c2]).read().get(K)).toEqual([settled]);
  });

  it('order ids by code units, whatever the locale collates', () => {
    // Danish collation puts "aa" after "z"; every device must agree anyway.
    const r = new LogRegister('me', [entry('aa.1/000001', K, 1), entry('z.1/000001', K, 2), entry('A.1/000001', K, 3)]);
    expect(
      r
        .read()
        .get(K)!
        .map((h) => h.id),
    ).toEqual(['A.1/000001', 'aa.1/000001', 'z.1/000001']);
  });

  it('are untouched by a replaces naming an entry of another key', () => {
    const other = make_key('targets', E);
    const r = new LogRegister('me', [a, entry('y.1/000002', other, 5, ['x.1/000001'])]);
    expect(r.read().get(K)).toEqual([a]);
  });

  it('never hold an entry that names itself, nor one replaced before it arrived', () => {
    const self = entry('s.1/000001', K, 1, ['s.1/000001']);
    expect(new LogRegister('me', [self]).read().has(K)).toBe(false);
    const late = new LogRegister('me', [b]);
    late.merge([a]);
    expect(late.read().get(K)).toEqual([b]);
  });
});

describe('merge and sequence numbers', () => {
  it('adds each id once, also when a list repeats it, and gives only the new ones', () => {
    const a = entry('x.1/000001', K, 'a');
    const r = new LogRegister('me');
    expect(r.merge([a, a])).toEqual([a]);
    expect(r.merge([a, entry('x.1/000002', K, 'b', [a.id])]).map((e) => e.id)).toEqual(['x.1/000002']);
    expect(r.entries.map((e) => e.id)).toEqual(['x.1/000001', 'x.1/000002']);
  });

  it("continue after the register's own highest id and ignore other devices", () => {
    const r = new LogRegister('dev.1', [entry('dev.1/000007', K, 1), entry('dev.2/000099', K, 2), entry('dev.10/000050', K, 3)]);
    expect(r.write(K, 4).id).toBe('dev.1/000008');
    const fresh = new LogRegister('fresh.1');
    expect(fresh.write(K, 1, '2026-10-03T09:00:00.000Z')).toEqual({
      id: 'fresh.1/000001',
      key: K,
      value: 1,
      replaces: [],
      at: '2026-10-03T09:00:00.000Z',
    });
    const big = new LogRegister('b', [entry('b/999999', K, 1)]);
    expect(big.write(K, 2).id).toBe('b/1000000');
  });
});

describe('value readers', () => {
  const hits = pair_of(count);
  set_reader('bout', record({ hits }, { done: one_of([true]) }));
  const bout = make_key('bout', E, 'd1', 'a:b');

  it('count a value that fails its reader as not set, while the key keeps its head', () => {
    const r = new LogRegister('me', [entry('x/000001', bout, { hits: [5, 3, 1] }), entry('y/000001', bout, { hits: [5, 2] })]);
    const log = r.read();
    expect(read_value(log, 'bout', E, 'd1', 'a:b')).toBe(NOTHING);
    expect(conflicting_keys(log, E)).toHaveLength(1);
  });

  it('drop unlisted fields and keep optional ones only when they read', () => {
    expect(read_key_value(bout, { hits: [5, 2], done: true, extra: 1 })).toEqual({ hits: [5, 2], done: true });
    expect(read_key_value(bout, { hits: [5, 2], done: 'yes' })).toEqual({ hits: [5, 2] });
    expect(read_key_value(bout, [5, 2])).toBe(NOTHING);
    expect(read_key_value(bout, null)).toBe(null);
    expect(read_key_value('not/a/key', 1)).toBe(NOTHING);
  });

  it('read a null head as not set', () => {
    const log = new LogRegister('me', [entry('x/000001', K, null)]).read();
    expect(read_value(log, 'format', E)).toBe(NOTHING);
  });

  it.each([
    [list_of(text), ['a', 'b'], ['a', 'b']],
    [list_of(text), ['a', 1], NOTHING],
    [nullable(count), null, null],
    [nullable(count), -1, NOTHING],
    [count, 2.5, NOTHING],
    [pair_of(text), ['a'], NOTHING],
  ])('rule %#', (reader, value, read) => {
    expect(reader(value)).toEqual(read);
  });
});
