import { describe, expect, it } from 'vitest';

import { balance, filter_registrations, refund_amount, refund_state_key, registrations_of } from './registrations';

const ROWS = registrations_of([
  { id: 'r1', eventId: 'e1', given: 'Zoë', family: 'Ångström', club: 'Lund', payerEmail: 'pay@ex.org', status: 'confirmed', amount: 1500, refunded: 500 },
  { id: 'r2', eventId: 'e2', given: 'Ann', family: 'Lee', club: 'Salle Nord', payerEmail: 'ann@ex.org', status: 'withdrawn', amount: 1000, refunded: 1000 },
  { given: 'no id' },
  'not a row',
]);

describe('registrations', () => {
  it('filters by name, club or payer in any case, and by event', () => {
    expect(filter_registrations(ROWS, 'ÅNG', '').map((r) => r.id)).toEqual(['r1']);
    expect(filter_registrations(ROWS, 'nord', '').map((r) => r.id)).toEqual(['r2']);
    expect(filter_registrations(ROWS, 'ex.org', 'e2').map((r) => r.id)).toEqual(['r2']);
    expect(filter_registrations(ROWS, '', '')).toHaveLength(2);
  });

  it.each([
    ['10.00', 1000],
    ['10', 1000],
    ['10.01', null],
    ['0', null],
    ['', null],
    ['-5', null],
    ['x', null],
  ])('a refund of %s against a balance of 10.00 sends %s', (text, minor) => {
    expect(refund_amount(text, 'eur', balance(ROWS[0]))).toBe(minor);
  });

  it('names the refund state', () => {
    expect(ROWS.map(refund_state_key)).toEqual(['refund_partial', 'refund_refunded']);
  });
});
