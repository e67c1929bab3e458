import { describe, expect, it } from 'vitest';

import { machines_competition } from './machines_competition';

const LIST = [
  { id: 'elsewhere', starts: '2026-06-06', ends: '2026-06-07', place: 'v2' },
  { id: 'early', starts: '2026-05-01', ends: '2026-05-01', place: 'v1' },
  { id: 'today', starts: '2026-06-05', ends: '2026-06-07', place: 'v1' },
];

describe('the machines page’s competition', () => {
  it.each([
    ['today', '2026-06-06', null, 'today'],
    ['a chosen one still listed stays', '2026-06-06', 'elsewhere', 'elsewhere'],
    ['a chosen one no longer listed goes', '2026-06-06', 'gone', 'today'],
    ['no venue competition today: its first', '2026-07-01', null, 'early'],
  ])('%s', (_, today, chosen, expected) => {
    expect(machines_competition(LIST, 'v1', chosen, today)).toBe(expected);
  });

  it('falls back to the first listed, else none', () => {
    expect(machines_competition(LIST, 'v9', null, '2026-06-06')).toBe('elsewhere');
    expect(machines_competition([], 'v1', null, '2026-06-06')).toBeNull();
  });
});
