// The pistes editor's arithmetic: proposals, adding ranges and names, and the
// value the form sends.
import { compress_piste_list, parse_piste_list } from './piste_list';

/** One more than the largest all-digit name; 1 when there is none. */
export function next_number(names: readonly string[]): number {
  let most = 0;
  for (const name of names) if (/^\d+$/.test(name)) most = Math.max(most, Number(name));
  return most + 1;
}

/** The range proposed while both number fields are empty. */
export function proposed_range(names: readonly string[]): { from: number; to: number } {
  const from = next_number(names);
  return { from, to: from === 1 ? 12 : Math.min(999, from + 7) };
}

/** A number field's value as typed; a field typed in and cleared again is empty (null or ""). */
export const typed_number = (value: unknown): string => (value === null || value === undefined ? '' : String(value).trim());

/**
 * What the two fields propose while left empty: a first number typed alone
 * proposes itself as the last, so Add adds that one piste.
 */
export function field_proposal(names: readonly string[], from: unknown): { from: number; to: number } {
  const proposal = proposed_range(names);
  const first = Math.trunc(Number(typed_number(from)));
  return typed_number(from) !== '' && Number.isFinite(first) ? { from: first, to: first } : proposal;
}

/** The list after the Add of the numbered fields, the empty ones taking their proposal; null when it is no range. */
export function add_typed_range(names: readonly string[], from: unknown, to: unknown): string[] | null {
  const proposal = field_proposal(names, from);
  const first = typed_number(from) === '' ? proposal.from : typed_number(from);
  const last = typed_number(to) === '' ? proposal.to : typed_number(to);
  return add_range(names, first, last);
}

/** The list after adding first-last, or null when the range is not one. */
export function add_range(names: readonly string[], first: string | number, last: string | number): string[] | null {
  const from = Math.trunc(Number(first));
  const to = Math.trunc(Number(last));
  if (String(first).trim() === '' || String(last).trim() === '') return null;
  if (!Number.isFinite(from) || !Number.isFinite(to) || from < 1 || to < from) return null;
  return parse_piste_list([...names, `${from}-${to}`].join(', '));
}

/** The list after adding the names a text parses to, or null when it holds none. */
export function add_named(names: readonly string[], text: string): string[] | null {
  if (parse_piste_list(text).length === 0) return null;
  return parse_piste_list([...names, text].join(', '));
}

/** The hidden field: the list, with names typed but not yet added included. */
export function field_value(names: readonly string[], pending: string): string {
  return compress_piste_list(add_named(names, pending) ?? names);
}
