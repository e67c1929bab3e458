// The disagreements the console asks about: keys with heads of different
// values. Heads holding the same value (two consoles computing the same
// auto-assign) say the same thing and are nothing to settle.
import type { Translator } from '../../i18n/translator';
import { conflict_origin_text, conflicting_keys } from '../../log/conflicts';
import type { Entry, Json, LogState } from '../../log/entry';
import { describe_change } from '../event/describe';

const same_value = (heads: readonly Entry[]): boolean => heads.every((h) => JSON.stringify(h.value) === JSON.stringify(heads[0].value));

/** The event's keys whose heads disagree, in the log's order. */
export function disagreements(log: LogState, eventId: string): [string, Entry[]][] {
  return conflicting_keys(log, eventId).filter(([, heads]) => !same_value(heads));
}

export interface ConflictChoice {
  /** What this head's value says, then where it came from. */
  text: string;
  /** Choosing it writes this. */
  write: [string, Json];
}

export interface ConflictPrompt {
  key: string;
  heading: string;
  choices: ConflictChoice[];
}

/** "Two devices disagree about …. Which is right?" with one choice per head. */
export function conflict_prompt(tr: Translator, log: LogState, eventId: string, key: string, heads: readonly Entry[], device: string): ConflictPrompt {
  const described = describe_change(tr, log, eventId, key);
  const what = described?.what ?? key;
  const says = (value: Json) => (described === null ? (value === null ? tr.t('describe_none') : JSON.stringify(value)) : described.says(value));
  return {
    key,
    heading: tr.t('conflict_heading', { value1: what }),
    choices: heads.map((h) => ({ text: `${says(h.value)}, ${conflict_origin_text(tr, h, device)}`, write: [key, h.value] })),
  };
}
