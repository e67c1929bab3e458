// The request router: each API request goes to the maker's service, the LAN
// server or the local mode.
import { local_answer } from '../local_mode/answers';
import type { LogPost } from '../log/exchange';
import type { LanContext, OrganizerContext } from './context';

export const signed_in = (ctx: OrganizerContext): boolean => ctx.token() !== null && ctx.account() !== null;

/** The competition id of `/competitions/<id>` or `/competitions/<id>/events/<eventId>`, else null. */
export function competition_page_of(path: string): string | null {
  const m = /^\/competitions\/([^/?#]+)(?:\/events\/[^/?#]+)?$/.exec(path.split('?')[0]);
  return m ? m[1] : null;
}

export function is_metadata_action(path: string, method: string, body: unknown, competitionId: string): boolean {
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

/** The LAN server's address of an API path; desks and referees send the log through the referee route. */
export function lan_url(lan: LanContext, path: string): string {
  const logOf = `/competitions/${lan.competitionId}/log`;
  if (path === logOf && (lan.role === 'desk' || lan.role === 'referee')) return `${lan.base}/referee/${lan.competitionId}/log`;
  return `${lan.base}/api${path}`;
}

export function lan_request(ctx: OrganizerContext, lan: LanContext, path: string, init: RequestInit): Promise<Response> {
  return ctx.fetch(lan_url(lan, path), with_bearer(init, lan.token));
}

/** The log route of a LAN session (an earlier one's included), with its own token. */
export const lan_log_poster =
  (ctx: OrganizerContext, lan: LanContext): LogPost =>
  (request) =>
    lan_request(ctx, lan, `/competitions/${lan.competitionId}/log`, request);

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
