// The organizer context the root layout gives every page (sign-in state, LAN
// state, uplink state), the router that sends each API request to the maker's
// service, the LAN server or the local mode, the offline GET cache, forms,
// and the sign-in and sign-out sequences.
import type { Translator } from '../i18n/translator';
import { bridge, is_desktop } from './bridge';
import { local_server_status, local_server_stop, type LocalServerStatus } from './local_server';
import { open_url, vault_cache_clear_prefix, vault_cache_read, vault_cache_write } from './commands';
import { send_changed } from './events';
import { forget_lan, load_lan_session, served_from_lan, type LanSession } from './lan';
import { get_item, remove_item, remove_prefix, try_set_item } from './local_storage';
import { has_local_data, local_answer, upload_local_data, type UploadReport } from './local_mode';
import type { LogPost } from './sync';

/** The key under which the root layout provides the context to pages. */
export const ORGANIZER_CONTEXT = Symbol('organizer');
export const TOKEN_KEY = 'vanto-token';
export const ACCOUNT_KEY = 'vanto-account';
export const CACHE_PREFIX = 'vanto-api:';

export interface Account {
  id?: string;
  name?: string;
  [field: string]: unknown;
}

export interface LanContext {
  mode: 'host' | 'client';
  base: string;
  token: string;
  competitionId: string;
  devicePrefix: string;
}

export interface UplinkView {
  status: 'idle' | 'online' | 'offline' | 'auth_expired';
  syncing: boolean;
  pending: number;
  lastSyncedAt: string | null;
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
  leaveLan(): void;
  translator(): Translator;
  fetch(url: string, init?: RequestInit): Promise<Response>;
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

export function read_account(): Account | null {
  const text = get_item(ACCOUNT_KEY);
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) return parsed as Account;
  } catch {
    // Falls through: an unreadable account is removed.
  }
  remove_item(ACCOUNT_KEY);
  return null;
}

export function lan_context_of(status: LocalServerStatus | null, session: LanSession | null): LanContext | null {
  if (status?.running && status.competitionId && status.hostToken && status.hostDevicePrefix) {
    return {
      mode: 'host',
      base: `http://127.0.0.1:${status.port}`,
      token: status.hostToken,
      competitionId: status.competitionId,
      devicePrefix: status.hostDevicePrefix,
    };
  }
  if (session?.role === 'organizer') {
    return { mode: 'client', base: session.base, token: session.token, competitionId: session.competitionId, devicePrefix: session.devicePrefix };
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
    },
    leaveLan() {
      forget_lan();
      session = null;
      goto(served_from_lan() ? '/join' : '/competitions');
    },
    translator: options.translator,
    fetch: (url, init) => (options.fetcher ?? fetch)(url, init),
    setLocalServerStatus: (s) => void (status = s),
    localServerStatus: () => status,
    reloadLanSession: () => void (session = load_lan_session()),
    setUplink: (s) => void (uplink = s),
    setPaidEntries: (flag) => void (paid = flag),
    setSignedIn(t, a) {
      token = t;
      account = a;
      try_set_item(TOKEN_KEY, t);
      try_set_item(ACCOUNT_KEY, JSON.stringify(a));
    },
    forgetSignIn() {
      token = null;
      account = null;
      paid = false;
      uplink = null;
      remove_item(TOKEN_KEY);
      remove_item(ACCOUNT_KEY);
    },
  };
  return ctx;
}

// ---- routing ----

export const signed_in = (ctx: OrganizerContext): boolean => ctx.token() !== null && ctx.account() !== null;

/** The competition id of `/competitions/<id>` or `/competitions/<id>/events/<eventId>`, else null. */
function competition_page_of(path: string): string | null {
  const m = /^\/competitions\/([^/?#]+)(?:\/events\/[^/?#]+)?$/.exec(path.split('?')[0]);
  return m ? m[1] : null;
}

function is_metadata_action(path: string, method: string, body: unknown, competitionId: string): boolean {
  if (method !== 'POST' || path.split('?')[0] !== `/competitions/${competitionId}`) return false;
  if (typeof FormData === 'undefined' || !(body instanceof FormData)) return false;
  const action = body.get('action');
  return action === 'add' || action === 'rename';
}

export type Destination = 'lan' | 'local' | 'service';

export function route_of(ctx: OrganizerContext, path: string, init: RequestInit = {}): Destination {
  const method = (init.method ?? 'GET').toUpperCase();
  const lan = ctx.lan();
  if (lan !== null) {
    const own = lan.competitionId;
    if (lan.mode === 'client' || path === `/competitions/${own}/log`) return 'lan';
    if (!signed_in(ctx) && ((method === 'GET' && competition_page_of(path) === own) || is_metadata_action(path, method, init.body, own))) return 'lan';
  }
  if (!signed_in(ctx) && (path.startsWith('/competitions') || path.startsWith('/venues'))) return 'local';
  return 'service';
}

function with_bearer(init: RequestInit, token: string | null): RequestInit {
  if (token === null) return init;
  const headers = new Headers(init.headers);
  if (!headers.has('authorization')) headers.set('authorization', `Bearer ${token}`);
  return { ...init, headers };
}

function lan_request(ctx: OrganizerContext, lan: LanContext, path: string, init: RequestInit): Promise<Response> {
  return ctx.fetch(`${lan.base}/api${path}`, with_bearer(init, lan.token));
}

export async function api_request(ctx: OrganizerContext, path: string, init: RequestInit = {}): Promise<Response> {
  const destination = route_of(ctx, path, init);
  const lan = ctx.lan();
  if (destination === 'lan' && lan !== null) return lan_request(ctx, lan, path, init);
  if (destination === 'local') return local_answer(path, init, ctx.translator());
  try {
    return await ctx.fetch(`${ctx.base}/api${path}`, with_bearer(init, ctx.token()));
  } catch (error) {
    // The host's LAN server queues the action for the uplink to replay.
    const method = (init.method ?? 'GET').toUpperCase();
    if (lan?.mode === 'host' && is_metadata_action(path, method, init.body, lan.competitionId)) return lan_request(ctx, lan, path, init);
    throw error;
  }
}

export function cache_key(ctx: OrganizerContext, path: string): string {
  const lan = ctx.lan();
  if (lan !== null && route_of(ctx, path) === 'lan') return `${CACHE_PREFIX}lan:${lan.competitionId}:${path}`;
  return `${CACHE_PREFIX}${ctx.account()?.id ?? 'local'}:${path}`;
}

export async function cached_get(ctx: OrganizerContext, path: string): Promise<unknown> {
  const destination = route_of(ctx, path);
  if (destination !== 'lan' && !signed_in(ctx)) {
    const response = await api_request(ctx, path);
    if (!response.ok) throw new Error(`This device answered ${response.status}`);
    return response.json();
  }
  const key = cache_key(ctx, path);
  try {
    const response = await api_request(ctx, path);
    if (!response.ok) throw new Error(`vanto answered ${response.status}`);
    const text = await response.text();
    const parsed: unknown = JSON.parse(text);
    try_set_item(key, text);
    if (is_desktop()) void vault_cache_write(key, text);
    return parsed;
  } catch (error) {
    const lan = ctx.lan();
    if (destination !== 'lan' && lan?.mode === 'host' && competition_page_of(path) === lan.competitionId) {
      try {
        const response = await lan_request(ctx, lan, path, {});
        if (response.ok) return await response.json();
      } catch {
        // Falls back to the cache below.
      }
    }
    const cached = get_item(key) ?? (is_desktop() ? await vault_cache_read(key) : null);
    if (cached === null) throw error;
    return JSON.parse(cached);
  }
}

/** Sends form fields as a multipart POST; `extra` replaces fields of the same name. */
export async function post_form(ctx: OrganizerContext, path: string, form: FormData, extra: Record<string, string> = {}): Promise<{ ok: boolean; answer: unknown }> {
  for (const [name, value] of Object.entries(extra)) form.set(name, value);
  const response = await api_request(ctx, path, { method: 'POST', body: form });
  const answer: unknown = await response.json();
  if (response.ok) send_changed();
  return { ok: response.ok, answer };
}

export async function submit_form(
  ctx: OrganizerContext,
  path: string,
  event: { preventDefault(): void; target: unknown; submitter?: unknown },
  extra: Record<string, string> = {},
): Promise<{ ok: boolean; answer: unknown }> {
  event.preventDefault();
  const Form = (globalThis as { HTMLFormElement?: typeof HTMLFormElement }).HTMLFormElement;
  if (Form === undefined || !(event.target instanceof Form)) throw new Error('Not a form');
  const form = new FormData(event.target);
  // The button that submitted the form counts as a field (older engines lack FormData's submitter argument).
  const submitter = event.submitter as { name?: unknown; value?: unknown } | null | undefined;
  if (submitter && typeof submitter.name === 'string' && submitter.name !== '') form.append(submitter.name, String(submitter.value ?? ''));
  return post_form(ctx, path, form, extra);
}

export const log_poster =
  (ctx: OrganizerContext, competitionId: string): LogPost =>
  (request) =>
    api_request(ctx, `/competitions/${competitionId}/log`, request);

export function lan_device_prefix(ctx: OrganizerContext, competitionId: string): string | null {
  const lan = ctx.lan();
  return lan !== null && lan.competitionId === competitionId ? lan.devicePrefix : null;
}

export function lan_base_token(ctx: OrganizerContext, competitionId: string): { base: string; token: string } | null {
  const lan = ctx.lan();
  return lan !== null && lan.competitionId === competitionId ? { base: lan.base, token: lan.token } : null;
}

// ---- sign-in and sign-out ----

export type SignInStep = { ok: true; token?: string; account?: Account; needName?: boolean } | { ok: false; problem: string };

async function json_request(ctx: OrganizerContext, path: string, method: string, body: unknown, token?: string): Promise<SignInStep & { answer?: Record<string, unknown> }> {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  let response: Response;
  try {
    response = await api_request(ctx, path, { method, headers, body: JSON.stringify(body) });
  } catch {
    return { ok: false, problem: ctx.translator().t('sign_in_unreachable') };
  }
  let answer: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (typeof parsed === 'object' && parsed !== null) answer = parsed as Record<string, unknown>;
  } catch {
    // No readable answer.
  }
  if (!response.ok) {
    const problem = typeof answer.problem === 'string' ? answer.problem : ctx.translator().t('sign_in_failed', { value1: response.status });
    return { ok: false, problem };
  }
  return { ok: true, answer };
}

export async function sign_in_email(ctx: OrganizerContext, email: string): Promise<SignInStep> {
  const r = await json_request(ctx, '/sign-in', 'POST', { email });
  return r.ok ? { ok: true } : r;
}

export async function sign_in_code(ctx: OrganizerContext, email: string, code: string): Promise<SignInStep> {
  const r = await json_request(ctx, '/sign-in/code', 'POST', { email, code });
  if (!r.ok) return r;
  const token = r.answer?.token;
  const account = r.answer?.account as Account | undefined;
  if (typeof token !== 'string' || typeof account !== 'object' || account === null) {
    return { ok: false, problem: ctx.translator().t('sign_in_failed', { value1: 200 }) };
  }
  return { ok: true, token, account, needName: typeof account.name !== 'string' || account.name === '' };
}

export async function sign_in_name(ctx: OrganizerContext, token: string, name: string): Promise<SignInStep> {
  const r = await json_request(ctx, '/me', 'PATCH', { name }, token);
  if (!r.ok) return r;
  const account = r.answer?.account as Account | undefined;
  if (typeof account !== 'object' || account === null) return { ok: false, problem: ctx.translator().t('sign_in_failed', { value1: 200 }) };
  return { ok: true, token, account };
}

/**
 * Keeps the sign-in, leaves for the competitions list unless a competition is
 * open, and uploads what was made signed out.
 */
export function complete_sign_in(ctx: OrganizerState, token: string, account: Account): Promise<UploadReport | null> {
  ctx.setSignedIn(token, account);
  if (!ctx.path().startsWith('/competitions/')) ctx.goto('/competitions');
  return upload_after_sign_in(ctx);
}

/** With an account (and not as a LAN client): uploads the local data, then tells the lists. */
export async function upload_after_sign_in(ctx: OrganizerContext): Promise<UploadReport | null> {
  const accountId = ctx.account()?.id;
  if (!accountId || ctx.lan()?.mode === 'client' || !has_local_data()) return null;
  const report = await upload_local_data(accountId, (path, form) => api_request(ctx, path, { method: 'POST', body: form }));
  send_changed();
  return report;
}

/** The texts that tell which venues stayed on this laptop, and why. */
export function upload_report_texts(report: UploadReport | null, t: Translator['t']): string[] {
  return (report?.venuesKept ?? []).map((v) => t('upload_venue_kept', { value1: v.name, value2: v.problem }));
}

export async function sign_out(ctx: OrganizerState): Promise<void> {
  await api_request(ctx, '/sign-out', { method: 'POST' }).catch(() => {});
  if (bridge() !== null && ctx.localServerStatus()?.running) {
    await local_server_stop().catch(() => {});
    await ctx.refreshLocalServer();
  }
  const accountId = ctx.account()?.id;
  ctx.forgetSignIn();
  if (accountId) {
    remove_prefix(`${CACHE_PREFIX}${accountId}:`);
    if (is_desktop()) await vault_cache_clear_prefix(`${CACHE_PREFIX}${accountId}:`).catch(() => 0);
  }
  // The venue's cached answers are the venue's data: they go with the account.
  remove_prefix(`${CACHE_PREFIX}lan:`);
  ctx.goto('/competitions');
  remove_item('vanto-machines-competition');
  remove_item('vanto-cyrano-competition');
  send_changed();
}

export async function fetch_paid_entries(ctx: OrganizerState): Promise<void> {
  if (!signed_in(ctx) || served_from_lan()) {
    ctx.setPaidEntries(false);
    return;
  }
  try {
    const response = await api_request(ctx, '/me');
    if (!response.ok) return;
    const answer = (await response.json()) as { paidEntries?: unknown };
    ctx.setPaidEntries(answer.paidEntries === true);
  } catch {
    // Stays as it was.
  }
}

/** The URL to open in the system browser instead of following the link, or null to follow it. */
export function external_link(href: string, pageOrigin: string): string | null {
  try {
    const url = new URL(href, pageOrigin);
    return url.origin !== pageOrigin ? url.href : null;
  } catch {
    return null;
  }
}

/** On the desktop, a click on a link to another origin opens the system browser instead. */
export function handle_link_click(event: { preventDefault(): void; target: unknown }, pageOrigin: string): boolean {
  if (!is_desktop()) return false;
  const anchor = (event.target as { closest?: (s: string) => { href?: string } | null } | null)?.closest?.('a[href]');
  const href = anchor?.href;
  if (typeof href !== 'string') return false;
  const url = external_link(href, pageOrigin);
  if (url === null) return false;
  event.preventDefault();
  void open_url(url).catch(() => {});
  return true;
}
