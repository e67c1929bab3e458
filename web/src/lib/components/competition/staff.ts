// The Staff tab: organisers and referees as the answer gives them, the hint
// for an address one slip away from a common mail domain, and referee labels.

export interface Organiser {
  id: string;
  name: string;
  email: string;
  lost: boolean;
}

export interface Referee extends Organiser {
  club: string;
  nation: string;
  category: string;
  licence: string;
  weapons: string;
  desk: boolean;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const obj = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null);

export function organisers_of(v: unknown): Organiser[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((x) => {
    const o = obj(x);
    return o === null ? [] : [{ id: str(o.id), name: str(o.name), email: str(o.email), lost: o.lost === true }];
  });
}

export function referees_of(v: unknown): Referee[] {
  return organisers_of(v).map((o, i) => {
    const r = obj((v as unknown[])[i])!;
    return {
      ...o,
      club: str(r.club),
      nation: str(r.nation),
      category: str(r.category),
      licence: str(r.licence),
      weapons: str(r.weapons),
      desk: r.desk === true,
    };
  });
}

/** A referee kept on the roster only, never invited: their address ends ".invalid". */
export const roster_only = (r: { email: string }): boolean => r.email.toLowerCase().endsWith('.invalid');

export const COMMON_DOMAINS = [
  'gmail.com',
  'googlemail.com',
  'yahoo.com',
  'yahoo.co.uk',
  'hotmail.com',
  'hotmail.co.uk',
  'outlook.com',
  'live.com',
  'icloud.com',
  'me.com',
  'aol.com',
  'btinternet.com',
  'gmx.de',
  'web.de',
] as const;

/** One substituted, inserted or deleted character, or two neighbours swapped. */
export function one_edit_apart(a: string, b: string): boolean {
  if (a === b) return false;
  if (a.length === b.length) {
    const diff: number[] = [];
    for (let i = 0; i < a.length && diff.length <= 2; i++) if (a[i] !== b[i]) diff.push(i);
    if (diff.length === 1) return true;
    return diff.length === 2 && diff[1] === diff[0] + 1 && a[diff[0]] === b[diff[1]] && a[diff[1]] === b[diff[0]];
  }
  const [short, long] = a.length < b.length ? [a, b] : [b, a];
  if (long.length - short.length !== 1) return false;
  let i = 0;
  while (i < short.length && short[i] === long[i]) i++;
  return short.slice(i) === long.slice(i + 1);
}

/** The address with its domain put right, when the domain is one slip away from a common one; else null. */
export function email_typo(email: string): string | null {
  const at = email.lastIndexOf('@');
  if (at < 1) return null;
  const domain = email.slice(at + 1).toLowerCase();
  if ((COMMON_DOMAINS as readonly string[]).includes(domain)) return null;
  const fix = COMMON_DOMAINS.find((d) => one_edit_apart(domain, d));
  return fix ? `${email.slice(0, at)}@${fix}` : null;
}

/** The category as the list names it: FIE A, FIE B, FIE P, National, or as written. */
export function category_label(category: string, national: string): string {
  const c = category.trim().toUpperCase();
  if (c === 'A' || c === 'B' || c === 'P') return `FIE ${c}`;
  if (c === 'N') return national;
  return category;
}

export const WEAPON_CODES = ['F', 'E', 'S'] as const;

/** The weapon codes a referee's text holds, in F, E, S order. */
export function weapon_codes(text: string): string[] {
  const up = text.toUpperCase();
  return WEAPON_CODES.filter((c) => up.split(/[\s,;/·]+/).includes(c) || (up.length <= 3 && up.includes(c)));
}
