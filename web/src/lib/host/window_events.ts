// Window events of the page. They carry the product word.
export const CHANGED = 'vanto-changed';
export const LAN_CHANGED = 'vanto-lan-changed';
export const PRINT = 'vanto-print';
export const OPEN_APP_SETTINGS = 'vanto-open-app-settings';

function target(): EventTarget | null {
  return typeof globalThis.dispatchEvent === 'function' ? (globalThis as unknown as EventTarget) : null;
}

function send(name: string, cancelable = false): boolean {
  const t = target();
  if (t === null) return false;
  const event = new Event(name, { cancelable });
  t.dispatchEvent(event);
  return event.defaultPrevented;
}

function listen(name: string, fn: (event: Event) => void): () => void {
  const t = target();
  if (t === null) return () => {};
  t.addEventListener(name, fn);
  return () => t.removeEventListener(name, fn);
}

export const send_changed = () => void send(CHANGED);
export const send_lan_changed = () => void send(LAN_CHANGED);
export const send_open_app_settings = () => void send(OPEN_APP_SETTINGS);
export const on_changed = (fn: () => void) => listen(CHANGED, () => fn());
export const on_lan_changed = (fn: () => void) => listen(LAN_CHANGED, () => fn());
export const on_open_app_settings = (fn: () => void) => listen(OPEN_APP_SETTINGS, () => fn());

/**
 * Sends the cancellable print request; true when a view took it over (it
 * prints its own sheet), otherwise the caller opens the print dialog.
 */
export const request_print = (): boolean => send(PRINT, true);

/** A view that prints its own sheet calls `event.preventDefault()` in `fn`. */
export const on_print = (fn: (event: Event) => void) => listen(PRINT, fn);
