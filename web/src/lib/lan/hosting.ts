// Hosting a competition on this laptop's LAN server: what the page hands the
// server when hosting starts and whenever the competition changes, the
// status the root layout follows, and the panel's join links.
import { vault_sync_meta } from '../host/vault_commands';
import type { Entry, Json } from '../log/entry';
import { open_entry_store } from '../log/store';
import { join_url } from './addresses';
import {
  local_server_start,
  local_server_status,
  local_server_sync_meta,
  on_local_server_changed,
  type CaptainAllowlist,
  type LocalServerStatus,
  type RefereeAllowlist,
  type StartArgs,
} from './local_server';
import { hosting_permissions } from './permissions_refresh';

/** What hosting needs of the organizer context. */
export interface HostingContext {
  lan(): { mode: 'host' | 'client' } | null;
  leaveLan(stay?: boolean): void;
  refreshLocalServer(): Promise<void>;
  localServerStatus(): LocalServerStatus | null;
  setLocalServerStatus(status: LocalServerStatus | null): void;
}

export interface CompetitionData {
  competitionId: string;
  accountId: string | null;
  competition: Json;
  events: Json[];
  organisers: Json[];
  referees: { id?: unknown }[];
  screens: Json[];
}

/**
 * Permissions of the referees and captains over the competition's log,
 * computed by the competition logic from the stored entries, the event ids
 * and the competition's referee records.
 */
export type PermissionsOf = (
  entries: Entry[],
  eventIds: string[],
  referees: readonly unknown[],
) => {
  referees: Record<string, RefereeAllowlist>;
  captains: Record<string, CaptainAllowlist>;
};

export async function build_hosting_metadata(data: CompetitionData, permissions: PermissionsOf = hosting_permissions): Promise<StartArgs> {
  const store = await open_entry_store(`competition-${data.competitionId}`);
  const entries = await store.all();
  const eventIds = data.events.map((e) => (e as { id?: unknown })?.id).filter((id): id is string => typeof id === 'string');
  const computed = permissions(entries, eventIds, data.referees);
  const hostAccount = data.accountId ?? 'local';
  return {
    competitionId: data.competitionId,
    hostAccount,
    meta: {
      competitionId: data.competitionId,
      hostAccount,
      competition: data.competition,
      events: data.events,
      organisers: data.organisers,
      referees: data.referees as Json[],
      screens: data.screens,
      refereePermissions: computed.referees,
      captainPermissions: computed.captains,
    },
    initialEntries: entries,
  };
}

const STATUS_REASONS = new Set(['started', 'stopped', 'auto-resumed', 'renamed']);

/**
 * Follows this laptop's LAN server: the status at start, once the listener is
 * in place, on start/stop/resume/rename, and on other reasons only while it
 * was not running. `changed` is called after each refresh.
 */
export function watch_local_server(ctx: HostingContext, changed: () => void): () => void {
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

/**
 * The panel's start: leaves a joined LAN first (staying on the page that
 * takes over), then hosts with the competition's metadata.
 */
export async function start_hosting(ctx: HostingContext, data: CompetitionData, permissions?: PermissionsOf): Promise<LocalServerStatus> {
  if (ctx.lan()?.mode === 'client') ctx.leaveLan(true);
  const args = await build_hosting_metadata(data, permissions);
  const status = await local_server_start(args);
  await ctx.refreshLocalServer();
  return status;
}

/** On every change of a competition's data on the desktop: the vault's copy, and the hosted copy. */
export async function sync_competition_meta(ctx: HostingContext, data: CompetitionData, permissions?: PermissionsOf): Promise<void> {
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
