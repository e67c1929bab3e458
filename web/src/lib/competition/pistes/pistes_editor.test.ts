import { describe, expect, it } from 'vitest';

import { add_named, add_range, field_value, proposed_range } from './pistes_editor';

describe('pistes editor', () => {
  it.each([
    [[], { from: 1, to: 12 }],
    [['1', '2', '3', '4', '5', '6', '7', '8'], { from: 9, to: 16 }],
    [['Finals', '3', '12a'], { from: 4, to: 11 }],
    [['995'], { from: 996, to: 999 }],
  ])('proposes from %j', (names, expected) => {
    expect(proposed_range(names)).toEqual(expected);
  });

  it.each([
    [['1', '2'], '2', '4', ['1', '2', '3', '4']],
    [[], '5', '3', null],
    [[], '0', '3', null],
    [[], '', '3', null],
    [['Red'], '1.9', '2.2', ['Red', '1', '2']],
  ])('adds the range to %j: %s-%s', (names, first, last, expected) => {
    expect(add_range(names, first, last)).toEqual(expected);
  });

  it('adds named pistes once, ignoring case', () => {
    expect(add_named(['Red'], 'red, Blue')).toEqual(['Red', 'Blue']);
    expect(add_named(['Red'], ' , ')).toBeNull();
  });

  it('sends names typed but not added', () => {
    expect(field_value(['1', '2', '3'], 'Finals')).toBe('1-3, Finals');
    expect(field_value(['1', '2', '3'], '')).toBe('1-3');
  });
});
