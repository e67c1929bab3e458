// Enter in a score field moves to the next enabled score field of its section
// (a pool sheet, a table): the keyboard runs through a sheet in reading order.

/** The next enabled score field after `field` in its section, or null at the end. */
export function next_field(field: HTMLInputElement): HTMLInputElement | null {
  const section = field.closest('[data-score-section]');
  if (section === null) return null;
  const fields = [...section.querySelectorAll<HTMLInputElement>('input[data-score]')].filter((f) => !f.disabled && !f.readOnly);
  const at = fields.indexOf(field);
  return at < 0 ? null : (fields[at + 1] ?? null);
}
