// Suggestion ranking and list placement for the combo box; pure so that the
// component only renders what these return.

export interface Option {
  value: string;
  label?: string;
  detail?: string;
  keywords?: string[];
  flag?: string;
  group?: string;
}

/** Texts compared without diacritics, case or surrounding space. */
export function fold(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().trim();
}

const WORDS = /[\s\-/,()]+/;

function tier(option: Option, q: string): number | null {
  const value = fold(option.value);
  const label = option.label === undefined ? value : fold(option.label);
  const keywords = (option.keywords ?? []).map(fold);
  if (value === q || label === q) return 0;
  if (keywords.includes(q)) return 1;
  if (label.startsWith(q) || value.startsWith(q)) return 2;
  const words = [...label.split(WORDS), ...value.split(WORDS)];
  if (words.some((word) => word.startsWith(q))) return 3;
  if (keywords.some((keyword) => keyword.startsWith(q))) return 4;
  const detail = option.detail === undefined ? '' : fold(option.detail);
  if (label.includes(q) || value.includes(q) || detail.includes(q) || keywords.some((k) => k.includes(q))) return 5;
  return null;
}

/** The options to suggest for a query, best first. */
export function suggestions(
  options: readonly Option[],
  query: string,
  { limit = 24, minChars = 0, filter = true }: { limit?: number; minChars?: number; filter?: boolean } = {},
): Option[] {
  const q = fold(query);
  if (options.length === 0 || q.length < minChars) return [];
  if (!filter || q === '') return options.slice(0, limit);
  const ranked: { option: Option; tier: number; index: number }[] = [];
  options.forEach((option, index) => {
    const t = tier(option, q);
    if (t !== null) ranked.push({ option, tier: t, index });
  });
  ranked.sort((a, b) => a.tier - b.tier || a.index - b.index);
  return ranked.slice(0, limit).map((r) => r.option);
}

export interface SuggestionGroup {
  group: string | null;
  items: { option: Option; index: number }[];
}

/** Consecutive suggestions of one group form one labelled group. */
export function group_suggestions(list: readonly Option[]): SuggestionGroup[] {
  const groups: SuggestionGroup[] = [];
  list.forEach((option, index) => {
    const group = option.group ?? null;
    const last = groups.at(-1);
    if (group !== null && last && last.group === group) last.items.push({ option, index });
    else groups.push({ group, items: [{ option, index }] });
  });
  return groups;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  bottom: number;
}
export interface Viewport {
  left: number;
  top: number;
  width: number;
  height: number;
}
export interface Placement {
  left: number;
  width: number;
  maxHeight: number;
  /** Set when the list opens below the field. */
  top: number | null;
  /** Distance from the window's bottom when the list opens above. */
  bottom: number | null;
}

/** Where the floating list goes beside the field, measured against the visual viewport. */
export function place_list(field: Rect, view: Viewport, windowHeight: number): Placement {
  const vw = view.width;
  const width = Math.min(Math.max(field.width, Math.min(260, vw - 24)), vw - 24);
  const left = Math.max(view.left + 12, Math.min(field.left, view.left + vw - width - 12));
  const below = view.top + view.height - field.bottom - 10;
  const above = field.top - view.top - 10;
  const up = below < 180 && above > below;
  const maxHeight = Math.min(260, Math.max(120, up ? above : below));
  return {
    left: Math.round(left),
    width: Math.round(width),
    maxHeight: Math.round(maxHeight),
    top: up ? null : Math.round(field.bottom + 2),
    bottom: up ? Math.round(Math.max(12, windowHeight - field.top + 2)) : null,
  };
}

/** The highlight after an arrow key: wraps at both ends; opening picks the first or last. */
export function move_highlight(current: number, count: number, step: 1 | -1): number {
  if (count === 0) return -1;
  if (current < 0) return step === 1 ? 0 : count - 1;
  return (current + step + count) % count;
}
