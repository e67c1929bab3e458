// The host's events to the page, each read into the value its listeners use;
// without a host nothing is ever heard.
import { bridge } from './bridge';

const noop = () => {};

function on(event: string, handler: (payload: unknown) => void): () => void {
  const b = bridge();
  return b === null ? noop : b.listen(event, handler);
}

export const on_update_available = (fn: (version: string | null) => void) =>
  on('desktop-update-available', (p) => fn(typeof p === 'string' && p !== '' ? p : null));
export const on_menu_action = (fn: (action: string) => void) =>
  on('desktop-menu-action', (p) => {
    if (typeof p === 'string') fn(p);
  });
export const on_network_changed = (fn: () => void) => on('network-changed', () => fn());
export const on_stripview_pistes = (fn: (payload: unknown) => void) =>
  on('stripview-pistes', (p) => {
    if (p !== null && p !== undefined && p !== '' && !(Array.isArray(p) && p.length === 0)) fn(p);
  });
export const on_stripview_navigate = (fn: (path: string) => void) =>
  on('stripview-navigate', (p) => {
    if (typeof p === 'string') fn(p);
  });
export const on_cyrano = (fn: (packet: unknown) => void) => on('cyrano', fn);
export const on_brq2 = (fn: (message: unknown) => void) => on('brq2', fn);
export const on_brq2_status = (fn: (status: unknown) => void) => on('brq2-status', fn);
