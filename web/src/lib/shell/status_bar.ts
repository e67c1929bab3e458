// The pills of the desktop status bar, from what the status reads answered.
import type { UplinkView } from '../lan/uplink';
import type { LocalServerStatus } from '../lan/local_server';

export type Tone = 'good' | 'sun' | 'bad' | 'neutral';
export type PillAction = { kind: 'sign-in' } | { kind: 'settings' } | { kind: 'link'; href: string } | { kind: 'none' };
export interface Pill {
  id: string;
  key: string;
  params?: Record<string, string | number>;
  tone: Tone;
  action: PillAction;
}

export interface VaultConfigView {
  mirrorDir?: string | null;
  mirror?: { configured?: boolean; ok?: boolean; error?: string | null } | null;
  tournamentLock?: boolean;
  appVersion?: string;
}

const is_object = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text_or_null = (v: unknown) => (typeof v === 'string' ? v : null);

/** The vault configuration as the bar and App settings read it, field by field. */
export function config_view(v: unknown): VaultConfigView | null {
  if (!is_object(v)) return null;
  const m = v.mirror;
  return {
    mirrorDir: text_or_null(v.mirrorDir),
    mirror: is_object(m) ? { configured: m.configured === true, ok: m.ok === true, error: text_or_null(m.error) } : null,
    tournamentLock: v.tournamentLock === true,
    ...(typeof v.appVersion === 'string' ? { appVersion: v.appVersion } : {}),
  };
}

/** The count of metadata changes the vault could not sync, from its status. */
export function dead_letter_count(status: unknown): number {
  const n = is_object(status) ? status.deadLetterMetaCount : undefined;
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : 0;
}

export interface StatusInput {
  signedIn: boolean;
  lanClient: boolean;
  online: boolean;
  uplink: UplinkView | null;
  server: LocalServerStatus | null;
  deadLetters: number;
  competitionId: string | null;
  config: VaultConfigView | null;
  pendingUpdate: string | null;
}

/** Devices joined to this laptop's server: sessions neither revoked nor the host's. */
export function connected_devices(server: LocalServerStatus | null): number {
  const sessions = (server?.sessions ?? []) as { revoked?: boolean; isHost?: boolean }[];
  return sessions.filter((s) => s && !s.revoked && !s.isHost).length;
}

function first_pill(s: StatusInput): Pill {
  // The uplink's first cycle ("idle", syncing) counts too: it is syncing.
  if (s.server?.running === true && s.uplink !== null) {
    const u = s.uplink;
    if (u.status === 'auth_expired') return { id: 'sync', key: 'status_session_expired', tone: 'bad', action: { kind: 'sign-in' } };
    if (u.status === 'offline') {
      return u.pending > 0
        ? { id: 'sync', key: 'status_venue_offline_waiting', params: { count: u.pending }, tone: 'sun', action: { kind: 'none' } }
        : { id: 'sync', key: 'status_venue_offline_safe', tone: 'sun', action: { kind: 'none' } };
    }
    if (u.syncing) return { id: 'sync', key: 'status_syncing', tone: 'neutral', action: { kind: 'none' } };
    // Online, but the service has not taken everything (it refused some): not "synced".
    if (u.pending > 0) return { id: 'sync', key: 'uplink_online_waiting', params: { count: u.pending }, tone: 'sun', action: { kind: 'none' } };
    return { id: 'sync', key: 'status_synced', tone: 'good', action: { kind: 'none' } };
  }
  if (s.lanClient) return { id: 'sync', key: 'status_local_server', tone: 'good', action: { kind: 'none' } };
  if (s.signedIn) {
    return s.online
      ? { id: 'sync', key: 'status_wordmark', tone: 'good', action: { kind: 'none' } }
      : { id: 'sync', key: 'status_venue_offline_safe', tone: 'sun', action: { kind: 'none' } };
  }
  return { id: 'sync', key: 'on_this_device_only', tone: 'neutral', action: { kind: 'sign-in' } };
}

export function status_pills(s: StatusInput): { left: Pill[]; right: Pill[] } {
  const left = [first_pill(s)];
  if (s.server?.running && s.server.competitionId) {
    left.push({
      id: 'server',
      key: 'status_local_server_devices',
      params: { value1: connected_devices(s.server) },
      tone: 'good',
      action: { kind: 'link', href: `/competitions/${s.server.competitionId}#local-server` },
    });
  }
  const right: Pill[] = [];
  if (s.deadLetters > 0 && s.competitionId) {
    right.push({
      id: 'dead',
      key: 'status_dead_letters',
      params: { count: s.deadLetters },
      tone: 'sun',
      action: { kind: 'link', href: `/competitions/${s.competitionId}#settings` },
    });
  }
  if (s.config?.mirrorDir) {
    right.push(
      s.config.mirror?.ok
        ? { id: 'mirror', key: 'status_mirror_ok', tone: 'good', action: { kind: 'settings' } }
        : { id: 'mirror', key: 'status_mirror_disconnected', tone: 'bad', action: { kind: 'settings' } },
    );
  }
  if (s.config?.tournamentLock) right.push({ id: 'lock', key: 'status_tournament_lock', tone: 'neutral', action: { kind: 'settings' } });
  if (s.pendingUpdate)
    right.push({ id: 'update', key: 'status_update_ready', params: { value1: s.pendingUpdate }, tone: 'neutral', action: { kind: 'settings' } });
  return { left, right };
}
