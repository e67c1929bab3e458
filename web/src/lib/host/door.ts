// The page's door to the desktop host. In the program's own windows the host
// injects `window.__VANTO__` at document start; in a plain browser (a LAN
// device, the maker's site) it is absent, and every page must still run.

/** The bridge object the desktop host injects. */
export interface VantoHost {
  /** Runs a command ("vault_status", "plugin:app|version", …); rejects with the error text (a string). */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a handler for a native event; resolves to the function that removes it again. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => Promise<void>>;
  window: { startDragging(): Promise<void> };
  app: { version(): Promise<string> };
  /** The maker's web service origin from the program's configuration; empty when it has none. */
  serviceOrigin?: string;
}

declare global {
  var __VANTO__: VantoHost | undefined;
}

/** Rejection text of `invoke` when the page runs without the desktop host. */
export const NO_HOST_ERROR = 'Desktop host is not available';

/** The injected host, or null in a plain browser. */
export function desktopHost(): VantoHost | null {
  const host: unknown = globalThis.__VANTO__;
  return typeof host === 'object' && host !== null ? (host as VantoHost) : null;
}

export function isDesktop(): boolean {
  return desktopHost() !== null;
}

/** A host failure as an Error whose message is the host's text, so pages can show `message`. */
export function hostError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === 'string' ? reason : String(reason));
}

// Runs a host call so that a synchronous throw becomes a rejection too.
function attempt<T>(call: () => Promise<T>): Promise<T> {
  return new Promise<T>((resolve) => resolve(call()));
}

/**
 * Calls a host command. Resolves to its JSON result (the caller states its
 * type); rejects with hostError(the host's text), or with NO_HOST_ERROR when
 * there is no host (callers that have a neutral value check isDesktop first).
 */
export async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const host = desktopHost();
  if (host === null) throw new Error(NO_HOST_ERROR);
  try {
    return (await attempt(() => host.invoke(command, args))) as T;
  } catch (reason) {
    throw hostError(reason);
  }
}

/**
 * Listens to a native event and returns the remover at once. A removal made
 * before the host has confirmed the registration unregisters as soon as the
 * confirmation comes, and no payload reaches `handler` after removal. Without
 * a host, or when the registration fails, nothing is delivered and the
 * remover does nothing.
 */
export function listen(event: string, handler: (payload: unknown) => void): () => void {
  const host = desktopHost();
  if (host === null) return () => {};
  let removed = false;
  let unlisten: (() => Promise<void>) | null = null;
  const release = (fn: () => Promise<void>) => void attempt(fn).catch(() => {});
  attempt(() =>
    host.listen(event, (payload) => {
      if (!removed) handler(payload);
    }),
  ).then(
    (fn) => {
      if (removed) release(fn);
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    if (removed) return;
    removed = true;
    if (unlisten !== null) release(unlisten);
  };
}

/** The application version text, or null without a host; a host failure is passed on. */
export async function appVersion(): Promise<string | null> {
  const host = desktopHost();
  if (host === null) return null;
  try {
    return await attempt(() => host.app.version());
  } catch (reason) {
    throw hostError(reason);
  }
}

/** Starts moving the window with the pointer (call it from a mousedown); nothing without a host. */
export async function startDragging(): Promise<void> {
  const host = desktopHost();
  if (host === null) return;
  try {
    await attempt(() => host.window.startDragging());
  } catch (reason) {
    throw hostError(reason);
  }
}
