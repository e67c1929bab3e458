// Keeps Tab and Shift+Tab among a container's focusable elements.

const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'summary',
  'iframe',
  '[tabindex]',
].join(',');

/** The elements Tab can reach inside the node, in document order. */
export function focusable_in(node: HTMLElement): HTMLElement[] {
  return [...node.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => {
    if (el.tabIndex < 0 || el.closest('[hidden],[inert]')) return false;
    return el.getClientRects().length > 0;
  });
}

// Fields one types into or picks from; buttons, links and ticks are not fields.
const FIELD = [
  'input:not([disabled]):not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not([type="button"]):not([type="submit"]):not([type="reset"]):not([type="file"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
].join(',');

/** The first field a user can reach inside the node, if any. */
export function first_field(node: HTMLElement): HTMLElement | null {
  return focusable_in(node).find((el) => el.matches(FIELD)) ?? null;
}

/** Moves the focus for a Tab key; returns whether the key was taken. */
export function trap_tab(node: HTMLElement, event: KeyboardEvent): boolean {
  if (event.key !== 'Tab') return false;
  const items = focusable_in(node);
  const active = node.ownerDocument.activeElement as HTMLElement | null;
  event.preventDefault();
  if (items.length === 0) {
    node.focus();
    return true;
  }
  const at = active ? items.indexOf(active) : -1;
  const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : at < 0 || at === items.length - 1 ? 0 : at + 1;
  items[next].focus();
  return true;
}

/** Action form: traps Tab while `enabled` (default true) holds. */
export function focus_trap(node: HTMLElement, enabled = true) {
  let on = enabled;
  const keydown = (event: KeyboardEvent) => {
    if (on && !event.defaultPrevented) trap_tab(node, event);
  };
  node.addEventListener('keydown', keydown);
  return {
    update(next: boolean) {
      on = next;
    },
    destroy() {
      node.removeEventListener('keydown', keydown);
    },
  };
}
