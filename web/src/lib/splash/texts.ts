// The splash page's texts in every language. Only these keys of each
// catalogue are read, one by one, so the bundler leaves the rest of the
// catalogues out of the page's one inline script.
import { choose_language, type Language } from '../i18n/languages';
import { fill } from '../i18n/translator';
import * as en from '../i18n/catalogues/en.json';
import * as es from '../i18n/catalogues/es.json';
import * as fr from '../i18n/catalogues/fr.json';
import * as it from '../i18n/catalogues/it.json';
import * as ja from '../i18n/catalogues/ja.json';
import * as de from '../i18n/catalogues/de.json';
import * as nl from '../i18n/catalogues/nl.json';
import * as hu from '../i18n/catalogues/hu.json';
import * as pt from '../i18n/catalogues/pt.json';
import * as zh from '../i18n/catalogues/zh.json';
import * as pl from '../i18n/catalogues/pl.json';
import * as ru from '../i18n/catalogues/ru.json';
import * as sv from '../i18n/catalogues/sv.json';
import * as da from '../i18n/catalogues/da.json';
import * as nb from '../i18n/catalogues/nb.json';
import * as bg from '../i18n/catalogues/bg.json';

interface SplashCatalogue {
  splash_opening: string;
  splash_skip: string;
  splash_updating: string;
  splash_updating_progress: string;
  splash_opening_app: string;
}

const CATALOGUES: Record<Language, SplashCatalogue> = {
  en: {
    splash_opening: en.splash_opening,
    splash_skip: en.splash_skip,
    splash_updating: en.splash_updating,
    splash_updating_progress: en.splash_updating_progress,
    splash_opening_app: en.splash_opening_app,
  },
  es: {
    splash_opening: es.splash_opening,
    splash_skip: es.splash_skip,
    splash_updating: es.splash_updating,
    splash_updating_progress: es.splash_updating_progress,
    splash_opening_app: es.splash_opening_app,
  },
  fr: {
    splash_opening: fr.splash_opening,
    splash_skip: fr.splash_skip,
    splash_updating: fr.splash_updating,
    splash_updating_progress: fr.splash_updating_progress,
    splash_opening_app: fr.splash_opening_app,
  },
  it: {
    splash_opening: it.splash_opening,
    splash_skip: it.splash_skip,
    splash_updating: it.splash_updating,
    splash_updating_progress: it.splash_updating_progress,
    splash_opening_app: it.splash_opening_app,
  },
  ja: {
    splash_opening: ja.splash_opening,
    splash_skip: ja.splash_skip,
    splash_updating: ja.splash_updating,
    splash_updating_progress: ja.splash_updating_progress,
    splash_opening_app: ja.splash_opening_app,
  },
  de: {
    splash_opening: de.splash_opening,
    splash_skip: de.splash_skip,
    splash_updating: de.splash_updating,
    splash_updating_progress: de.splash_updating_progress,
    splash_opening_app: de.splash_opening_app,
  },
  nl: {
    splash_opening: nl.splash_opening,
    splash_skip: nl.splash_skip,
    splash_updating: nl.splash_updating,
    splash_updating_progress: nl.splash_updating_progress,
    splash_opening_app: nl.splash_opening_app,
  },
  hu: {
    splash_opening: hu.splash_opening,
    splash_skip: hu.splash_skip,
    splash_updating: hu.splash_updating,
    splash_updating_progress: hu.splash_updating_progress,
    splash_opening_app: hu.splash_opening_app,
  },
  pt: {
    splash_opening: pt.splash_opening,
    splash_skip: pt.splash_skip,
    splash_updating: pt.splash_updating,
    splash_updating_progress: pt.splash_updating_progress,
    splash_opening_app: pt.splash_opening_app,
  },
  zh: {
    splash_opening: zh.splash_opening,
    splash_skip: zh.splash_skip,
    splash_updating: zh.splash_updating,
    splash_updating_progress: zh.splash_updating_progress,
    splash_opening_app: zh.splash_opening_app,
  },
  pl: {
    splash_opening: pl.splash_opening,
    splash_skip: pl.splash_skip,
    splash_updating: pl.splash_updating,
    splash_updating_progress: pl.splash_updating_progress,
    splash_opening_app: pl.splash_opening_app,
  },
  ru: {
    splash_opening: ru.splash_opening,
    splash_skip: ru.splash_skip,
    splash_updating: ru.splash_updating,
    splash_updating_progress: ru.splash_updating_progress,
    splash_opening_app: ru.splash_opening_app,
  },
  sv: {
    splash_opening: sv.splash_opening,
    splash_skip: sv.splash_skip,
    splash_updating: sv.splash_updating,
    splash_updating_progress: sv.splash_updating_progress,
    splash_opening_app: sv.splash_opening_app,
  },
  da: {
    splash_opening: da.splash_opening,
    splash_skip: da.splash_skip,
    splash_updating: da.splash_updating,
    splash_updating_progress: da.splash_updating_progress,
    splash_opening_app: da.splash_opening_app,
  },
  nb: {
    splash_opening: nb.splash_opening,
    splash_skip: nb.splash_skip,
    splash_updating: nb.splash_updating,
    splash_updating_progress: nb.splash_updating_progress,
    splash_opening_app: nb.splash_opening_app,
  },
  bg: {
    splash_opening: bg.splash_opening,
    splash_skip: bg.splash_skip,
    splash_updating: bg.splash_updating,
    splash_updating_progress: bg.splash_updating_progress,
    splash_opening_app: bg.splash_opening_app,
  },
};

export interface SplashTexts {
  /** The language code for the page's lang attribute. */
  lang: string;
  opening: string;
  skip: string;
  openingApp: string;
  updating(version: string): string;
  updatingProgress(version: string, pct: number): string;
}

/** The splash texts for a browser language tag, as the application chooses its language. */
export function splash_texts(tag: string | null | undefined): SplashTexts {
  const choice = choose_language(tag);
  const c = CATALOGUES[choice.code];
  return {
    lang: choice.locale,
    opening: c.splash_opening,
    skip: c.splash_skip,
    openingApp: c.splash_opening_app,
    updating: (version) => fill(c.splash_updating, { value1: version }),
    updatingProgress: (version, pct) => fill(c.splash_updating_progress, { value1: version, value2: pct }),
  };
}
