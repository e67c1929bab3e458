// The printed copies of a part (every pool sheet, the ranking) cost as much
// to build as the screen itself, so they are built only while a print is
// under way: from the console's print of a part, or the browser's own.
import { flushSync } from 'svelte';

let holds = $state(0);

/** Whether the printed copies are to be on the page. */
export const printing = (): boolean => holds > 0;

/** Puts the printed copies on the page until the returned call. */
export function hold_print_copies(): () => void {
  holds++;
  let held = true;
  return () => {
    if (held) holds--;
    held = false;
  };
}

// The browser lays the page out for print right after its before-print
// event: the copies must be in the page when that handler returns.
if (typeof window !== 'undefined') {
  let release: (() => void) | null = null;
  window.addEventListener('beforeprint', () => {
    release ??= hold_print_copies();
    flushSync();
  });
  window.addEventListener('afterprint', () => {
    release?.();
    release = null;
  });
}
