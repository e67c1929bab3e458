// What the organiser's shell draws, worked out from the context and the lists.
import type { OrganizerContext } from '../account/context';
import { signed_in } from '../account/routing';

export interface Named {
  id: string;
  name: string;
}
export interface ShellEvent {
  id: string;
  category: string;
  gender: string;
  weapon: string;
  uploaded?: boolean;
}
export interface ShellLists {
  competitions: Named[];
  venues: Named[];
  payouts: Named[];
  /** Events of the open competition. */
  events: ShellEvent[];
}

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const OPEN = new RegExp(`^/(competitions|venues|payouts)/(${UUID})(?:/|$)`);

/** The competition, venue or payout account the address opens. */
export function open_item(path: string): { kind: 'competitions' | 'venues' | 'payouts'; id: string } | null {
  const m = OPEN.exec(path);
  return m ? { kind: m[1] as 'competitions' | 'venues' | 'payouts', id: m[2] } : null;
}

/** The open item's name, when the lists know it. */
export function open_name(path: string, lists: ShellLists): string | null {
  const open = open_item(path);
  if (open === null) return null;
  return lists[open.kind].find((item) => item.id === open.id)?.name ?? null;
}

export const window_title = (name: string | null): string => (name ? `${name} · vanto` : 'vanto');

export type FooterKind = 'lan' | 'account' | 'device';

export function footer_kind(ctx: OrganizerContext): FooterKind {
  if (ctx.lan()?.mode === 'client') return 'lan';
  return signed_in(ctx) ? 'account' : 'device';
}

/** The account's name, else its e-mail. */
export function account_label(ctx: OrganizerContext): string {
  const account = ctx.account();
  if (!account) return '';
  if (typeof account.name === 'string' && account.name !== '') return account.name;
  return typeof account.email === 'string' ? account.email : '';
}

/** Events listed under the open competition: those without uploaded results. */
export const console_events = (events: readonly ShellEvent[]): ShellEvent[] => events.filter((e) => !e.uploaded);

/** Whether a link is the page shown (for aria-current). */
export const is_current = (href: string, path: string): boolean => href === path;

function names(value: unknown, key: string): Named[] {
  const list = (value as Record<string, unknown> | null)?.[key];
  if (!Array.isArray(list)) return [];
  return list.filter((x): x is Named => typeof x?.id === 'string' && typeof x?.name === 'string').map((x) => ({ id: x.id, name: x.name }));
}
export const competitions_of = (answer: unknown) => names(answer, 'competitions');
export const venues_of = (answer: unknown) => names(answer, 'venues');
export const payouts_of = (answer: unknown) => names(answer, 'accounts').concat(names(answer, 'payouts'));
const texts = (e: Record<string, unknown>, ...fields: string[]) => fields.every((f) => typeof e[f] === 'string');

/** The open competition's events that the sidebar can name. */
export function events_of(answer: unknown): ShellEvent[] {
  const list = (answer as Record<string, unknown> | null)?.events;
  if (!Array.isArray(list)) return [];
  return list
    .filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null && texts(e, 'id', 'category', 'gender', 'weapon'))
    .map((e) => ({
      id: e.id as string,
      category: e.category as string,
      gender: e.gender as string,
      weapon: e.weapon as string,
      uploaded: e.uploaded === true,
    }));
}
