// The stored session of a device that joined a venue's LAN server, and the
// page each role belongs on.
import { get_item, remove_item, remove_prefix, try_set_item } from '../host/local_storage';
import { send_lan_changed } from '../host/window_events';

export const LAN_SESSION_KEY = 'vanto-lan-session';
/** Cached GET answers of LAN requests; they hold a venue's data and go when the LAN is left. */
export const LAN_CACHE_PREFIX = 'vanto-api:lan:';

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
  const before = load_lan_session();
  if (before !== null && before.devicePrefix !== session?.devicePrefix) keep_earlier(before);
  if (session === null) remove_item(LAN_SESSION_KEY);
  else try_set_item(LAN_SESSION_KEY, JSON.stringify(session));
  send_lan_changed();
}

/** Forgets the session and every cached LAN answer; what it wrote stays deliverable by a later session. */
export function forget_lan(): void {
  remove_prefix(LAN_CACHE_PREFIX);
  store_lan_session(null);
}

// ---- earlier sessions ----
//
// A device that joins again (a new code, a revoked session let back in, the
// laptop reached under another address) gets a new session and device
// prefix. Its earlier sessions are kept, so that what they wrote and could
// not yet send is delivered under their own tokens.

export const LAN_EARLIER_KEY = 'vanto-lan-earlier';
const MAX_EARLIER = 20;

export interface EarlierLanSession {
  competitionId: string;
  token: string;
  role: LanRole;
  devicePrefix: string;
}

function earlier_of(v: unknown): EarlierLanSession | null {
  const s = session_of(v);
  return s === null ? null : { competitionId: s.competitionId, token: s.token, role: s.role, devicePrefix: s.devicePrefix };
}

export function load_earlier_sessions(): EarlierLanSession[] {
  const text = get_item(LAN_EARLIER_KEY);
  if (text === null) return [];
  try {
    const list: unknown = JSON.parse(text);
    return Array.isArray(list) ? list.map(earlier_of).filter((e): e is EarlierLanSession => e !== null) : [];
  } catch {
    return [];
  }
}

function store_earlier_sessions(list: EarlierLanSession[]): void {
  try_set_item(LAN_EARLIER_KEY, JSON.stringify(list.slice(-MAX_EARLIER)));
}

// A display writes nothing, so it leaves nothing behind.
function keep_earlier(session: LanSession): void {
  if (session.role === 'display') return;
  const list = load_earlier_sessions().filter((e) => e.devicePrefix !== session.devicePrefix);
  list.push({ competitionId: session.competitionId, token: session.token, role: session.role, devicePrefix: session.devicePrefix });
  store_earlier_sessions(list);
}

/**
 * The server renamed prefixes in its log (in order): the stored sessions'
 * prefixes follow, and the current session takes the prefix the server now
 * gives it. Sends `vanto-lan-changed` when anything moved.
 */
export function follow_lan_renames(competitionId: string, renames: readonly { from: string; to: string }[], devicePrefix: string | null): void {
  const swap = (prefix: string) => renames.reduce((p, r) => (p.startsWith(r.from) ? r.to + p.slice(r.from.length) : p), prefix);
  const earlier = load_earlier_sessions();
  const moved = earlier.map((e) => (e.competitionId === competitionId ? { ...e, devicePrefix: swap(e.devicePrefix) } : e));
  if (moved.some((e, i) => e.devicePrefix !== earlier[i].devicePrefix)) store_earlier_sessions(moved);
  const current = load_lan_session();
  if (current === null || current.competitionId !== competitionId) return;
  const prefix = devicePrefix ?? swap(current.devicePrefix);
  if (prefix === current.devicePrefix) return;
  try_set_item(LAN_SESSION_KEY, JSON.stringify({ ...current, devicePrefix: prefix }));
  send_lan_changed();
}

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
