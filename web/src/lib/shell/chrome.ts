// Which pages show the organiser's chrome, and where a LAN-served organiser
// page belongs instead.
import { served_from_lan } from '../lan/addresses';
import { lan_page_redirect, load_lan_session } from '../lan/session';

/** Pages without the organiser chrome: no status, no uplink, no permission refresh. */
export function is_chromeless(path: string, fromLan = served_from_lan()): boolean {
  return path.startsWith('/referee/') || path.startsWith('/captain/') || path.startsWith('/pistes/') || (fromLan && path === '/join');
}

/** Where a LAN-served organiser page must go instead, or null to stay. */
export function lan_served_redirect(path: string, fromLan = served_from_lan()): string | null {
  if (!fromLan || is_chromeless(path, fromLan) || path === '/join') return null;
  return lan_page_redirect(load_lan_session());
}
