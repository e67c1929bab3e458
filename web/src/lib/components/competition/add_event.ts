// The add-event form: category suggestions, the defaults that follow the
// category until the user sets a field, and the badges of an event's row.
import { is_seated_category, is_team_event } from '../../competition/event/model';

const US = [
  'Senior',
  'Open',
  'Div 1',
  'Div 1A',
  'Div 2',
  'Div 3',
  'Junior',
  'Cadet',
  'Y14',
  'Y12',
  'Y10',
  'Y8',
  'Veteran',
  'V40',
  'V50',
  'V60',
  'V70',
  'Wheelchair',
];
const OTHER = [
  'Senior',
  'Open',
  'Junior',
  'Cadet',
  'U20',
  'U17',
  'U15',
  'U14',
  'U13',
  'U12',
  'U11',
  'U10',
  'Veteran',
  'V40',
  'V50',
  'V60',
  'V70',
  'Wheelchair',
  'Y14',
  'Y12',
  'Y10',
];

const folded = (text: string): string =>
  text
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .replace(/[\p{P}\p{S}\s]+/gu, '');

/** The competition's own categories first, then the country's usual ones; repeats (any case or punctuation) once. */
export function category_options(used: readonly string[], country: string | null | undefined): string[] {
  const usual = (country ?? '').toUpperCase() === 'USA' ? US : OTHER;
  const seen = new Set<string>();
  return [...used, ...usual].filter((c) => {
    const key = folded(c);
    if (key === '' || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export const default_category = (used: readonly string[]): string => used.find((c) => c.trim() !== '') ?? 'Senior';

const TEAM_WORD = /(?<![\p{L}\p{N}])team(?![\p{L}\p{N}])/iu;
export const names_team = (category: string): boolean => TEAM_WORD.test(category);

export type Participants = 'individual' | 'team';
export type FormatChoice = 'standard' | 'sparring' | 'relay';

export const default_format = (participants: Participants, scope: string): FormatChoice =>
  participants === 'team' ? 'relay' : scope === 'club' ? 'sparring' : 'standard';

export interface AddEventFields {
  category: string;
  participants: Participants;
  format: FormatChoice;
  mode: 'standing' | 'seated';
}

/** Which fields the user set by hand: those no longer follow the category. */
export interface Touched {
  participants?: boolean;
  format?: boolean;
  mode?: boolean;
}

/** The fields after the category changed: each one not touched follows it. */
export function follow_category(fields: AddEventFields, touched: Touched, scope: string): AddEventFields {
  const next = { ...fields };
  if (!touched.mode) next.mode = is_seated_category(fields.category) ? 'seated' : 'standing';
  if (!touched.participants) {
    next.participants = names_team(fields.category) ? 'team' : 'individual';
    if (!touched.format || next.participants !== fields.participants) next.format = default_format(next.participants, scope);
  }
  return next;
}

/** The fields after the user chose who enters: the format follows. */
export const choose_participants = (fields: AddEventFields, participants: Participants, scope: string): AddEventFields => ({
  ...fields,
  participants,
  format: default_format(participants, scope),
});

export function initial_fields(used: readonly string[], scope: string): AddEventFields {
  return follow_category({ category: default_category(used), participants: 'individual', format: 'standard', mode: 'standing' }, {}, scope);
}

export type Badge = 'team' | 'sparring' | 'seated';

export function event_badges(e: { category: string; participants?: unknown; format?: unknown; mode?: unknown }): Badge[] {
  const out: Badge[] = [];
  if (is_team_event(e) && !names_team(e.category)) out.push('team');
  if (e.format === 'sparring') out.push('sparring');
  if (e.mode === 'seated' && !is_seated_category(e.category)) out.push('seated');
  return out;
}
