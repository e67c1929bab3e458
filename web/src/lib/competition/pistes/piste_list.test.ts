import { describe, expect, it } from 'vitest';

import { compress_piste_list, parse_piste_list } from './piste_list';

describe('piste lists', () => {
  it.each([
    ['1-4, 7', ['1', '2', '3', '4', '7']],
    ['3 – 5', ['3', '4', '5']],
    ['5-3', ['5-3']],
    ['1-150', ['1-150']],
    ['0-100', ['0-100']],
    ['Piste A\npiste a, , Finals', ['Piste A', 'Finals']],
  ])('parse_piste_list(%j)', (text, names) => expect(parse_piste_list(text)).toEqual(names));

  it('keeps at most 100 names and compresses runs of three or more', () => {
    expect(parse_piste_list('1-100')).toHaveLength(100);
    expect(parse_piste_list('1-99, A, B, C')).toHaveLength(100);
    expect(compress_piste_list(['1', '2', '3', '5', '6', 'A'])).toBe('1-3, 5, 6, A');
    expect(compress_piste_list(['7', '8'])).toBe('7, 8');
  });
});
