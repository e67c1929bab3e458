// A text the logic gives the console: a catalogue key and its parameters,
// which may themselves be texts, or lists of texts joined by ", ". The logic
// never picks a language; the page says it in its own.
import type { Translator } from '../../i18n/translator';

export interface Said {
  key: string;
  params?: Record<string, string | number | Said | Said[]>;
}

export function say(tr: Translator, said: Said): string {
  const params: Record<string, string | number> = {};
  for (const [name, value] of Object.entries(said.params ?? {})) {
    if (Array.isArray(value)) params[name] = value.map((s) => say(tr, s)).join(', ');
    else params[name] = typeof value === 'object' ? say(tr, value) : value;
  }
  return tr.t(said.key, params);
}
