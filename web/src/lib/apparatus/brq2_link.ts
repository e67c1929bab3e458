// When the BRQ2 link runs and how: the saved settings, the start-up, the
// user's host, connect and disconnect, and the online and offline
// announcements around every change, with the retained messages replayed
// after the page's own broker comes up.
import type { Brq2Engine } from './brq2_engine';
import type { Brq2Publish } from './brq2_messages';

export const SETTINGS_KEY = 'vanto-brq2-broker';
export const DEFAULT_BROKER_HOST = 'vanto-broker.local';
export const DEFAULT_BROKER_PORT = 1883;

export interface Brq2LinkSettings {
  mode: 'broker' | 'client';
  enabled: boolean;
  host: string;
  brokerPort: number;
  clientPort: number;
  username: string;
}

export interface Brq2Status {
  mode: string;
  state: string;
  host?: string;
  port?: number;
  addresses?: unknown[];
  mdnsHost?: string | null;
  clientCount?: number;
  clients?: unknown[];
  problem?: string | null;
}

export interface KeyValueStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

const port_of = (v: unknown): number | null => (typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 65535 ? v : null);

/** The saved settings; none when absent or unreadable. */
export function read_link_settings(storage: KeyValueStore): Brq2LinkSettings | null {
  let v: unknown;
  try {
    const text = storage.get(SETTINGS_KEY);
    if (text === null) return null;
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  const enabled = o.enabled === true;
  const fallback = o.port === undefined ? DEFAULT_BROKER_PORT : (port_of(o.port) ?? DEFAULT_BROKER_PORT);
  const port = (field: unknown) => (field === undefined ? fallback : (port_of(field) ?? DEFAULT_BROKER_PORT));
  return {
    mode: o.mode === 'broker' || o.mode === 'client' ? o.mode : enabled ? 'client' : 'broker',
    enabled,
    host: typeof o.host === 'string' && o.host.trim() !== '' ? o.host.trim() : DEFAULT_BROKER_HOST,
    brokerPort: port(o.brokerPort),
    clientPort: port(o.clientPort),
    username: typeof o.username === 'string' ? o.username : '',
  };
}

export function save_link_settings(storage: KeyValueStore, s: Brq2LinkSettings): void {
  try {
    storage.set(
      SETTINGS_KEY,
      JSON.stringify({ mode: s.mode, enabled: s.enabled, host: s.host, brokerPort: s.brokerPort, clientPort: s.clientPort, username: s.username }),
    );
  } catch {
    // Storage refused: the link still runs, the choice is not remembered.
  }
}

/** A status from an event or a reply; only one with a text state counts. */
export function status_of(v: unknown): Brq2Status | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  return typeof o.state === 'string' ? ({ ...o, mode: typeof o.mode === 'string' ? o.mode : 'broker' } as Brq2Status) : null;
}

export const is_up = (s: Brq2Status | null): boolean => s !== null && (s.state === 'connected' || s.state === 'listening');
const is_listening_broker = (s: Brq2Status | null) => s !== null && s.mode === 'broker' && s.state === 'listening';

export interface Brq2LinkCommands {
  status(): Promise<unknown>;
  host(args: { port: number; username?: string; password?: string }): Promise<unknown>;
  connect(args: { host: string; port: number; username?: string; password?: string }): Promise<unknown>;
  disconnect(): Promise<unknown>;
  publish(message: Brq2Publish): Promise<unknown>;
  replayRetained(): Promise<unknown>;
}

export interface Brq2LinkDeps {
  commands: Brq2LinkCommands;
  storage: KeyValueStore;
  engine: Brq2Engine;
  /** The competition's pistes. */
  pistes(): readonly string[];
  now(): number;
  /** Hands the replayed messages to the serial queue, behind those waiting. */
  replay(messages: { topic: string; payload: string }[]): void;
  /** The status changed. */
  changed(status: Brq2Status | null): void;
  stopped(): boolean;
}

const positive_port = (p: unknown): number => (typeof p === 'number' && Number.isInteger(p) && p > 0 && p <= 65535 ? p : DEFAULT_BROKER_PORT);
const quiet = async <T>(p: () => Promise<T>): Promise<T | null> => {
  try {
    return await p();
  } catch {
    return null;
  }
};

export class Brq2Link {
  readonly #d: Brq2LinkDeps;
  #status: Brq2Status | null = null;

  constructor(deps: Brq2LinkDeps) {
    this.#d = deps;
  }

  get status(): Brq2Status | null {
    return this.#status;
  }

  /** A status stored as it is, with no announcement (a refresh). */
  store(v: unknown): void {
    const s = status_of(v);
    if (s === null) return;
    this.#status = s;
    this.#d.changed(s);
  }

  /** A status from the link: coming up announces every piste again, and the page's broker replays what it retained. */
  async apply(v: unknown): Promise<void> {
    const s = status_of(v);
    if (s === null || this.#d.stopped()) return;
    const wasUp = is_up(this.#status);
    this.#status = s;
    this.#d.changed(s);
    if (!wasUp && is_up(s)) await this.#came_up(s);
  }

  async #came_up(s: Brq2Status): Promise<void> {
    await this.announce(true);
    if (is_listening_broker(s)) await this.replay();
  }

  async startUp(): Promise<void> {
    await this.apply(await quiet(() => this.#d.commands.status()));
    if (this.#status?.state !== 'disconnected' || this.#d.stopped()) return;
    const saved = read_link_settings(this.#d.storage);
    if (saved === null || (saved.enabled && saved.mode === 'broker')) {
      await this.apply(await quiet(() => this.#d.commands.host({ port: saved?.brokerPort ?? DEFAULT_BROKER_PORT })));
    } else if (saved.enabled) {
      const args: { host: string; port: number; username?: string } = { host: saved.host, port: saved.clientPort };
      if (saved.username !== '') args.username = saved.username;
      await this.apply(await quiet(() => this.#d.commands.connect(args)));
    }
  }

  async #after_change(reply: unknown, wasUp: boolean): Promise<void> {
    const s = status_of(reply);
    if (s === null || this.#d.stopped()) return;
    this.#status = s;
    this.#d.changed(s);
    if (!is_up(s)) return;
    if (!wasUp) await this.#came_up(s);
    else {
      await this.announce(false);
      if (is_listening_broker(s)) await this.replay();
    }
  }

  async host(opts: { port?: number; username?: string; password?: string }): Promise<void> {
    const saved = read_link_settings(this.#d.storage);
    const port = positive_port(opts.port);
    const username = (opts.username ?? '').trim();
    save_link_settings(this.#d.storage, {
      mode: 'broker',
      enabled: true,
      host: saved?.host ?? DEFAULT_BROKER_HOST,
      brokerPort: port,
      clientPort: saved?.clientPort ?? DEFAULT_BROKER_PORT,
      username,
    });
    const wasUp = is_up(this.#status);
    if (wasUp) await this.#publish(this.#d.engine.offlineAnnouncements(this.#d.now()));
    const args: { port: number; username?: string; password?: string } = { port };
    if (username !== '') args.username = username;
    if (opts.password) args.password = opts.password;
    await this.#after_change(await quiet(() => this.#d.commands.host(args)), wasUp);
  }

  async connect(opts: { host?: string; port?: number; username?: string; password?: string }): Promise<void> {
    const saved = read_link_settings(this.#d.storage);
    const host = (opts.host ?? '').trim() || DEFAULT_BROKER_HOST;
    const port = positive_port(opts.port);
    const username = (opts.username ?? '').trim();
    save_link_settings(this.#d.storage, {
      mode: 'client',
      enabled: true,
      host,
      brokerPort: saved?.brokerPort ?? DEFAULT_BROKER_PORT,
      clientPort: port,
      username,
    });
    const wasUp = is_up(this.#status);
    if (wasUp) await this.#publish(this.#d.engine.offlineAnnouncements(this.#d.now()));
    const args: { host: string; port: number; username?: string; password?: string } = { host, port };
    if (username !== '') args.username = username;
    if (opts.password) args.password = opts.password;
    await this.#after_change(await quiet(() => this.#d.commands.connect(args)), wasUp);
  }

  async disconnect(): Promise<void> {
    const saved = read_link_settings(this.#d.storage);
    const mode = this.#status?.mode === 'broker' || this.#status?.mode === 'client' ? this.#status.mode : (saved?.mode ?? 'broker');
    save_link_settings(this.#d.storage, {
      mode,
      enabled: false,
      host: saved?.host ?? (this.#status?.host || DEFAULT_BROKER_HOST),
      brokerPort: saved?.brokerPort ?? DEFAULT_BROKER_PORT,
      clientPort: saved?.clientPort ?? DEFAULT_BROKER_PORT,
      username: saved?.username ?? '',
    });
    await this.#publish(this.#d.engine.offlineAnnouncements(this.#d.now()));
    const reply = status_of(await quiet(() => this.#d.commands.disconnect()));
    if (reply !== null && !this.#d.stopped()) {
      this.#status = reply;
      this.#d.changed(reply);
    }
  }

  /** Online announcements for the competition's pistes, only while the link is up. */
  async announce(force: boolean): Promise<void> {
    if (!is_up(this.#status)) return;
    const pistes = this.#d.pistes();
    if (pistes.length === 0) return;
    await this.#publish(this.#d.engine.announceOnline(pistes, this.#d.now(), force));
  }

  async replay(): Promise<void> {
    if (this.#d.stopped()) return;
    const list = await quiet(() => this.#d.commands.replayRetained());
    if (!Array.isArray(list) || this.#d.stopped()) return;
    const messages = list.filter(
      (m): m is { topic: string; payload: string } => typeof m === 'object' && m !== null && typeof (m as { topic?: unknown }).topic === 'string',
    );
    this.#d.replay(messages.map((m) => ({ topic: m.topic, payload: typeof m.payload === 'string' ? m.payload : '' })));
  }

  async #publish(messages: readonly Brq2Publish[]): Promise<void> {
    await Promise.all(messages.map((m) => quiet(() => this.#d.commands.publish(m))));
  }
}
