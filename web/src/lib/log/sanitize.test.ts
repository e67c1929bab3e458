import { describe, expect, it } from 'vitest';

import { entry } from '../../../test/entries';
import { make_key } from './keys';
import { sanitize_entry, sanitize_value } from './sanitize';

const K = make_key('format', 'e1');

describe('sanitizing', () => {
  it('drops NUL characters and replaces unpaired surrogates, keeping the same object when clean', () => {
    expect(sanitize_value('a\u0000b')).toBe('ab');
    expect(sanitize_value('x\uD800y\uDC00')).toBe('x\uFFFDy\uFFFD');
    expect(sanitize_value('ok 😀')).toBe('ok 😀');
    const clean = { a: ['x', { b: 1 }] };
    expect(sanitize_value(clean)).toBe(clean);
    const dirty = { a: ['x', { b: 'c\u0000' }], n: 1 };
    const fixed = sanitize_value(dirty);
    expect(fixed).toEqual({ a: ['x', { b: 'c' }], n: 1 });
    expect(dirty.a[1]).toEqual({ b: 'c\u0000' });
    const e = entry('x/000001', K, 'fine');
    expect(sanitize_entry(e)).toBe(e);
    expect(sanitize_entry({ ...e, value: '\u0000' }).value).toBe('');
  });
});
