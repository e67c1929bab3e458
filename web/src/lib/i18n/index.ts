// The page's language: chosen once at load, its catalogue loaded before the
// first view renders. English is built in; every other catalogue is a chunk
// of its own, fetched once.
import english from './catalogues/en.json';
import { label as label_of, event_title as title_of, gender_name, ordinal as ordinal_of, weapon_name } from './label';
import { date_range, type DateRange } from './dates';
import { choose_language, type Language, type LanguageChoice } from './languages';
import { nation_name } from '../nations/nations';
import { localised_path } from './path';
import { make_translator, type Catalogue, type Params, type Translator } from './translator';

export const ENGLISH: Catalogue = english as Catalogue;

const loaders = import.meta.glob<Catalogue>(['./catalogues/*.json', '!./catalogues/en.json'], { import: 'default' });

const loaded = new Map<Language, Catalogue>([['en', ENGLISH]]);
const loading = new Map<Language, Promise<Catalogue>>();
const translators = new Map<string, Translator>();

/** Loads a language's catalogue; concurrent loads share one request. */
export function load_catalogue(code: Language): Promise<Catalogue> {
  const have = loaded.get(code);
  if (have) return Promise.resolve(have);
  let pending = loading.get(code);
  if (!pending) {
    const loader = loaders[`./catalogues/${code}.json`];
    pending = (loader ? loader() : Promise.resolve({} as Catalogue)).then(
      (catalogue) => {
        loaded.set(code, catalogue);
        // Translators made before the load fell back to English.
        for (const locale of [...translators.keys()]) {
          if (locale === code || locale.startsWith(code + '-')) translators.delete(locale);
        }
        return catalogue;
      },
      (error) => {
        loading.delete(code);
        throw error;
      },
    );
    loading.set(code, pending);
  }
  return pending;
}

/** The translator of a choice, cached per formatting locale. */
export function translator_for(choice: LanguageChoice): Translator {
  let tr = translators.get(choice.locale);
  if (!tr) {
    tr = make_translator(choice.code, choice.locale, loaded.get(choice.code) ?? null, ENGLISH);
    translators.set(choice.locale, tr);
  }
  return tr;
}

let current: Translator = translator_for({ code: 'en', locale: 'en-GB' });

/**
 * Chooses the language from the browser's tag, loads it and sets the
 * document's language. A catalogue that fails to load leaves English.
 */
export async function setup_language(tag: string | null | undefined): Promise<Translator> {
  const choice = choose_language(tag);
  try {
    await load_catalogue(choice.code);
  } catch {
    // English stands in for every message.
  }
  current = translator_for(choice);
  if (typeof document !== 'undefined') document.documentElement.lang = choice.locale;
  return current;
}

export const translator = (): Translator => current;
export const t = (key: string, params?: Params): string => current.t(key, params);
export const label = (text: string, params?: Params): string => label_of(current, ENGLISH, text, params);
export const weapon = (w: string): string => weapon_name(current, w);
export const gender = (g: string): string => gender_name(current, g);
export const ordinal = (n: number): string => ordinal_of(current, n);
export const event_title = (e: { category: string; gender: string; weapon: string }): string => title_of(current, ENGLISH, e);
export const dates = (range: DateRange): string => date_range(current, range);
export const path = (p: string): string => localised_path(p, current.code);
/** A nation or home-nation code's name in the formatting locale. */
export const name_of = (code: string): string => nation_name(code, current.locale);

export { choose_language, LANGUAGES, LANGUAGE_CODES, type Language } from './languages';
export type { Catalogue, Message, Params, PluralMessage, Translator } from './translator';
