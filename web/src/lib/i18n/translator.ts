// The translator: messages from the chosen catalogue, else English, with
// plural and ordinal forms and named placeholders.
import { to_en_us } from './en_us';
import type { Language } from './languages';

export type PluralCategory = 'zero' | 'one' | 'two' | 'few' | 'many' | 'other';
export type PluralMessage = { ordinal?: boolean; other: string } & Partial<Record<PluralCategory, string>>;
export type Message = string | PluralMessage;
export type Catalogue = Record<string, Message>;
export type Params = Record<string, unknown>;

export interface Translator {
  readonly code: Language;
  readonly locale: string;
  /** The message of a key with its placeholders filled; fails on an unknown key or a missing parameter. */
  t(key: string, params?: Params): string;
  /** Whether a key exists (in the chosen catalogue or English). */
  has(key: string): boolean;
}

const PLACEHOLDER = /\{(\w+)\}/g;

/** Replaces each {name}; null and undefined give "". */
export function fill(message: string, params: Params = {}): string {
  return message.replace(PLACEHOLDER, (_, name: string) => {
    if (!(name in params)) throw new Error(`Missing parameter ${name} in ${message}`);
    const value = params[name];
    return value === null || value === undefined ? '' : String(value);
  });
}

const rulesCache = new Map<string, Intl.PluralRules>();
function plural_rules(locale: string, ordinal: boolean): Intl.PluralRules {
  const id = `${locale}|${ordinal}`;
  let rules = rulesCache.get(id);
  if (!rules) {
    rules = new Intl.PluralRules(locale, { type: ordinal ? 'ordinal' : 'cardinal' });
    rulesCache.set(id, rules);
  }
  return rules;
}

export function select_plural(message: PluralMessage, count: number, locale: string): string {
  const category = plural_rules(locale, message.ordinal === true).select(count) as PluralCategory;
  return message[category] ?? message.other;
}

function rewrite(message: Message, rewriteText: (s: string) => string): Message {
  if (typeof message === 'string') return rewriteText(message);
  const out: PluralMessage = { ...message };
  for (const [k, v] of Object.entries(message)) {
    if (typeof v === 'string') (out as Record<string, unknown>)[k] = rewriteText(v);
  }
  return out;
}

/** English as en-US shows it. */
export function american(english: Catalogue): Catalogue {
  const out: Catalogue = {};
  for (const [key, message] of Object.entries(english)) out[key] = rewrite(message, to_en_us);
  return out;
}

export function make_translator(code: Language, locale: string, chosen: Catalogue | null, english: Catalogue): Translator {
  const base = code === 'en' && locale === 'en-US' ? american(english) : english;
  const own = code === 'en' ? null : chosen;
  const lookup = (key: string): [Message, string] | null => {
    if (own && Object.hasOwn(own, key)) return [own[key], locale];
    // Fallen back to English: English plural rules.
    if (Object.hasOwn(base, key)) return [base[key], code === 'en' ? locale : 'en'];
    return null;
  };
  return {
    code,
    locale,
    has: (key) => lookup(key) !== null,
    t(key, params = {}) {
      const found = lookup(key);
      if (found === null) throw new Error(`Unknown message: ${key}`);
      const [message, rulesLocale] = found;
      if (typeof message === 'string') return fill(message, params);
      const count = typeof params.count === 'number' ? params.count : 0;
      return fill(select_plural(message, count, rulesLocale), params);
    },
  };
}
