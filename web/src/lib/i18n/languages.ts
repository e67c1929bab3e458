// The sixteen languages and the choice of one from the browser's language tag.

export const LANGUAGES = [
  ['en', 'English'],
  ['es', 'Español'],
  ['fr', 'Français'],
  ['it', 'Italiano'],
  ['ja', '日本語'],
  ['de', 'Deutsch'],
  ['nl', 'Nederlands'],
  ['hu', 'Magyar'],
  ['pt', 'Português'],
  ['zh', '中文'],
  ['pl', 'Polski'],
  ['ru', 'Русский'],
  ['sv', 'Svenska'],
  ['da', 'Dansk'],
  ['nb', 'Norsk'],
  ['bg', 'Български'],
] as const;

export type Language = (typeof LANGUAGES)[number][0];
export const LANGUAGE_CODES: readonly Language[] = LANGUAGES.map(([code]) => code);
const CODES: ReadonlySet<string> = new Set(LANGUAGE_CODES);

export const is_language = (code: string): code is Language => CODES.has(code);

export interface LanguageChoice {
  /** The catalogue's language. */
  code: Language;
  /** The locale used for plurals, dates, collation and region names. */
  locale: string;
}

/** The language and formatting locale for a browser language tag ("de-at", "nn-NO", "pt-BR"). */
export function choose_language(tag: string | null | undefined): LanguageChoice {
  const text = (tag ?? '').trim();
  let code = text.slice(0, 2).toLowerCase();
  if (code === 'no' || code === 'nn') code = 'nb';
  const chosen: Language = is_language(code) ? code : 'en';
  const match = /^([A-Za-z]{2})-([A-Za-z]{2})(?![A-Za-z0-9])/.exec(text);
  if (match && match[1].toLowerCase() === chosen) {
    return { code: chosen, locale: `${chosen}-${match[2].toUpperCase()}` };
  }
  if (chosen === 'en') return { code: chosen, locale: 'en-GB' };
  if (chosen === 'pt') return { code: chosen, locale: 'pt-PT' };
  return { code: chosen, locale: chosen };
}
