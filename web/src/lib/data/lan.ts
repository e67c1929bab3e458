// The LAN client: the stored session of a device that joined a venue's LAN
// server, which addresses count as a LAN server, joining, and the event stream.
import { is_desktop } from './bridge';
import { send_lan_changed } from './events';
import { get_item, remove_item, remove_prefix, try_set_item } from './local_storage';

export const LAN_SESSION_KEY = 'vanto-lan-session';
/** Cached GET answers of LAN requests; they hold a venue's data and go when the LAN is left. */
export const LAN_CACHE_PREFIX = 'vanto-api:lan:';
export const DEFAULT_LAN_PORT = 50180;
export const UNREACHABLE = 'Could not reach the local server on this network';

export type LanRole = 'organizer' | 'desk' | 'referee' | 'display';
const ROLES: readonly string[] = ['organizer', 'desk', 'referee', 'display'];

export interface LanSession {
  base: string;
  token: string;
  peerId: string;
  role: LanRole;
  competitionId: string;
  competitionName: string;
  devicePrefix: string;
  official: { id: string; label: string } | null;
}

const isText = (v: unknown): v is string => typeof v === 'string';

function official_of(v: unknown): { id: string; label: string } | null {
  if (typeof v !== 'object' || v === null) return null;
  const o = v as Record<string, unknown>;
  return isText(o.id) && isText(o.label) ? { id: o.id, label: o.label } : null;
}

/** A session from a stored or answered object, or null when it lacks what a session needs. */
export function session_of(v: unknown): LanSession | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (!isText(o.token) || !isText(o.competitionId) || !isText(o.devicePrefix)) return null;
  if (!isText(o.role) || !ROLES.includes(o.role)) return null;
  return {
    base: isText(o.base) ? o.base : '',
    token: o.token,
    peerId: isText(o.peerId) ? o.peerId : '',
    role: o.role as LanRole,
    competitionId: o.competitionId,
    competitionName: isText(o.competitionName) ? o.competitionName : '',
    devicePrefix: o.devicePrefix,
    official: official_of(o.official),
  };
}

export function load_lan_session(): LanSession | null {
  const text = get_item(LAN_SESSION_KEY);
  if (text === null) return null;
  try {
    return session_of(JSON.parse(text));
  } catch {
    return null;
  }
}

export function store_lan_session(session: LanSession | null): void {
  if (session === null) remove_item(LAN_SESSION_KEY);
  else try_set_item(LAN_SESSION_KEY, JSON.stringify(session));
  send_lan_changed();
}

/** Forgets the session and every cached LAN answer. */
export function forget_lan(): void {
  remove_prefix(LAN_CACHE_PREFIX);
  store_lan_session(null);
}

// ---- addresses ----

export function is_private_host(host: string): boolean {
  const h = host.toLowerCase();
  if (h.endsWith('.local')) return true;
  if (h === '127.0.0.1' || h === 'localhost' || h === '[::1]') return true;
  if (/^192\.168\.\d+\.\d+$/.test(h) || /^10\.\d+\.\d+\.\d+$/.test(h)) return true;
  const m = /^172\.(\d+)\.\d+\.\d+$/.exec(h);
  return m !== null && Number(m[1]) >= 16 && Number(m[1]) <= 31;
}

export function is_lan_base(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return (
    url.protocol === 'http:' &&
    url.username === '' &&
    url.password === '' &&
    url.pathname === '/' &&
    url.search === '' &&
    url.hash === '' &&
    !text.includes('?') &&
    !text.includes('#') &&
    is_private_host(url.hostname)
  );
}

function page_location(): { protocol: string; hostname: string } | null {
  const loc = (globalThis as { location?: Location }).location;
  return loc && typeof loc.protocol === 'string' ? loc : null;
}

export function served_from_lan(): boolean {
  if (is_desktop()) return false;
  const loc = page_location();
  return loc !== null && loc.protocol === 'http:' && is_private_host(loc.hostname);
}

export function format_join_code(text: string): string {
  const clean = text.replace(/[^A-Za-z0-9]/g, '').toUpperCase();
  return clean.length === 6 ? `${clean.slice(0, 3)}-${clean.slice(3)}` : clean;
}

/** `http://<ip>:<port>` of a LAN server status's first address, or null. */
export function join_url(status: unknown): string | null {
  if (typeof status !== 'object' || status === null) return null;
  const s = status as { addresses?: unknown; port?: unknown };
  if (!Array.isArray(s.addresses) || s.addresses.length === 0) return null;
  const first = s.addresses[0] as { ip?: unknown } | string;
  const ip = typeof first === 'string' ? first : first?.ip;
  if (typeof ip !== 'string' || ip === '') return null;
  return `http://${ip}:${String(s.port)}`;
}

// ---- joining ----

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

// ---- event stream ----

export interface LanStreamHandlers {
  onLog?(position: number): void;
  onMeta?(metaVersion: number): void;
  onRevoked?(): void;
}

type EventSourceLike = {
  addEventListener(name: string, fn: (event: { data?: unknown }) => void): void;
  close(): void;
};
type EventSourceClass = new (url: string) => EventSourceLike;

function number_field(data: unknown, name: string): number | null {
  if (typeof data !== 'string') return null;
  try {
    const v = (JSON.parse(data) as Record<string, unknown> | null)?.[name];
    return typeof v === 'number' && Number.isFinite(v) ? v : null;
  } catch {
    return null;
  }
}

export function subscribe_lan_stream(base: string, competitionId: string, token: string, handlers: LanStreamHandlers): () => void {
  const Source = (globalThis as { EventSource?: EventSourceClass }).EventSource;
  if (Source === undefined || token === '') return () => {};
  const url = `${base.replace(/\/+$/, '')}/api/lan/competitions/${competitionId}/stream?token=${encodeURIComponent(token)}`;
  const source = new Source(url);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    source.close();
  };
  source.addEventListener('log', (e) => {
    const position = number_field(e.data, 'position');
    if (!closed && position !== null) handlers.onLog?.(position);
  });
  source.addEventListener('meta', (e) => {
    const version = number_field(e.data, 'metaVersion');
    if (!closed && version !== null) handlers.onMeta?.(version);
  });
  source.addEventListener('revoked', () => {
    if (closed) return;
    close();
    handlers.onRevoked?.();
  });
  return close;
}

// ---- pages served by a LAN server ----

/** Where a session's role belongs: the referee page, the board, or (organiser) the competition. */
export function role_home(session: LanSession): string {
  if (session.role === 'desk' || session.role === 'referee') return `/referee/${session.competitionId}`;
  if (session.role === 'display') return `/pistes/${session.competitionId}?kiosk=1`;
  return `/competitions/${session.competitionId}`;
}

/**
 * Where an organiser page served by a LAN server must go instead, or null to
 * stay: referees and desks to their page, displays to the board, no session to /join.
 */
export function lan_page_redirect(session: LanSession | null): string | null {
  if (session === null) return '/join';
  return session.role === 'organizer' ? null : role_home(session);
}
