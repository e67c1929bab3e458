// The offline GET cache: answers of the service and the LAN server are kept in
// local storage (and, on the desktop, the vault's cache) and given back when
// the request cannot be answered.
import { is_desktop } from '../host/bridge';
import { get_item, try_set_item } from '../host/local_storage';
import { vault_cache_read, vault_cache_write } from '../host/vault_commands';
import type { OrganizerContext } from './context';
import { api_request, competition_page_of, lan_request, route_of, signed_in } from './routing';

export const CACHE_PREFIX = 'vanto-api:';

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
