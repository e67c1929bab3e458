// Ctrl (or Cmd) + key shortcuts on the window.

export interface Shortcut {
  key: string;
  handler: (event: KeyboardEvent) => void;
}

/** Whether the event is Ctrl/Cmd with the key (no Alt). */
export function is_shortcut(event: KeyboardEvent, key: string): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === key.toLowerCase();
}

/** Installs shortcuts on a window; returns the remover. */
export function listen_shortcuts(target: Window, shortcuts: readonly Shortcut[]): () => void {
  const keydown = (event: KeyboardEvent) => {
    for (const s of shortcuts) {
      if (is_shortcut(event, s.key)) {
        s.handler(event);
        return;
      }
    }
  };
  target.addEventListener('keydown', keydown);
  return () => target.removeEventListener('keydown', keydown);
}

/** Action form, placed on any element: the shortcuts live while it does. */
export function shortcut(node: HTMLElement, shortcuts: readonly Shortcut[]) {
  const view = node.ownerDocument.defaultView;
  let stop = view ? listen_shortcuts(view, shortcuts) : () => {};
  return {
    update(next: readonly Shortcut[]) {
      stop();
      stop = view ? listen_shortcuts(view, next) : () => {};
    },
    destroy() {
      stop();
    },
  };
}
