// The console's status line: whether what was typed is stored and sent, as
// one or two sentences, first match wins.
import type { Said } from '../pools/texts';

export interface StatusInput {
  /** The log is open. */
  open: boolean;
  /** A write could not be stored. */
  failed: boolean;
  /** Writes not yet stored, or a sync sending entries. */
  busy: boolean;
  /** Signed in to the maker's service, or in a LAN session. */
  signedIn: boolean;
  expired: boolean;
  /** Current entries the server refused. */
  refused: number;
  /** The last exchange with the server went through. */
  connected: boolean;
  /** Entries of this device not yet sent. */
  waiting: number;
  /** The hosting laptop's upload link to the maker's service, when it runs: it decides connected, expired and waiting. */
  uplink?: { status: 'idle' | 'online' | 'offline' | 'auth_expired'; pending: number } | null;
}

export type StatusTone = 'neutral' | 'good' | 'sun' | 'bad';

export interface StatusLine {
  texts: Said[];
  tone: StatusTone;
}

/** The line, or null when there is nothing to say (nobody signed in). */
export function status_line(s: StatusInput): StatusLine | null {
  if (!s.open) return { texts: [{ key: 'status_loading' }], tone: 'neutral' };
  if (s.failed) return { texts: [{ key: 'write_failed' }, { key: 'write_failed_retype' }], tone: 'bad' };
  if (s.busy) return { texts: [{ key: 'status_saving' }], tone: 'neutral' };
  if (!s.signedIn) return null;
  const up = s.uplink ?? null;
  const expired = up !== null ? up.status === 'auth_expired' : s.expired;
  const connected = up !== null ? up.status === 'online' : s.connected;
  const waiting = up !== null ? up.pending : s.waiting;
  if (expired) return { texts: [{ key: 'status_session_expired' }], tone: 'bad' };
  if (s.refused > 0 && connected) return { texts: [{ key: 'status_refused' }, { key: 'status_refused_detail' }], tone: 'bad' };
  if (connected && waiting === 0) return { texts: [{ key: 'status_saved_online' }], tone: 'good' };
  const count: Said | string = waiting > 0 ? { key: 'status_to_send', params: { count: waiting } } : '';
  return { texts: [{ key: 'status_no_connection' }, { key: 'status_saved_locally', params: { value1: count } }], tone: 'sun' };
}
