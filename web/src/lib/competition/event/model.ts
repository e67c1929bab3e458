// The event record and its vocabulary, and the rounds an event starts with.
import { event_title as translated_title } from '../../i18n/label';
import type { Catalogue, Translator } from '../../i18n/translator';
import type { Json } from '../../log/entry';

export const WEAPONS = ['foil', 'epee', 'sabre'] as const;
export const GENDERS = ['men', 'women', 'mixed'] as const;
export const MODES = ['standing', 'seated'] as const;
export const PARTICIPANTS = ['individual', 'team'] as const;
export const INDIVIDUAL_FORMATS = ['standard', 'sparring'] as const;
export const TEAM_FORMATS = ['relay', 'best_of_9', 'bucs_3w', 'winton_6w'] as const;

export type Weapon = (typeof WEAPONS)[number];
export type Gender = (typeof GENDERS)[number];
export type Mode = (typeof MODES)[number];
export type Participants = (typeof PARTICIPANTS)[number];
export type EventFormat = (typeof INDIVIDUAL_FORMATS)[number] | (typeof TEAM_FORMATS)[number];

export interface EventFields {
  weapon: Weapon;
  gender: Gender;
  category: string;
  mode: Mode;
  participants: Participants;
  format: EventFormat;
}
export interface EventRecord extends EventFields {
  id: string;
}

const has = <T extends string>(list: readonly T[], v: unknown): v is T => typeof v === 'string' && (list as readonly string[]).includes(v);

// Older combined format values: participants and format in one word.
const COMBINED: Record<string, [Participants, EventFormat]> = {
  individual: ['individual', 'standard'],
  team_relay: ['team', 'relay'],
  team_best_of_9: ['team', 'best_of_9'],
  team_bucs_3w: ['team', 'bucs_3w'],
  team_winton_6w: ['team', 'winton_6w'],
};

export function resolve_event_format(participants: unknown, format: unknown): { participants: Participants; format: EventFormat } {
  if (typeof format === 'string' && Object.hasOwn(COMBINED, format)) {
    const [p, f] = COMBINED[format];
    return { participants: p, format: f };
  }
  const team = participants === 'team' || (!has(PARTICIPANTS, participants) && has(TEAM_FORMATS, format));
  if (team) return { participants: 'team', format: has(TEAM_FORMATS, format) ? format : 'relay' };
  return { participants: 'individual', format: has(INDIVIDUAL_FORMATS, format) ? format : 'standard' };
}

export function check_event_fields(
  weapon: unknown,
  gender: unknown,
  category: unknown,
  mode: unknown,
  format: unknown,
  participants: unknown,
): EventFields | null {
  if (!has(WEAPONS, weapon) || !has(GENDERS, gender) || typeof category !== 'string') return null;
  const trimmed = category.trim();
  if (trimmed.length < 1 || trimmed.length > 40) return null;
  const resolved = resolve_event_format(participants, format);
  return { weapon, gender, category: trimmed, mode: has(MODES, mode) ? mode : 'standing', ...resolved };
}

export function is_team_event(event: { participants?: unknown; format?: unknown; category?: unknown }): boolean {
  if (has(PARTICIPANTS, event.participants)) return event.participants === 'team';
  if (typeof event.format === 'string' && event.format !== '') {
    if (has(TEAM_FORMATS, event.format)) return true;
    if (Object.hasOwn(COMBINED, event.format)) return COMBINED[event.format][0] === 'team';
  }
  return typeof event.category === 'string' && event.category.endsWith(' Team');
}

/** "Senior Women’s Épée", each part in the translator's language. */
export function event_title(tr: Translator, english: Catalogue, e: { category: string; gender: string; weapon: string }): string {
  return translated_title(tr, english, e);
}

const SUGGESTIONS_GB = ['Senior', 'Under 10', 'Under 12', 'Under 14', 'Under 16', 'Cadet', 'Junior', 'Under 23', 'Veteran', 'Seated', 'Cat A', 'Cat B'];
const SUGGESTIONS_US = [
  'Open',
  'Div 2',
  'Div 3',
  'E & Under',
  'D & Under',
  'Unrated',
  'Y8',
  'Y10',
  'Y12',
  'Y14',
  'Cadet',
  'Junior',
  'Vet Combined',
  'Vet 40',
  'Vet 50',
  'Vet 60',
  'Vet 70',
  'Senior',
];
const SUGGESTIONS_OTHER = ['Senior', 'Under 23', 'Junior', 'Cadet', 'Under 15', 'Under 14', 'Under 12', 'Under 10', 'Veteran', 'Seated', 'Cat A', 'Cat B'];

export function category_suggestions(country: string | null | undefined): string[] {
  const c = (country ?? '').trim().toUpperCase();
  if (c === 'GBR' || c === 'GB') return [...SUGGESTIONS_GB];
  if (c === 'USA' || c === 'US') return [...SUGGESTIONS_US];
  return [...SUGGESTIONS_OTHER];
}

// Whole words only: "Y10" and "Vet 50" name a class, "Under 14" and "Everyone" do not.
const YOUTH_OR_VETERAN = /(?<![\p{L}\p{N}])(?:y ?(?:8|10|12)|u ?(?:8|10|12)|under ?(?:8|10|12)|vet(?:eran)?|v(?:40|50|60|70|80))(?![\p{L}\p{N}])/iu;

export function is_youth_or_veteran_category(category: string): boolean {
  return YOUTH_OR_VETERAN.test(category);
}

// Whole words, any case: "Cat B" and "Para" are seated classes, "Catalan" is not.
const SEATED = /(?<![\p{L}\p{N}])(?:seated|wheelchair|para|fauteuil|cat(?:egory)?\s*[abc])(?![\p{L}\p{N}])/iu;

/** A seated category: its pools are fenced on two pistes each by default. */
export function is_seated_category(text: string): boolean {
  return SEATED.test(text);
}

/** Rounds written with an event the page creates itself; null when the default applies. */
export function initial_rounds(event: EventFields): Json[] | null {
  if (event.participants === 'team') return [{ kind: 'de', hits: 45, third: true, placement: 8 }];
  if (event.format === 'standard' && is_youth_or_veteran_category(event.category)) {
    return [
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 10, third: false },
    ];
  }
  return null;
}
