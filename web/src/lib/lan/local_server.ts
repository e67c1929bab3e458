// The page's calls of this laptop's LAN server and the event it sends.
import { bridge } from '../host/bridge';
import { call, required } from '../host/command_call';
import type { Entry, Json } from '../log/entry';

export const NEEDS_DESKTOP = 'Local server requires the desktop app';

export interface LanAddress {
  kind: 'wifi' | 'cable';
  network: string;
  ip: string;
}

export interface PendingMetaOp {
  id: string;
  kind: string;
  payload: Record<string, Json>;
}

export interface LocalServerStatus {
  running: boolean;
  competitionId: string | null;
  competitionName?: string | null;
  port: number;
  addresses?: LanAddress[];
  mdnsHost?: string | null;
  hostToken?: string | null;
  hostDevicePrefix?: string | null;
  joinCodes?: { organizer: string; desk: string; display: string } | null;
  refereeCodes?: Record<string, string>;
  displayPublic?: boolean;
  sessions?: Json[];
  logCount?: number;
  metaVersion?: number;
  pendingMetaOps?: PendingMetaOp[];
}

/** Keys a referee official may write: exact keys, or keys under a prefix. */
export interface RefereeAllowlist {
  exact: string[];
  prefixes: string[];
}
/** Keys a team captain may write, per `<eventId>:<teamId>`. */
export interface CaptainAllowlist {
  exact: string[];
}

export interface HostingMeta {
  competitionId: string;
  hostAccount: string;
  competition: Json;
  events: Json[];
  organisers: Json[];
  referees: Json[];
  screens: Json[];
  refereePermissions: Record<string, RefereeAllowlist>;
  captainPermissions: Record<string, CaptainAllowlist>;
}

export interface StartArgs {
  competitionId: string;
  hostAccount: string;
  meta: HostingMeta;
  initialEntries: Entry[];
}

const is_object = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const is_meta_op = (v: unknown): v is PendingMetaOp => is_object(v) && typeof v.id === 'string' && typeof v.kind === 'string' && is_object(v.payload);
const is_address = (v: unknown): v is LanAddress => is_object(v) && (v.kind === 'wifi' || v.kind === 'cable') && typeof v.ip === 'string';

/**
 * A status as the host answered it, checked field by field: a field of the
 * wrong type is left out (texts that may be null become null), and what is
 * not a status at all is null.
 */
export function status_of(v: unknown): LocalServerStatus | null {
  if (!is_object(v) || typeof v.running !== 'boolean') return null;
  const s: Record<string, unknown> = { ...v };
  const texts = ['competitionId', 'competitionName', 'mdnsHost', 'hostToken', 'hostDevicePrefix'];
  for (const field of texts) if (field in s && typeof s[field] !== 'string') s[field] = null;
  if (!('competitionId' in s)) s.competitionId = null;
  if (typeof s.port !== 'number' || !Number.isInteger(s.port)) s.port = 0;
  if ('addresses' in s) s.addresses = Array.isArray(s.addresses) ? s.addresses.filter(is_address) : [];
  if ('sessions' in s && !Array.isArray(s.sessions)) s.sessions = [];
  if ('pendingMetaOps' in s) s.pendingMetaOps = Array.isArray(s.pendingMetaOps) ? s.pendingMetaOps.filter(is_meta_op) : [];
  if ('displayPublic' in s) s.displayPublic = s.displayPublic === true;
  return s as unknown as LocalServerStatus;
}

export const local_server_status = async (): Promise<LocalServerStatus | null> => status_of(await call<unknown>('local_server_status', undefined, null));
export const local_server_start = (args: StartArgs) => required<LocalServerStatus>('local_server_start', { args }, NEEDS_DESKTOP);
export const local_server_stop = () => call<LocalServerStatus | null>('local_server_stop', undefined, null);
export const local_server_sync_meta = (competitionId: string, meta: HostingMeta) => call<void>('local_server_sync_meta', { competitionId, meta }, undefined);

export function local_server_set_permissions(
  competitionId: string,
  permissions: Record<string, RefereeAllowlist>,
  captainPermissions?: Record<string, CaptainAllowlist>,
): Promise<void> {
  const args: Record<string, unknown> = { competitionId, permissions };
  if (captainPermissions !== undefined) args.captainPermissions = captainPermissions;
  return call<void>('local_server_set_permissions', args, undefined);
}

export const local_server_push_pistes = (competitionId: string, title: string, pistes: Json) =>
  call<void>('local_server_push_pistes', { competitionId, title, pistes }, undefined);
export const local_server_rotate_codes = (role: string, officialId?: string) =>
  required<LocalServerStatus>('local_server_rotate_codes', officialId === undefined ? { role } : { role, officialId }, NEEDS_DESKTOP);
export const local_server_revoke_session = (peerId: string) => required<LocalServerStatus>('local_server_revoke_session', { peerId }, NEEDS_DESKTOP);
export const local_server_toggle_display_public = (isPublic: boolean) =>
  required<LocalServerStatus>('local_server_toggle_display_public', { public: isPublic }, NEEDS_DESKTOP);

export function local_server_ack_meta_ops(competitionId: string, ids: string[]): Promise<void> {
  if (ids.length === 0) return Promise.resolve();
  return call<void>('local_server_ack_meta_ops', { competitionId, ids }, undefined);
}

/**
 * Listens to `local-server-changed` (its payload is the reason text) and calls
 * `registered` once the listener is in place. Without the host nothing is heard.
 */
export function on_local_server_changed(handler: (reason: string) => void, registered: () => void = () => {}): () => void {
  const b = bridge();
  if (b === null) return () => {};
  const remove = b.listen('local-server-changed', (payload) => handler(typeof payload === 'string' ? payload : ''));
  // The bridge registers before it returns its remover.
  queueMicrotask(registered);
  return remove;
}
