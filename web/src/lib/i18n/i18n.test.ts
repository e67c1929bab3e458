import { describe, expect, it } from 'vitest';

import { ENGLISH } from './index';
import { date_range, writes_day_month_year } from './dates';
import { to_en_us } from './en_us';
import { event_title, label, ordinal } from './label';
import { choose_language } from './languages';
import { localised_path } from './path';
import { make_translator, type Catalogue } from './translator';

describe('language choice', () => {
  it.each([
    ['nn-NO', 'nb', 'nb'],
    ['no', 'nb', 'nb'],
    ['nb-NO', 'nb', 'nb-NO'],
    ['pt-BR', 'pt', 'pt-BR'],
    ['pt', 'pt', 'pt-PT'],
    ['en', 'en', 'en-GB'],
    ['en-US', 'en', 'en-US'],
    ['de-at', 'de', 'de-AT'],
    ['zh-Hant-TW', 'zh', 'zh'],
    ['tr-TR', 'en', 'en-GB'],
    ['', 'en', 'en-GB'],
  ])('%s gives %s with %s', (tag, code, locale) => {
    expect(choose_language(tag)).toEqual({ code, locale });
  });
});

const english: Catalogue = {
  hello: 'Hello {value1}',
  pistes: { one: '{count} piste', other: '{count} pistes' },
  place: { ordinal: true, one: '{count}st', two: '{count}nd', few: '{count}rd', other: '{count}th' },
  only_english: { one: 'one thing', other: '{count} things' },
  ready: { one: 'One ready', other: 'All ready' },
};
const polish: Catalogue = {
  hello: 'Cześć {value1}',
  pistes: { one: '{count} planszа', few: '{count} plansze', many: '{count} plansz', other: '{count} planszy' },
  place: { ordinal: true, other: '{count}.' },
};

describe('translator', () => {
  const pl = make_translator('pl', 'pl', polish, english);
  const en = make_translator('en', 'en-GB', null, english);

  it('picks plural forms with the rules of the language the message came from', () => {
    expect([1, 3, 5, 22].map((n) => pl.t('pistes', { count: n }))).toEqual(['1 planszа', '3 plansze', '5 plansz', '22 plansze']);
    // Fallen back to English: English rules.
    expect(pl.t('only_english', { count: 1 })).toBe('one thing');
    expect([1, 2, 3, 4, 11, 12, 13, 21, 102].map((n) => en.t('place', { count: n }))).toEqual([
      '1st',
      '2nd',
      '3rd',
      '4th',
      '11th',
      '12th',
      '13th',
      '21st',
      '102nd',
    ]);
    expect(pl.t('place', { count: 2 })).toBe('2.');
  });

  it('counts 0 without a number and falls back to "other" for a missing category', () => {
    expect(en.t('ready')).toBe('All ready');
    expect(en.t('pistes', { count: '1' })).toBe('1 pistes');
    const sparse = make_translator('pl', 'pl', { pistes: { other: '{count} p.' } }, english);
    expect(sparse.t('pistes', { count: 1 })).toBe('1 p.');
  });

  it('fails loudly on an unknown key and a missing parameter; null gives ""', () => {
    expect(() => en.t('nope')).toThrow('Unknown message: nope');
    expect(() => en.t('hello')).toThrow('Missing parameter value1 in Hello {value1}');
    expect(en.t('hello', { value1: null })).toBe('Hello ');
    expect(pl.t('hello', { value1: 'Ala' })).toBe('Cześć Ala');
  });
});

describe('American English', () => {
  it.each([
    ['Colour', 'Color'],
    ['PISTES', 'STRIPS'],
    ['Assign a piste to {pistes}', 'Assign a strip to {pistes}'],
    ['The organiser organises; organisers organised', 'The organizer organizes; organizers organized'],
    ['Licence, licences, licensed', 'License, licenses, licensed'],
    ['Results are finalised once recognised', 'Results are finalized once recognized'],
    ['Honours and colouring', 'Honors and coloring'],
    ['Centred in the centre of centres', 'Centered in the center of centers'],
    ['DT decides. Ask the DT', 'Bout committee decides. Ask the bout committee'],
    ['See https://vanto.example/piste and /pistes/abc', 'See https://vanto.example/piste and /pistes/abc'],
    ['organisation stays', 'organisation stays'],
  ])('%s', (gb, us) => {
    expect(to_en_us(gb)).toBe(us);
  });

  it('is what an en-US translator shows, plural forms included', () => {
    const us = make_translator('en', 'en-US', null, english);
    expect(us.t('pistes', { count: 2 })).toBe('2 strips');
  });
});

describe('labels', () => {
  const en = make_translator('en', 'en-GB', null, ENGLISH);
  const de = make_translator(
    'de',
    'de',
    {
      ...ENGLISH,
      weapon_epee: 'Degen',
      gender_women: 'Damen',
      category_senior: 'Aktive',
      under_age: 'U{value1}',
      veteran: 'Senioren',
      category_team: '{value1} Mannschaft',
      table_of: 'Tableau der {value1}',
      event_title: '{value3} {value2} {value1}',
    },
    ENGLISH,
  );

  it.each([
    ['Senior', 'Aktive'],
    ['Under 14', 'U14'],
    ['Veteran B', 'Senioren B'],
    ['Veteran 50', 'Senioren 50'],
    ['Senior Team', 'Aktive Mannschaft'],
    ['Table of 64', 'Tableau der 64'],
    ['Pool 3', 'Pool 3'],
    ['Round 2, pool 7', 'Round 2, pool 7'],
    ['Club night', 'Club night'],
  ])('%s', (english, german) => {
    expect(label(de, ENGLISH, english)).toBe(german);
  });

  it('builds event titles and ordinals', () => {
    expect(event_title(en, ENGLISH, { category: 'Senior', gender: 'women', weapon: 'epee' })).toBe('Senior Women’s Épée');
    expect(event_title(de, ENGLISH, { category: 'Senior', gender: 'women', weapon: 'epee' })).toBe('Degen Damen Aktive');
    expect(ordinal(en, 23)).toBe('23rd');
  });
});

describe('date ranges', () => {
  const tr = (locale: string) => make_translator(locale.slice(0, 2) as 'en', locale, null, ENGLISH);

  it.each([
    ['en-GB', '2026-10-03', '2026-10-03', 'Saturday, 3 October 2026'],
    ['en-GB', '2026-10-03', '2026-10-04', '3 to 4 October 2026'],
    ['en-GB', '2026-09-30', '2026-10-02', '30 September to 2 October 2026'],
    ['en-GB', '2026-12-31', '2027-01-01', '31 December 2026 to 1 January 2027'],
    ['en-US', '2026-10-03', '2026-10-04', 'October 3 – 4, 2026'],
  ])('%s %s..%s', (locale, starts, ends, text) => {
    expect(date_range(tr(locale), { starts, ends }).replace(/\u2009|\u202f/g, ' ')).toBe(text);
  });

  it('knows which locales write day before month', () => {
    expect([writes_day_month_year('en-GB'), writes_day_month_year('de'), writes_day_month_year('en-US'), writes_day_month_year('ja')]).toEqual([
      true,
      true,
      false,
      false,
    ]);
  });
});

describe('localised paths', () => {
  it.each([
    ['/live/abc', 'fr', '/fr/live/abc'],
    ['/', 'fr', '/fr'],
    ['/', 'en', '/'],
    ['/de/rankings?x=1', 'fr', '/fr/rankings?x=1'],
    ['/fr/live', 'en', '/live'],
    ['/competitions/abc', 'fr', '/competitions/abc'],
    ['//evil.example/live', 'fr', '//evil.example/live'],
    ['https://vanto.example/live', 'fr', 'https://vanto.example/live'],
  ])('%s in %s', (p, code, out) => {
    expect(localised_path(p, code as 'fr')).toBe(out);
  });
});

describe('catalogue loading', () => {
  it('loads a language once, shares concurrent loads and replaces translators made before', async () => {
    const { load_catalogue, translator_for } = await import('./index');
    const before = translator_for({ code: 'fr', locale: 'fr-CA' });
    const [a, b] = [load_catalogue('fr'), load_catalogue('fr')];
    expect(a).toBe(b);
    await a;
    expect(load_catalogue('fr')).not.toBe(a); // now answered from memory
    expect(await load_catalogue('fr')).toBe(await a);
    const after = translator_for({ code: 'fr', locale: 'fr-CA' });
    expect(after).not.toBe(before);
    expect(translator_for({ code: 'fr', locale: 'fr-CA' })).toBe(after);
  });
});
