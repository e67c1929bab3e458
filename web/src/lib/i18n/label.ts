// Translating texts that the data carries in English (category names,
// round and pool labels), and the names built from them.
import { type Catalogue, type Params, type Translator, fill } from './translator';

const reverseCache = new WeakMap<Catalogue, Map<string, string>>();

// English text → its first key (string messages only).
function reverse(english: Catalogue): Map<string, string> {
  let map = reverseCache.get(english);
  if (!map) {
    map = new Map();
    for (const [key, message] of Object.entries(english)) {
      if (typeof message === 'string' && !map.has(message)) map.set(message, key);
    }
    reverseCache.set(english, map);
  }
  return map;
}

export function label(tr: Translator, english: Catalogue, text: string, params?: Params): string {
  const key = reverse(english).get(text);
  if (key !== undefined) return tr.t(key, params);
  let m: RegExpExecArray | null;
  if ((m = /^Under (\d+)$/.exec(text))) return tr.t('under_age', { value1: Number(m[1]) });
  if ((m = /^Veteran ([A-D]|\d+)$/.exec(text))) return `${tr.t('veteran')} ${m[1]}`;
  if ((m = /^(.+) Team$/.exec(text))) return tr.t('category_team', { value1: label(tr, english, m[1]) });
  if ((m = /^Pool (\S+)$/.exec(text))) return tr.t('pool_number', { value1: m[1] });
  if ((m = /^Round (\d+), pool (\S+)$/.exec(text))) return tr.t('round_pool', { value1: m[1], value2: m[2] });
  if ((m = /^Table of (\d+)$/.exec(text))) return tr.t('table_of', { value1: Number(m[1]) });
  return params ? fill(text, params) : text;
}

const WEAPONS: Record<string, string> = { foil: 'weapon_foil', epee: 'weapon_epee', sabre: 'weapon_sabre', multi: 'weapon_multi' };
const GENDERS: Record<string, string> = { men: 'gender_men', women: 'gender_women', mixed: 'gender_mixed' };

export const weapon_name = (tr: Translator, weapon: string) => (WEAPONS[weapon] ? tr.t(WEAPONS[weapon]) : weapon);
export const gender_name = (tr: Translator, gender: string) => (GENDERS[gender] ? tr.t(GENDERS[gender]) : gender);
export const ordinal = (tr: Translator, n: number) => tr.t('ordinal', { count: n });

/** Category, gender and weapon through one message ("Senior Women’s Épée"). */
export function event_title(tr: Translator, english: Catalogue, e: { category: string; gender: string; weapon: string }): string {
  return tr.t('event_title', {
    value1: label(tr, english, e.category),
    value2: gender_name(tr, e.gender),
    value3: weapon_name(tr, e.weapon),
  });
}
