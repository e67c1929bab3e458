// Nations: codes and their two-letter equivalents, names and flags in the
// user's language, the user's own country and the order of country choices.
import { DEFAULT_SUGGESTIONS, EXTRA_NAMES, NATIONS, NEIGHBOURS, TIME_ZONES } from './tables';

const ISO_OF = new Map<string, string>(NATIONS.map(([code, iso]) => [code, iso]));
const NATION_OF = new Map<string, string>();
for (const [code, iso] of NATIONS) if (!NATION_OF.has(iso)) NATION_OF.set(iso, code);

interface Special {
  name: string;
  iso: string; // "" when the place has no two-letter code
  flag: string; // emoji, "" for none
  image: string; // flag image, "" for none
}

// Not nations: home nations and dependencies, used for home nations and flags.
export const SPECIAL: Readonly<Record<string, Special>> = {
  ENG: { name: 'England', iso: '', flag: '🏴\u{E0067}\u{E0062}\u{E0065}\u{E006E}\u{E0067}\u{E007F}', image: 'gb-eng' },
  SCO: { name: 'Scotland', iso: '', flag: '🏴\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}', image: 'gb-sct' },
  WAL: { name: 'Wales', iso: '', flag: '🏴\u{E0067}\u{E0062}\u{E0077}\u{E006C}\u{E0073}\u{E007F}', image: 'gb-wls' },
  NIR: { name: 'Northern Ireland', iso: '', flag: '', image: '' },
  IOM: { name: 'Isle of Man', iso: 'IM', flag: '🇮🇲', image: 'im' },
  JEY: { name: 'Jersey', iso: 'JE', flag: '🇯🇪', image: 'je' },
  GGY: { name: 'Guernsey', iso: 'GG', flag: '🇬🇬', image: 'gg' },
};

export const NATION_CODES: readonly string[] = NATIONS.map(([code]) => code);
export const is_nation = (code: string): boolean => ISO_OF.has(code);

export function iso_of_nation(text: string): string {
  const up = text.trim().toUpperCase();
  const iso = ISO_OF.get(up);
  if (iso) return iso;
  const special = SPECIAL[up];
  if (special) return special.iso;
  return NATION_OF.has(up) ? up : '';
}

export const nation_of_iso = (iso: string): string => NATION_OF.get(iso.trim().toUpperCase()) ?? '';

export function normalise_nation(text: string): string {
  const up = text.trim().toUpperCase();
  if (ISO_OF.has(up)) return up;
  return up.length === 2 ? nation_of_iso(up) : '';
}

const displayNames = new Map<string, Intl.DisplayNames | null>();
function region_names(locale: string): Intl.DisplayNames | null {
  // en-GB shows the platform's English names.
  const id = locale === 'en-GB' ? 'en' : locale;
  if (!displayNames.has(id)) {
    let names: Intl.DisplayNames | null = null;
    try {
      names = new Intl.DisplayNames([id], { type: 'region', fallback: 'none' });
    } catch {
      names = null;
    }
    displayNames.set(id, names);
  }
  return displayNames.get(id)!;
}

/** The locale's name of a two-letter region code, or "" when it has none. */
export function region_name(iso: string, locale: string): string {
  try {
    return region_names(locale)?.of(iso) ?? '';
  } catch {
    return '';
  }
}

export const english_name = (code: string): string => {
  const special = SPECIAL[code];
  if (special) return special.name;
  const iso = ISO_OF.get(code);
  return iso ? region_name(iso, 'en') || code : code;
};

export function nation_name(code: string, locale: string): string {
  const special = SPECIAL[code];
  if (special) return (special.iso && region_name(special.iso, locale)) || special.name;
  const iso = ISO_OF.get(code);
  if (iso) return region_name(iso, locale) || english_name(code);
  return code;
}

const indicators = (iso: string) => String.fromCodePoint(...[...iso].map((c) => c.charCodeAt(0) + 127397));

export function nation_flag(code: string): string {
  const special = SPECIAL[code];
  if (special) return special.flag;
  const iso = ISO_OF.get(code);
  return iso ? indicators(iso) : '';
}

// ---- the user's own country ----

function default_time_zone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
  } catch {
    return '';
  }
}

function default_languages(): readonly string[] {
  const nav = (globalThis as { navigator?: { languages?: readonly string[]; language?: string } }).navigator;
  return nav?.languages ?? (nav?.language ? [nav.language] : []);
}

export function own_country(options: { timeZone?: string; languages?: readonly string[] } = {}): string {
  const zone = options.timeZone ?? default_time_zone();
  const byZone = TIME_ZONES[zone];
  if (byZone) return byZone;
  if (zone.startsWith('Australia/')) return 'AUS';
  for (const tag of options.languages ?? default_languages()) {
    let region: string | undefined;
    try {
      region = new Intl.Locale(tag).region;
    } catch {
      region = undefined;
    }
    const code = region ? nation_of_iso(region) : '';
    if (code) return code;
  }
  return '';
}

// ---- choices ----

export interface NationRecord {
  code: string;
  iso: string;
  name: string;
  flag: string;
  keywords: string[];
  suggested: boolean;
}

export interface SuggestionOptions {
  locale?: string;
  preferred?: readonly string[];
  local?: string;
  timeZone?: string;
  languages?: readonly string[];
}

const collators = new Map<string, Intl.Collator>();
export function collator(locale: string): Intl.Collator {
  let c = collators.get(locale);
  if (!c) {
    c = new Intl.Collator(locale);
    collators.set(locale, c);
  }
  return c;
}

function nation_record(code: string, locale: string, suggested: boolean): NationRecord {
  const iso = ISO_OF.get(code)!;
  const name = nation_name(code, locale);
  const keywords = [code];
  if (iso !== code) keywords.push(iso);
  const english = english_name(code);
  if (locale !== 'en-GB' && english !== name) keywords.push(english);
  keywords.push(...(EXTRA_NAMES[code] ?? []));
  return { code, iso, name, flag: nation_flag(code), keywords, suggested };
}

export function nation_suggestions(options: SuggestionOptions = {}): NationRecord[] {
  const locale = options.locale ?? 'en-GB';
  const collected: string[] = [];
  const collect = (text: string) => {
    const code = normalise_nation(text);
    if (code && !collected.includes(code)) collected.push(code);
  };
  for (const p of options.preferred ?? []) collect(p);
  collect(options.local !== undefined ? options.local.toUpperCase() : own_country(options));
  for (const code of (collected.length > 0 && NEIGHBOURS[collected[0]]) || DEFAULT_SUGGESTIONS) collect(code);
  const names = new Set<string>();
  const suggested: NationRecord[] = [];
  for (const code of collected) {
    const r = nation_record(code, locale, true);
    if (names.has(r.name)) continue;
    names.add(r.name);
    suggested.push(r);
  }
  const others: NationRecord[] = [];
  for (const code of NATION_CODES) {
    if (collected.includes(code)) continue;
    const r = nation_record(code, locale, false);
    if (names.has(r.name)) continue;
    names.add(r.name);
    others.push(r);
  }
  const c = collator(locale);
  others.sort((a, b) => c.compare(a.name, b.name));
  return [...suggested, ...others];
}

export function iso_country_choices(
  isoCodes: readonly string[],
  options: Omit<SuggestionOptions, 'local'> = {},
): { iso: string; name: string; suggested: boolean }[] {
  const locale = options.locale ?? 'en-GB';
  const given = [...new Set(isoCodes.map((c) => c.trim().toUpperCase()).filter((c) => c !== ''))];
  const preferred = (options.preferred ?? []).map((p) => (p.trim().length === 2 ? nation_of_iso(p) || p : p));
  const out: { iso: string; name: string; suggested: boolean }[] = [];
  const taken = new Set<string>();
  for (const r of nation_suggestions({ ...options, preferred })) {
    if (!r.suggested) break;
    if (given.includes(r.iso) && !taken.has(r.iso)) {
      taken.add(r.iso);
      out.push({ iso: r.iso, name: region_name(r.iso, locale) || r.iso, suggested: true });
    }
  }
  const c = collator(locale);
  const rest = given
    .filter((iso) => !taken.has(iso))
    .map((iso) => ({ iso, name: region_name(iso, locale) || iso, suggested: false }))
    .sort((a, b) => c.compare(a.name, b.name));
  return [...out, ...rest];
}
