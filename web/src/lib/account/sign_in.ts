// Signing in by e-mail code, the upload of what was made signed out, and
// signing out.
import type { Translator } from '../i18n/translator';
import { bridge, is_desktop } from '../host/bridge';
import { remove_item, remove_prefix } from '../host/local_storage';
import { vault_cache_clear_prefix } from '../host/vault_commands';
import { send_changed } from '../host/window_events';
import { served_from_lan } from '../lan/addresses';
import { local_server_stop } from '../lan/local_server';
import { has_local_data } from '../local_mode/storage';
import { upload_local_data, type UploadReport } from '../local_mode/upload';
import { account_of, type Account, type OrganizerContext, type OrganizerState } from './context';
import { CACHE_PREFIX } from './get_cache';
import { api_request, signed_in } from './routing';

export type SignInStep = { ok: true; token?: string; account?: Account; needName?: boolean } | { ok: false; problem: string };

async function json_request(
  ctx: OrganizerContext,
  path: string,
  method: string,
  body: unknown,
  token?: string,
): Promise<SignInStep & { answer?: Record<string, unknown> }> {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  let response: Response;
  try {
    response = await api_request(ctx, path, { method, headers, body: JSON.stringify(body) });
  } catch {
    return { ok: false, problem: ctx.translator().t('sign_in_unreachable') };
  }
  let answer: Record<string, unknown> | null = null;
  try {
    const parsed: unknown = await response.json();
    if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) answer = parsed as Record<string, unknown>;
  } catch {
    // Not JSON: no service of ours answered.
  }
  if (!response.ok) {
    const problem = typeof answer?.problem === 'string' ? answer.problem : ctx.translator().t('sign_in_failed', { value1: response.status });
    return { ok: false, problem };
  }
  // A success that is not the service's JSON (a page, a proxy's answer) is not a step done.
  if (answer === null) return { ok: false, problem: ctx.translator().t('service_bad_answer') };
  return { ok: true, answer };
}

const bad_answer = (ctx: OrganizerContext): SignInStep => ({ ok: false, problem: ctx.translator().t('service_bad_answer') });

/** The account of an answer: an object with a text id. */
function signed_in_account(value: unknown): Account | null {
  const account = account_of(value);
  return account !== null && typeof account.id === 'string' && account.id !== '' ? account : null;
}

export async function sign_in_email(ctx: OrganizerContext, email: string): Promise<SignInStep> {
  const r = await json_request(ctx, '/sign-in', 'POST', { email });
  return r.ok ? { ok: true } : r;
}

export async function sign_in_code(ctx: OrganizerContext, email: string, code: string): Promise<SignInStep> {
  const r = await json_request(ctx, '/sign-in/code', 'POST', { email, code });
  if (!r.ok) return r;
  const token = r.answer?.token;
  const account = signed_in_account(r.answer?.account);
  if (typeof token !== 'string' || token === '' || account === null) return bad_answer(ctx);
  return { ok: true, token, account, needName: typeof account.name !== 'string' || account.name === '' };
}

export async function sign_in_name(ctx: OrganizerContext, token: string, name: string): Promise<SignInStep> {
  const r = await json_request(ctx, '/me', 'PATCH', { name }, token);
  if (!r.ok) return r;
  const account = signed_in_account(r.answer?.account);
  if (account === null) return bad_answer(ctx);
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
    const answer: unknown = await response.json();
    ctx.setPaidEntries(typeof answer === 'object' && answer !== null && (answer as { paidEntries?: unknown }).paidEntries === true);
  } catch {
    // Stays as it was.
  }
}
