// Every translation must offer what English offers: the same keys, the same
// placeholders, and the plural forms its own language's rules ask for.
import { describe, expect, it } from 'vitest';

import { LANGUAGE_CODES } from './languages';
import { make_translator, type Catalogue, type Message, type PluralMessage } from './translator';

const files = import.meta.glob<Catalogue>('./catalogues/*.json', { eager: true, import: 'default' });
const catalogue_of = (code: string): Catalogue | undefined => files[`./catalogues/${code}.json`];
const ENGLISH = catalogue_of('en') as Catalogue;
const TRANSLATED = LANGUAGE_CODES.filter((code) => code !== 'en');

const FORMS = ['zero', 'one', 'two', 'few', 'many', 'other'];
const forms_of = (message: PluralMessage): string[] => Object.keys(message).filter((name) => name !== 'ordinal');
const texts_of = (message: Message): string[] => (typeof message === 'string' ? [message] : forms_of(message).map((form) => message[form as 'other'] ?? ''));
const placeholders_of = (message: Message): string[] =>
  [...new Set(texts_of(message).flatMap((text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1])))].sort();

describe('message catalogues', () => {
  it('exist for exactly the sixteen languages', () => {
    const codes = Object.keys(files).map((path) => path.replace(/^.*\/(\w+)\.json$/, '$1'));
    expect(codes.sort()).toEqual([...LANGUAGE_CODES].sort());
  });

  describe.each(TRANSLATED)('%s', (code) => {
    const catalogue = catalogue_of(code) ?? {};
    const keys = Object.keys(ENGLISH);

    it('has the key set of English', () => {
      expect(Object.keys(catalogue).filter((key) => !(key in ENGLISH))).toEqual([]);
      expect(keys.filter((key) => !(key in catalogue))).toEqual([]);
    });

    it('keeps every message’s kind and placeholder names', () => {
      const wrong = keys.flatMap((key) => {
        const ours = catalogue[key];
        const theirs = ENGLISH[key];
        if (ours === undefined) return [];
        if (typeof ours !== typeof theirs) return [`${key}: plain text and plural form mixed`];
        const got = placeholders_of(ours).join(',');
        const want = placeholders_of(theirs).join(',');
        return got === want ? [] : [`${key}: {${got}} instead of {${want}}`];
      });
      expect(wrong).toEqual([]);
    });

    it('gives plural messages exactly the categories of the language', () => {
      const cardinal = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
      const ordinal = new Intl.PluralRules(code, { type: 'ordinal' }).resolvedOptions().pluralCategories;
      const wrong = keys.flatMap((key) => {
        const ours = catalogue[key];
        const theirs = ENGLISH[key];
        if (typeof ours !== 'object' || typeof theirs !== 'object') return [];
        if ((ours.ordinal === true) !== (theirs.ordinal === true)) return [`${key}: ordinal mark differs`];
        const got = forms_of(ours).sort().join(',');
        const want = [...(ours.ordinal ? ordinal : cardinal)].sort().join(',');
        return got === want ? [] : [`${key}: ${got} instead of ${want}`];
      });
      expect(wrong).toEqual([]);
    });

    it('is well formed text: no empty message, stray brace, markup or unknown form', () => {
      const wrong = keys.flatMap((key) => {
        const ours = catalogue[key];
        if (ours === undefined) return [];
        if (typeof ours === 'object' && forms_of(ours).some((form) => !FORMS.includes(form))) return [`${key}: unknown form`];
        return texts_of(ours)
          .filter((text) => text.trim() === '' || /[{}]/.test(text.replace(/\{\w+\}/g, '')) || /<\/?[a-z]/i.test(text))
          .map((text) => `${key}: ${JSON.stringify(text)}`);
      });
      expect(wrong).toEqual([]);
    });

    it('is a translation, not a copy of English', () => {
      const same = keys.filter((key) => JSON.stringify(catalogue[key]) === JSON.stringify(ENGLISH[key]));
      // Product names, placeholders-only messages and shared sporting words may stay as they are.
      expect(same.length).toBeLessThanOrEqual(Math.ceil(keys.length * 0.15));
    });

    it('translates every key with English’s parameters, for counts of every category', () => {
      const tr = make_translator(code, code, catalogue, ENGLISH);
      const counts = [0, 1, 2, 3, 5, 11, 21, 22, 25, 101, 1.5, 1_000_000];
      for (const key of keys) {
        for (const count of counts) {
          const params = Object.fromEntries(placeholders_of(ENGLISH[key]).map((name) => [name, name === 'count' ? count : 'x']));
          expect(tr.t(key, params), key).not.toMatch(/[{}]/);
        }
      }
    });
  });
});
