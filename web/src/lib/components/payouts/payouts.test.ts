import { describe, expect, it } from 'vitest';

import { country_choices, currency_choices, currency_of, new_account_country, opening, PAYOUT_CURRENCIES } from './payouts';

describe('payout countries and currencies', () => {
  it('lists the currencies once each, in order of first use', () => {
    expect(PAYOUT_CURRENCIES).toEqual(['gbp', 'eur', 'chf', 'sek', 'nok', 'dkk', 'pln', 'huf', 'usd', 'cad', 'aud', 'nzd', 'jpy', 'sgd']);
  });

  it.each([
    ['GER', 'DE', 'eur'],
    ['BRA', 'GB', 'gbp'],
    ['SUI', 'CH', 'chf'],
    ['', 'GB', 'gbp'],
  ])('a user in %s gets %s and %s', (own, country, currency) => {
    expect(new_account_country(own)).toBe(country);
    expect(currency_of(country)).toBe(currency);
  });

  it('puts the chosen country’s currency first', () => {
    expect(currency_choices('ch').slice(0, 4)).toEqual(['chf', 'gbp', 'eur', 'sek']);
    expect(currency_choices('BR')[0]).toBe('gbp');
    expect(currency_of(' jp ')).toBe('jpy');
  });

  it('suggests nearby payout countries first, then the rest by name', () => {
    const choices = country_choices({ locale: 'en-GB', preferred: ['FRA'], timeZone: 'Europe/Paris', languages: ['fr-FR'] });
    expect(choices[0]).toMatchObject({ iso: 'FR', name: 'France', suggested: true });
    const rest = choices.filter((c) => !c.suggested).map((c) => c.name);
    expect(rest).toEqual([...rest].sort((a, b) => a.localeCompare(b, 'en-GB')));
    expect(choices).toHaveLength(24);
  });
});

describe('opening an address the service returned', () => {
  const page = 'https://vanto.test';
  it.each([
    ['https://connect.stripe.test/setup/abc', false, { kind: 'leave', url: 'https://connect.stripe.test/setup/abc' }],
    ['/payouts/p1?connected=1', false, { kind: 'refetch' }],
    ['https://connect.stripe.test/x', true, { kind: 'system', url: 'https://connect.stripe.test/x' }],
    ['javascript:alert(1)', false, { kind: 'refused' }],
    ['file:///etc/passwd', true, { kind: 'refused' }],
    ['data:text/html,hi', false, { kind: 'refused' }],
  ])('%s (desktop %s)', (url, desktop, expected) => {
    expect(opening(url, page, desktop)).toEqual(expected);
  });
});
