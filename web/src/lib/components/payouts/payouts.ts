// Payout accounts: the countries and currencies payouts go to, the new
// account's first choices, and where an address the service returns opens.
import { iso_country_choices, iso_of_nation, type SuggestionOptions } from '../../nations/nations';

// prettier-ignore
export const PAYOUT_COUNTRIES: readonly (readonly [string, string])[] = [
  ['GB', 'gbp'], ['IE', 'eur'], ['FR', 'eur'], ['DE', 'eur'], ['IT', 'eur'], ['ES', 'eur'], ['NL', 'eur'], ['BE', 'eur'],
  ['AT', 'eur'], ['PT', 'eur'], ['FI', 'eur'], ['GR', 'eur'], ['CH', 'chf'], ['SE', 'sek'], ['NO', 'nok'], ['DK', 'dkk'],
  ['PL', 'pln'], ['HU', 'huf'], ['US', 'usd'], ['CA', 'cad'], ['AU', 'aud'], ['NZ', 'nzd'], ['JP', 'jpy'], ['SG', 'sgd'],
];

export const PAYOUT_CURRENCIES: readonly string[] = [...new Set(PAYOUT_COUNTRIES.map(([, c]) => c))];

const CURRENCY_OF = new Map(PAYOUT_COUNTRIES);

/** The currency of a payout country; gbp for any other. */
export const currency_of = (country: string): string => CURRENCY_OF.get(country.trim().toUpperCase()) ?? 'gbp';

export const is_payout_country = (iso: string): boolean => CURRENCY_OF.has(iso.trim().toUpperCase());

/** A new account's country: the user's own (a nation code) when payouts go there, else GB. */
export function new_account_country(ownNation: string): string {
  const iso = iso_of_nation(ownNation);
  return is_payout_country(iso) ? iso : 'GB';
}

/** The chosen country's currency first, then the others in the table's order. */
export function currency_choices(country: string): string[] {
  const first = currency_of(country);
  return [first, ...PAYOUT_CURRENCIES.filter((c) => c !== first)];
}

/** The country choices: the suggested ones first, then the rest by name. */
export const country_choices = (options: Omit<SuggestionOptions, 'local'> = {}) =>
  iso_country_choices(
    PAYOUT_COUNTRIES.map(([iso]) => iso),
    options,
  );

export type Opening = { kind: 'system'; url: string } | { kind: 'leave'; url: string } | { kind: 'refetch' } | { kind: 'refused' };

/**
 * Where an address the service returned goes: the system browser on the
 * desktop, the whole window for another origin, a fresh fetch for the page's
 * own. Only http and https addresses are opened.
 */
export function opening(url: string, pageOrigin: string, desktop: boolean): Opening {
  let target: URL;
  try {
    target = new URL(url, pageOrigin);
  } catch {
    return { kind: 'refused' };
  }
  if (target.protocol !== 'http:' && target.protocol !== 'https:') return { kind: 'refused' };
  if (desktop) return { kind: 'system', url: target.href };
  return target.origin === pageOrigin ? { kind: 'refetch' } : { kind: 'leave', url: target.href };
}

export interface PayoutAccount {
  id: string;
  name: string;
  country: string;
  currency: string;
  stripeReady: boolean;
  stripeAccount: string;
}

export function payout_of(v: unknown): PayoutAccount | null {
  if (typeof v !== 'object' || v === null) return null;
  const p = v as Record<string, unknown>;
  if (typeof p.id !== 'string') return null;
  const str = (x: unknown) => (typeof x === 'string' ? x : '');
  return {
    id: p.id,
    name: str(p.name),
    country: str(p.country),
    currency: str(p.currency),
    stripeReady: p.stripeReady === true,
    stripeAccount: str(p.stripeAccount),
  };
}
