// The organizer context the root layout gives every page: sign-in state, LAN
// state and uplink state, with the setters that keep it current.
import type { Translator } from '../i18n/translator';
import { service_origin } from '../host/bridge';
import { get_item, remove_item, try_set_item } from '../host/local_storage';
import { served_from_lan } from '../lan/addresses';
import { local_server_status, type LocalServerStatus } from '../lan/local_server';
import { follow_lan_renames, forget_lan, load_earlier_sessions, load_lan_session, type LanRole, type LanSession } from '../lan/session';
import { subscribe_lan_stream, type LanStreamHandlers } from '../lan/stream';
import type { UplinkView } from '../lan/uplink';
import type { LogPost } from '../log/exchange';
import { lan_log_poster, log_poster } from './routing';

/** The key under which the root layout provides the context to pages. */
export const ORGANIZER_CONTEXT = Symbol('organizer');
export const TOKEN_KEY = 'vanto-token';
export const ACCOUNT_KEY = 'vanto-account';

export interface Account {
  id?: string;
  name?: string;
  [field: string]: unknown;
}

export interface LanContext {
  mode: 'host' | 'client';
  /** The session's role; the host laptop is an organizer. Desks and referees send the log through their own route. */
  role: LanRole;
  base: string;
  token: string;
  competitionId: string;
  devicePrefix: string;
}

export interface OrganizerContext {
  readonly base: string;
  token(): string | null;
  account(): Account | null;
  lan(): LanContext | null;
  uplink(): UplinkView | null;
  paidEntries(): boolean;
  goto(path: string): void;
  path(): string;
  signIn(): void;
  refreshLocalServer(): Promise<void>;
  /** Leaves the joined LAN; the page goes to the list (or /join on a LAN page) unless `stay`. */
  leaveLan(stay?: boolean): void;
  translator(): Translator;
  fetch(url: string, init?: RequestInit): Promise<Response>;
  /** Posts to the competition's log route, wherever requests for it go. */
  logPost(competitionId: string): LogPost;
  /** Follows the joined or hosted LAN server's event stream of the competition; nothing without one. */
  lanStream(competitionId: string, handlers: LanStreamHandlers): () => void;
  /** This device's earlier LAN sessions of the competition, each with its own log route: what they wrote still goes. */
  earlierSessions(competitionId: string): { devicePrefix: string; post: LogPost }[];
  /** The LAN server renamed prefixes in its log: the stored sessions follow. */
  followRenames(competitionId: string, renames: readonly { from: string; to: string }[], devicePrefix: string | null): void;
  /**
   * Calls `listener` after every change of what the context tells (sign-in,
   * LAN, local-server status, uplink, paid entries); gives the remover.
   */
  onChange(listener: () => void): () => void;
}

/** The root layout's handle: the context plus the setters that keep it current. */
export interface OrganizerState extends OrganizerContext {
  setLocalServerStatus(status: LocalServerStatus | null): void;
  localServerStatus(): LocalServerStatus | null;
  reloadLanSession(): void;
  setUplink(state: UplinkView | null): void;
  setPaidEntries(flag: boolean): void;
  setSignedIn(token: string, account: Account): void;
  forgetSignIn(): void;
}

/** An account as the service answers it or as it was stored: an object whose id and name, when present, are texts. */
export function account_of(value: unknown): Account | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const a = value as Record<string, unknown>;
  for (const field of ['id', 'name', 'email']) {
    if (field in a && a[field] !== null && typeof a[field] !== 'string') return null;
  }
  return { ...a } as Account;
}

export function read_account(): Account | null {
  const text = get_item(ACCOUNT_KEY);
  if (text === null) return null;
  try {
    const account = account_of(JSON.parse(text));
    if (account !== null) return account;
  } catch {
    // Falls through: an unreadable account is removed.
  }
  remove_item(ACCOUNT_KEY);
  return null;
}

/**
 * Where the maker's service answers: the page's own origin ("") on a LAN
 * server's page, the origin the desktop program is configured with, else
 * the build's origin (`fallback`), else the page's own origin.
 */
export function service_base(fallback: string | undefined): string {
  if (served_from_lan()) return '';
  return service_origin() ?? fallback ?? '';
}

export function lan_context_of(status: LocalServerStatus | null, session: LanSession | null): LanContext | null {
  if (status?.running && status.competitionId && status.hostToken && status.hostDevicePrefix) {
    return {
      mode: 'host',
      role: 'organizer',
      base: `http://127.0.0.1:${status.port}`,
      token: status.hostToken,
      competitionId: status.competitionId,
      devicePrefix: status.hostDevicePrefix,
    };
  }
  // Every joined role exchanges with the server; a display only reads.
  if (session !== null) {
    return {
      mode: 'client',
      role: session.role,
      base: session.base,
      token: session.token,
      competitionId: session.competitionId,
      devicePrefix: session.devicePrefix,
    };
  }
  return null;
}

export interface ContextOptions {
  base?: string;
  translator: () => Translator;
  goto?: (path: string) => void;
  path?: () => string;
  signIn?: () => void;
  fetcher?: typeof fetch;
}

export function create_organizer_context(options: ContextOptions): OrganizerState {
  let token = get_item(TOKEN_KEY);
  let account = read_account();
  let status: LocalServerStatus | null = null;
  let session = load_lan_session();
  let uplink: UplinkView | null = null;
  let paid = false;
  const goto = options.goto ?? (() => {});
  const listeners = new Set<() => void>();
  const changed = () => [...listeners].forEach((listener) => listener());
  const ctx: OrganizerState = {
    base: served_from_lan() ? '' : (options.base ?? ''),
    token: () => token,
    account: () => account,
    lan: () => lan_context_of(status, session),
    uplink: () => uplink,
    paidEntries: () => paid,
    goto,
    path: options.path ?? (() => '/'),
    signIn: options.signIn ?? (() => {}),
    async refreshLocalServer() {
      status = await local_server_status().catch(() => null);
      changed();
    },
    leaveLan(stay = false) {
      forget_lan();
      session = null;
      changed();
      if (!stay) goto(served_from_lan() ? '/join' : '/competitions');
    },
    translator: options.translator,
    fetch: (url, init) => (options.fetcher ?? fetch)(url, init),
    logPost: (competitionId) => log_poster(ctx, competitionId),
    lanStream(competitionId, handlers) {
      const lan = ctx.lan();
      if (lan === null || lan.competitionId !== competitionId) return () => {};
      return subscribe_lan_stream(lan.base, competitionId, lan.token, handlers);
    },
    earlierSessions(competitionId) {
      const lan = ctx.lan();
      if (lan === null || lan.mode !== 'client' || lan.competitionId !== competitionId) return [];
      return load_earlier_sessions()
        .filter((e) => e.competitionId === competitionId && e.devicePrefix !== lan.devicePrefix)
        .map((e) => ({ devicePrefix: e.devicePrefix, post: lan_log_poster(ctx, { ...lan, role: e.role, token: e.token }) }));
    },
    followRenames(competitionId, renames, devicePrefix) {
      follow_lan_renames(competitionId, renames, devicePrefix);
      session = load_lan_session();
    },
    onChange(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    setLocalServerStatus(s) {
      status = s;
      changed();
    },
    localServerStatus: () => status,
    reloadLanSession() {
      session = load_lan_session();
      changed();
    },
    setUplink(s) {
      uplink = s;
      changed();
    },
    setPaidEntries(flag) {
      if (flag === paid) return;
      paid = flag;
      changed();
    },
    setSignedIn(t, a) {
      token = t;
      account = a;
      try_set_item(TOKEN_KEY, t);
      try_set_item(ACCOUNT_KEY, JSON.stringify(a));
      changed();
    },
    forgetSignIn() {
      token = null;
      account = null;
      paid = false;
      uplink = null;
      remove_item(TOKEN_KEY);
      remove_item(ACCOUNT_KEY);
      changed();
    },
  };
  return ctx;
}
