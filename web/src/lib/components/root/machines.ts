// The machines engine as the root layout runs it on the desktop: the host's
// commands and events, the organizer context's log sessions and requests,
// and the page's storage and clocks, handed to the engine.
import { api_request } from '../../account/routing';
import { cached_get } from '../../account/get_cache';
import type { OrganizerState } from '../../account/context';
import { signed_in } from '../../account/routing';
import { desktop_push_strip_pistes } from '../../host/desktop_commands';
import { on_brq2, on_brq2_status, on_cyrano, on_network_changed } from '../../host/host_events';
import {
  brq2_connect,
  brq2_disconnect,
  brq2_host,
  brq2_publish,
  brq2_replay_retained,
  brq2_status,
  cyrano_send,
  cyrano_start,
  cyrano_status,
  cyrano_stop,
} from '../../host/link_commands';
import { get_item, try_set_item } from '../../host/local_storage';
import { vault_config_get } from '../../host/vault_commands';
import { on_changed } from '../../host/window_events';
import { local_server_push_pistes } from '../../lan/local_server';
import { set_pushed_pistes } from '../../lan/pushed_pistes';
import { subscribe_sync } from '../../log/subscribe';
import {
  MACHINES_CONTEXT,
  MachinesEngine,
  save_competition,
  saved_competition,
  type MachineLinks,
  type MachinesContext,
} from '../../apparatus/machines_engine';
import type { KeyValueStore } from '../../apparatus/brq2_link';

export { MACHINES_CONTEXT };

export function host_links(): MachineLinks {
  return {
    cyranoStatus: cyrano_status,
    cyranoStart: cyrano_start,
    cyranoStop: cyrano_stop,
    cyranoSend: cyrano_send,
    appVersion: async () => {
      const config = (await vault_config_get()) as { appVersion?: unknown } | null;
      return typeof config?.appVersion === 'string' ? config.appVersion : null;
    },
    pushStripPistes: desktop_push_strip_pistes,
    pushLanPistes: local_server_push_pistes,
    status: brq2_status,
    host: brq2_host,
    connect: brq2_connect,
    disconnect: brq2_disconnect,
    publish: brq2_publish,
    replayRetained: brq2_replay_retained,
    onCyrano: on_cyrano,
    onBrq2: on_brq2,
    onBrq2Status: on_brq2_status,
    onNetworkChanged: on_network_changed,
    onCompetitionsChanged: on_changed,
  };
}

export const page_storage: KeyValueStore = { get: get_item, set: try_set_item };

export function machines_context(ctx: OrganizerState): MachinesContext {
  return {
    account: () => ctx.account(),
    signedIn: () => signed_in(ctx),
    lan: () => ctx.lan(),
    subscribe: (competitionId, callbacks) => subscribe_sync(ctx, competitionId, callbacks),
    loadCompetition: (competitionId) => cached_get(ctx, `/competitions/${competitionId}`),
    uploadMachines: (competitionId, body) =>
      api_request(ctx, `/competitions/${competitionId}/machines`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
      }),
    servePistes: set_pushed_pistes,
  };
}

const timers = {
  setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn: () => void, ms: number) => setInterval(fn, ms),
  clearInterval: (h: unknown) => clearInterval(h as ReturnType<typeof setInterval>),
};

export function create_machines_engine(ctx: OrganizerState, links: MachineLinks = host_links(), storage: KeyValueStore = page_storage): MachinesEngine {
  return new MachinesEngine({ links, context: machines_context(ctx), storage, now: () => Date.now(), timers });
}

/** The competition id in a page's address: `/competitions/` and 36 hexadecimal digits and hyphens. */
export function route_competition(path: string): string | null {
  const m = /\/competitions\/([0-9a-fA-F-]{36})(?:[/?#]|$)/.exec(path);
  return m ? m[1] : null;
}

/**
 * Attaches the engine to the route's competition, else the LAN session's,
 * else the one saved; a route's competition is saved for the next launch.
 */
export function follow_route(engine: MachinesEngine, ctx: OrganizerState, path: string, storage: KeyValueStore = page_storage, refreshWithout = true): void {
  const routed = route_competition(path);
  if (routed !== null && saved_competition(storage) !== routed) save_competition(storage, routed);
  const c = routed ?? ctx.lan()?.competitionId ?? saved_competition(storage) ?? '';
  if (c !== '') engine.attach(c);
  else if (refreshWithout) void engine.refresh();
}
