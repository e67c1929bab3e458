// Which addresses count as a LAN server, and whether this page was served by one.
import { is_desktop } from '../host/bridge';

export const DEFAULT_LAN_PORT = 50180;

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
