import { describe, expect, it } from 'vitest';

import { entry } from '../../../test/entries';
import { head_origin } from './conflicts';
import { make_key } from './keys';

const K = make_key('format', 'e1');

describe('conflict origins', () => {
  it.each([
    ['acc.1234abcd/000003', 'acc.1234abcd', { kind: 'this-laptop' }],
    ['acc.99999999/000001', 'acc.1234abcd', { kind: 'same-account' }],
    ['lan7-deadbeef/000001', 'acc.1234abcd', { kind: 'other-device', tag: 'lan7' }],
    ['other.cafebabe/000001', 'acc.1234abcd', { kind: 'other-device', tag: 'cafe' }],
  ])('%s seen from %s', (id, device, origin) => {
    expect(head_origin(entry(id, K, 1), device)).toEqual(origin);
  });
});

describe('conflict origin text', () => {
  it('gives the time and where the head was typed', async () => {
    const { conflict_origin_text } = await import('./conflicts');
    const { make_translator } = await import('../i18n/translator');
    const { ENGLISH } = await import('../i18n/index');
    const tr = make_translator('en', 'en-GB', null, ENGLISH);
    const head = { ...entry('lan7-deadbeef/000001', K, 1), at: new Date(2026, 9, 3, 9, 41).toISOString() };
    expect(conflict_origin_text(tr, head, 'acc.1234abcd')).toBe('09:41, from another device (lan7)');
  });
});
