// Classification ratings: a letter A (best) to E with the year it was earned,
// or U for unrated.

const UNRATED_WORDS = new Set(['U', 'UNRATED', 'UNCLASSIFIED', 'NR']);

/** "b 25", "B2025" and "B25" give "B25"; "unrated" gives "U"; what does not read gives "". */
export function normalize_rating(typed: string): string {
  const text = typed.trim().toUpperCase().replace(/\s+/g, '');
  if (UNRATED_WORDS.has(text)) return 'U';
  const m = /^([A-E])(\d{2}|\d{4})?$/.exec(text);
  if (!m) return '';
  return m[2] === undefined ? m[1] : m[1] + m[2].slice(-2);
}

const is_unrated = (code: string) => code === '' || code === 'U';

/** The four-digit year of a normalised rating; 0 without one. */
export function rating_year(code: string): number {
  const yy = code.length === 3 ? Number(code.slice(1)) : NaN;
  if (Number.isNaN(yy)) return 0;
  return yy >= 70 ? 1900 + yy : 2000 + yy;
}

/** Better first: rated before unrated, A before E, a recent year before an older one. */
export function compare_ratings(a: string | undefined, b: string | undefined): number {
  const x = normalize_rating(a ?? '');
  const y = normalize_rating(b ?? '');
  const ux = is_unrated(x);
  const uy = is_unrated(y);
  if (ux || uy) return ux === uy ? 0 : ux ? 1 : -1;
  if (x[0] !== y[0]) return x < y ? -1 : 1;
  return rating_year(y) - rating_year(x);
}

/** The entry form's choices: each letter with this year and the three before it, then U. */
export function rating_suggestions(year: number): string[] {
  const out: string[] = [];
  for (const letter of 'ABCDE') for (let y = year; y > year - 4; y--) out.push(letter + String(y % 100).padStart(2, '0'));
  out.push('U');
  return out;
}
