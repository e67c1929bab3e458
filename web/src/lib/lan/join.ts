// Joining a venue's LAN server with a code, and the join page's logic: what
// its fields start with, which address it sends the join to, and where a
// joined device goes. The page only renders.
import { DEFAULT_LAN_PORT, is_lan_base } from './addresses';
import { role_home, session_of, store_lan_session, type LanSession } from './session';

export const UNREACHABLE = 'Could not reach the local server on this network';
export const DEVICE_LABEL_MAX = 60;

export function format_join_code(text: string): string {
  const clean = text.replace(/[^A-Za-z0-9]/g, '').toUpperCase();
  return clean.length === 6 ? `${clean.slice(0, 3)}-${clean.slice(3)}` : clean;
}

export type JoinResult = { ok: true; session: LanSession } | { ok: false; problem: string };

export async function join_lan(base: string, code: string, label: string, fetcher: typeof fetch = fetch): Promise<JoinResult> {
  const clean = base.replace(/\/+$/, '');
  let response: Response;
  try {
    response = await fetcher(`${clean}/api/lan/join`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ code, label }),
    });
  } catch {
    return { ok: false, problem: UNREACHABLE };
  }
  let answer: Record<string, unknown> = {};
  try {
    const parsed: unknown = await response.json();
    if (typeof parsed === 'object' && parsed !== null) answer = parsed as Record<string, unknown>;
  } catch {
    // An unreadable answer counts as {}.
  }
  const session = response.ok ? session_of({ ...answer, base: clean }) : null;
  const complete = ['token', 'competitionId', 'devicePrefix', 'role'].every((k) => answer[k] !== undefined);
  if (session === null || !complete) {
    const problem = typeof answer.problem === 'string' && answer.problem !== '' ? answer.problem : `Local server answered ${response.status}`;
    return { ok: false, problem };
  }
  return { ok: true, session };
}

export interface JoinFields {
  address: string;
  code: string;
  label: string;
}

/** Normalises a typed address to a base; "" when empty. The result may still not be a LAN base. */
export function address_to_base(address: string): string {
  const a = address.trim();
  if (a === '') return '';
  const withScheme = /^https?:\/\//i.test(a) ? a : `http://${a}${a.includes(':') ? '' : `:${DEFAULT_LAN_PORT}`}`;
  return withScheme.replace(/\/+$/, '');
}

/** A base the page may send a join code to; only LAN servers are asked, never an outside host. */
export function lan_base_of(address: string): string | null {
  const base = address_to_base(address);
  return base !== '' && is_lan_base(base + '/') ? base : null;
}

/** Fields after reading the query: `code` and `host` fill only empty fields; a host that is not on the LAN is left out. */
export function fields_from_query(fields: JoinFields, query: URLSearchParams): JoinFields {
  const out = { ...fields };
  const code = query.get('code');
  if (code !== null && out.code === '') out.code = format_join_code(code);
  const host = query.get('host');
  if (host !== null && out.address === '' && lan_base_of(host) !== null) out.address = host.trim();
  return out;
}

export type JoinOutcome = { ok: true; goto: string } | { ok: false; problem: string };

export interface JoinDeps {
  servedFromLan: boolean;
  translate(key: string): string;
  fetcher?: typeof fetch;
}

/** Submits the form: joins, stores the session and names the page to go to. */
export async function submit_join(fields: JoinFields, deps: JoinDeps): Promise<JoinOutcome> {
  let base = '';
  if (!deps.servedFromLan) {
    const lan = lan_base_of(fields.address);
    if (lan === null) return { ok: false, problem: deps.translate('join_address_not_lan') };
    base = lan;
  }
  const result: JoinResult = await join_lan(base, fields.code.trim(), fields.label.trim().slice(0, DEVICE_LABEL_MAX), deps.fetcher);
  if (!result.ok) return result;
  store_lan_session(result.session);
  return { ok: true, goto: role_home(result.session) };
}

/** The heading of a page served by a LAN server: the hosted competition's name, or null. */
export async function lan_info_name(fetcher: typeof fetch = fetch): Promise<string | null> {
  try {
    const response = await fetcher('/api/lan/info', { cache: 'no-store' });
    if (!response.ok) return null;
    const answer = (await response.json()) as { competitionName?: unknown };
    return typeof answer.competitionName === 'string' && answer.competitionName !== '' ? answer.competitionName : null;
  } catch {
    return null;
  }
}
