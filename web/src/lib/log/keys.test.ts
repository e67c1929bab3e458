import { describe, expect, it } from 'vitest';

import { key_value_pair, make_key, parse_key } from './keys';

const E = 'e1';

describe('key grammar', () => {
  it.each([
    ['event/e1/fencer/ab12cd34', { event: 'e1', kind: 'fencer', rest: ['ab12cd34'] }],
    ['event/e1/format', { event: 'e1', kind: 'format', rest: [] }],
    ['event/e1/where/pool/d1/2/a:b', { event: 'e1', kind: 'where', rest: ['pool', 'd1', '2', 'a:b'] }],
    ['event/e1/lineup/de/t1/r8-1/0', { event: 'e1', kind: 'lineup', rest: ['de', 't1', 'r8-1', '0'] }],
    ['event//format', null],
    ['event/e1/colour', null],
    ['events/e1/format', null],
    ['event/e1', null],
    ['format', null],
  ])('%s', (key, parsed) => {
    expect(parse_key(key)).toEqual(parsed);
  });

  it('makes keys with their parts and pairs for the sync session', () => {
    expect(make_key('bout', E, 'd1', 'a:b')).toBe('event/e1/bout/d1/a:b');
    expect(make_key('pools', E, 2)).toBe('event/e1/pools/2');
    expect(key_value_pair('present', E, 'f1', true)).toEqual(['event/e1/present/f1', true]);
  });
});
