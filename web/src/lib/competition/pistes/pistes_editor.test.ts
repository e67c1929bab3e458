import { describe, expect, it } from 'vitest';

import { add_named, add_range, add_typed_range, field_proposal, field_value, proposed_range } from './pistes_editor';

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

  it.each([
    // A field typed in and cleared is empty again: both take the proposal.
    [[], null, null, ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12']],
    [[], undefined, '', ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12']],
    [[], null, 40, Array.from({ length: 40 }, (_, i) => String(i + 1))],
    // A first number alone adds that piste.
    [['1', '2'], 7, null, ['1', '2', '7']],
    [['1', '2'], '7', '', ['1', '2', '7']],
    [[], 5, 3, null],
  ])('adds the fields %j: %j to %j', (names, from, to, expected) => {
    expect(add_typed_range(names, from, to)).toEqual(expected);
  });

  it('proposes a first number typed alone as the last', () => {
    expect(field_proposal(['1', '2'], 7)).toEqual({ from: 7, to: 7 });
    expect(field_proposal(['1', '2'], null)).toEqual({ from: 3, to: 10 });
  });
});
