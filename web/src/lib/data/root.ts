// What the root layout runs beside the organiser pages: the local-server
// status it follows, the uplink it keeps running, the local-data upload
// after sign-in, and where LAN-served pages belong.
import { is_desktop } from './bridge';
import { vault_sync_meta } from './commands';
import { join_url, load_lan_session, lan_page_redirect, served_from_lan } from './lan';
import {
  build_hosting_metadata, local_server_start, local_server_status, local_server_sync_meta, on_local_server_changed,
  type CompetitionData, type LocalServerStatus, type PermissionsOf,
} from './local_server';
import type { OrganizerState } from './organizer';
import { start_uplink, type UplinkParams } from './uplink';

/** Pages without the organiser chrome: no status, no uplink, no permission refresh. */
export function is_chromeless(path: string, fromLan = served_from_lan()): boolean {
  return path.startsWith('/referee/') || path.startsWith('/captain/') || path.startsWith('/pistes/') || (fromLan && path === '/join');
}

/** Where a LAN-served organiser page must go instead, or null to stay. */
export function lan_served_redirect(path: string, fromLan = served_from_lan()): string | null {
  if (!fromLan || is_chromeless(path, fromLan) || path === '/join') return null;
  return lan_page_redirect(load_lan_session());
}

const STATUS_REASONS = new Set(['started', 'stopped', 'auto-resumed', 'renamed']);

/**
 * Follows this laptop's LAN server: the status at start, once the listener is
 * in place, on start/stop/resume/rename, and on other reasons only while it
 * was not running. `changed` is called after each refresh.
 */
export function watch_local_server(ctx: OrganizerState, changed: () => void): () => void {
  const refresh = async () => {
    ctx.setLocalServerStatus(await local_server_status().catch(() => null));
    changed();
  };
  void refresh();
  return on_local_server_changed(
    (reason) => {
      if (STATUS_REASONS.has(reason) || !ctx.localServerStatus()?.running) void refresh();
    },
    () => void refresh(),
  );
}

/** The uplink's parameters while this laptop hosts and the user is signed in, else null. */
export function uplink_params(ctx: OrganizerState, onState: UplinkParams['onState']): UplinkParams | null {
  const status = ctx.localServerStatus();
  const token = ctx.token();
  const accountId = ctx.account()?.id;
  if (!is_desktop() || !status?.running || !status.competitionId || !status.hostToken || !token || !accountId) return null;
  return { competitionId: status.competitionId, hubPort: status.port, hubToken: status.hostToken, cloudBase: ctx.base, cloudToken: token, onState };
}

/** Keeps one uplink running for the current parameters; call `update` whenever they may have changed. */
export function uplink_keeper(ctx: OrganizerState, onChange: () => void) {
  let running: { key: string; stop: () => void } | null = null;
  const update = () => {
    const p = uplink_params(ctx, (state) => {
      ctx.setUplink(state);
      onChange();
    });
    const key = p === null ? '' : [p.competitionId, p.hubPort, p.hubToken, p.cloudBase, p.cloudToken].join('|');
    if (running?.key === key) return;
    running?.stop();
    running = null;
    if (p !== null) running = { key, stop: start_uplink(p) };
    else ctx.setUplink(null);
  };
  return { update, stop: () => (running?.stop(), (running = null)) };
}

/** The panel's start: leaves a joined LAN first, then hosts with the competition's metadata. */
export async function start_hosting(ctx: OrganizerState, data: CompetitionData, permissions?: PermissionsOf): Promise<LocalServerStatus> {
  if (ctx.lan()?.mode === 'client') ctx.leaveLan();
  const args = await build_hosting_metadata(data, permissions);
  const status = await local_server_start(args);
  await ctx.refreshLocalServer();
  return status;
}

/** On every change of a competition's data on the desktop: the vault's copy, and the hosted copy. */
export async function sync_competition_meta(ctx: OrganizerState, data: CompetitionData, permissions?: PermissionsOf): Promise<void> {
  await vault_sync_meta(data.competitionId, {
    competition: data.competition,
    events: data.events,
    organisers: data.organisers,
    referees: data.referees as never,
    screens: data.screens,
  });
  const status = ctx.localServerStatus();
  if (status?.running && status.competitionId === data.competitionId) {
    const { meta } = await build_hosting_metadata(data, permissions);
    await local_server_sync_meta(data.competitionId, meta).catch(() => {});
  }
}

/** A join link of the panel for a role's code; a public display gets the board address. */
export function join_link(status: LocalServerStatus, role: 'organizer' | 'desk' | 'display', code: string, competitionId: string): string | null {
  const base = join_url(status);
  if (base === null) return null;
  if (role === 'display' && status.displayPublic) return `${base}/pistes/${competitionId}?kiosk=1`;
  return `${base}/join?code=${encodeURIComponent(code)}`;
}
