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
