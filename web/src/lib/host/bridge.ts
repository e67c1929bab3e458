// The one door to the desktop host. Everything else reaches the host only
// through a Bridge, so tests (and a browser) can put another one in place.
import { desktopHost, invoke as hostInvoke, listen as hostListen } from './door';

export interface Bridge {
  /** Runs a command with named (camelCase) arguments; rejects with an Error carrying the host's text. */
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Registers a handler and returns its remover at once. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** The maker's web service origin the host is configured with, when it has one. */
  readonly serviceOrigin?: string;
}

const hostBridge: Bridge = {
  invoke: hostInvoke,
  listen: hostListen,
  get serviceOrigin() {
    return desktopHost()?.serviceOrigin;
  },
};

let override: Bridge | null | undefined;

/** The desktop bridge, or null in a plain browser. */
export function bridge(): Bridge | null {
  if (override !== undefined) return override;
  return desktopHost() !== null ? hostBridge : null;
}

export function is_desktop(): boolean {
  return bridge() !== null;
}

/** Puts a bridge in place (null: no host); `undefined` goes back to the injected host. */
export function set_bridge(b: Bridge | null | undefined): void {
  override = b;
}

/** The desktop host's service origin (without a trailing slash), or null without one. */
export function service_origin(): string | null {
  const origin: unknown = bridge()?.serviceOrigin;
  return typeof origin === 'string' && origin !== '' ? origin.replace(/\/+$/, '') : null;
}
