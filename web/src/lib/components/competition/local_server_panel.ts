// The Local server panel: its state, button and intro, the addresses and
// codes it shows, and the uplink's line.
import { join_url } from '../../lan/addresses';
import type { LocalServerStatus } from '../../lan/local_server';
import type { UplinkView } from '../../lan/uplink';

export type ServerState = 'here' | 'elsewhere' | 'client' | 'stopped';

export function server_state(status: LocalServerStatus | null, competitionId: string, lanClient: boolean): ServerState {
  if (status?.running && status.competitionId === competitionId) return 'here';
  if (lanClient) return 'client';
  if (status?.running) return 'elsewhere';
  return 'stopped';
}

/** The one button's label. */
export function button_key(state: ServerState, starting: boolean): string {
  if (starting) return 'server_starting';
  return { here: 'server_stop', client: 'server_take_over', elsewhere: 'server_host_this', stopped: 'server_start' }[state];
}

/** The intro under the heading, with its value; none while hosting here. */
export function intro(state: ServerState, status: LocalServerStatus | null): { key: string; value1?: string } | null {
  if (state === 'here') return null;
  if (state === 'elsewhere') return { key: 'server_hosting_other', value1: status?.competitionName ?? '' };
  return { key: 'server_intro' };
}

/** "http://ip:port", or null without an address. */
export const base_address = (status: LocalServerStatus): string | null => join_url(status);

/** "host:port" when the status has an mDNS host. */
export const mdns_address = (status: LocalServerStatus): string | null => (status.mdnsHost ? `${status.mdnsHost}:${status.port}` : null);

export type JoinRole = 'organizer' | 'desk' | 'referee' | 'display';

/** The code the chosen role shows; a referee's is that official's own. */
export function role_code(status: LocalServerStatus, role: JoinRole, officialId: string | null): string | null {
  if (role === 'referee') return officialId !== null ? (status.refereeCodes?.[officialId] ?? null) : null;
  return status.joinCodes?.[role] ?? null;
}

/** The join link of a code; a public display gets the board in kiosk mode instead. */
export function role_link(status: LocalServerStatus, role: JoinRole, code: string | null, competitionId: string): string | null {
  const base = base_address(status);
  if (base === null) return null;
  if (role === 'display' && status.displayPublic) return `${base}/pistes/${competitionId}?kiosk=1`;
  return code ? `${base}/join?code=${encodeURIComponent(code)}` : null;
}

/** A code as two groups of three joined by "-" (longer or shorter codes stay as they are). */
export const code_groups = (code: string): string => (code.length === 6 ? `${code.slice(0, 3)}-${code.slice(3)}` : code);

/** The uplink's state as the panel words it. */
export function uplink_line(uplink: UplinkView | null): { key: string; value1?: number } | null {
  if (uplink === null) return null;
  if (uplink.status === 'auth_expired') return { key: 'server_uplink_expired', value1: uplink.pending };
  if (uplink.syncing) return { key: 'server_uplink_syncing' };
  if (uplink.status === 'online') return { key: 'server_uplink_online' };
  if (uplink.status === 'offline' && uplink.pending > 0) return { key: 'uplink_offline_waiting', value1: uplink.pending };
  return { key: 'uplink_offline_safe' };
}

export interface DeviceRow {
  peerId: string;
  label: string;
  role: string;
  entriesWritten: number;
}

export const ROLE_LABELS: Record<string, string> = {
  organizer: 'role_operator',
  desk: 'role_desk',
  referee: 'role_referee',
  captain: 'role_captain',
  display: 'role_display',
};

/** The devices that joined: not revoked, not the host laptop itself. */
export function devices(status: LocalServerStatus): DeviceRow[] {
  const out: DeviceRow[] = [];
  for (const s of status.sessions ?? []) {
    if (typeof s !== 'object' || s === null || Array.isArray(s)) continue;
    if (s.revoked === true || s.isHost === true || typeof s.peerId !== 'string') continue;
    out.push({
      peerId: s.peerId,
      label: typeof s.label === 'string' ? s.label : '',
      role: typeof s.role === 'string' ? s.role : '',
      entriesWritten: typeof s.entriesWritten === 'number' ? s.entriesWritten : 0,
    });
  }
  return out;
}
