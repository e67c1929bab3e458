// Money as the service takes it: whole minor units of the currency (cents,
// pence; yen are already whole).

const NO_MINOR_UNIT = new Set(['BIF', 'CLP', 'DJF', 'GNF', 'JPY', 'KMF', 'KRW', 'MGA', 'PYG', 'RWF', 'VND', 'VUV', 'XAF', 'XOF', 'XPF']);

export const decimals = (currency: string): number => (NO_MINOR_UNIT.has(currency.trim().toUpperCase()) ? 0 : 2);

/** A typed amount in minor units, rounded; null when blank, not a number or negative. */
export function to_minor(text: string | number | null | undefined, currency: string): number | null {
  const typed = typeof text === 'number' ? String(text) : (text ?? '').trim().replace(',', '.');
  if (typed === '' || !/^\d*\.?\d*$/.test(typed) || typed === '.') return null;
  const value = Number(typed);
  if (!Number.isFinite(value) || value < 0) return null;
  return Math.round(value * 10 ** decimals(currency));
}

/** Minor units as the amount field shows them: "12.50", "1500". */
export const from_minor = (amount: number, currency: string): string => (amount / 10 ** decimals(currency)).toFixed(decimals(currency));

/** Minor units in the locale's money format. */
export function format_money(amount: number, currency: string, locale: string): string {
  const code = currency.trim().toUpperCase() || 'GBP';
  const d = decimals(code);
  try {
    return new Intl.NumberFormat(locale, { style: 'currency', currency: code, minimumFractionDigits: d, maximumFractionDigits: d }).format(amount / 10 ** d);
  } catch {
    return `${from_minor(amount, code)} ${code}`;
  }
}

/** The step of an amount field. */
export const amount_step = (currency: string): string => (decimals(currency) === 0 ? '1' : '0.01');
