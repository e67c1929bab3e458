// Open dialogs form a stack: only the top one answers keys, and the page stops
// scrolling while any is open (the first saves the setting, the last restores it).

export interface StackEntry {
  id: number;
}

const stack: StackEntry[] = [];
let saved_overflow: string | null = null;
let next_id = 1;

export function push_modal(doc: Document): StackEntry {
  if (stack.length === 0) {
    saved_overflow = doc.documentElement.style.overflow;
    doc.documentElement.style.overflow = 'hidden';
  }
  const entry = { id: next_id++ };
  stack.push(entry);
  return entry;
}

export function pop_modal(doc: Document, entry: StackEntry): void {
  const at = stack.indexOf(entry);
  if (at < 0) return;
  stack.splice(at, 1);
  if (stack.length === 0) {
    doc.documentElement.style.overflow = saved_overflow ?? '';
    saved_overflow = null;
  }
}

export const is_top = (entry: StackEntry): boolean => stack.at(-1) === entry;
export const open_count = (): number => stack.length;
