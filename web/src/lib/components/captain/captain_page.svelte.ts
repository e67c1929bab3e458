// The captain page while open: the portal's answer, the unlock, the stored
// captain session and its log session on the LAN server that served the page.
import { captain_session_key, captain_session_of, unlocked_session, type CaptainSession, type Writes } from '../../competition/captain/captain';
import type { Json, LogState } from '../../log/entry';
import { get_item, remove_item, try_set_item } from '../../host/local_storage';
import { error_kind } from '../../log/exchange';
import { open_sync_session, sync_poll_interval, type SyncSession } from '../../log/sync_session';
import { subscribe_lan_stream } from '../../lan/stream';

export interface PortalTeam {
  id: string;
  name: string;
  club: string;
  nation: string;
}

export interface Portal {
  competition: { id: string; name: string };
  event: Record<string, Json> & { id: string };
  teams: PortalTeam[];
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The portal's answer, or null when it is none. */
export function portal_of(v: unknown): Portal | null {
  if (typeof v !== 'object' || v === null) return null;
  const o = v as Record<string, unknown>;
  const c = o.competition as Record<string, unknown> | null;
  const e = o.event as Record<string, Json> | null;
  if (typeof c !== 'object' || c === null || typeof e !== 'object' || e === null || typeof e.id !== 'string' || e.id === '') return null;
  const teams = (Array.isArray(o.teams) ? o.teams : [])
    .filter((t): t is Record<string, unknown> => typeof t === 'object' && t !== null && typeof (t as { id?: unknown }).id === 'string')
    .map((t) => ({ id: text(t.id), name: text(t.name), club: text(t.club), nation: text(t.nation) }));
  return { competition: { id: text(c.id), name: text(c.name) }, event: e as Portal['event'], teams };
}

export type Phase = 'loading' | 'offline' | 'picker' | 'captain';

export class CaptainPage {
  phase: Phase = $state('loading');
  portal: Portal | null = $state.raw(null);
  session: CaptainSession | null = $state.raw(null);
  expired = $state(false);
  wrongCode = $state(false);
  busy = $state(false);
  /** The log as this phone holds it; null until the log session opens. */
  log: LogState | null = $state.raw(null);
  waiting = $state(0);
  refused = $state(0);
  synced = $state(false);
  readonly competitionId: string;
  #sync: SyncSession | null = null;
  #stops: (() => void)[] = [];

  constructor(competitionId: string) {
    this.competitionId = competitionId;
  }

  async load(query: URLSearchParams): Promise<void> {
    const event = query.get('event') ?? '';
    let portal: Portal | null = null;
    try {
      const r = await fetch(`/api/lan/captain/${encodeURIComponent(this.competitionId)}${event ? `?event=${encodeURIComponent(event)}` : ''}`, {
        cache: 'no-store',
      });
      portal = r.ok ? portal_of(await r.json()) : null;
    } catch {
      portal = null;
    }
    if (portal === null) {
      this.phase = 'offline';
      return;
    }
    this.portal = portal;
    const team = query.get('team');
    const code = query.get('code');
    if (team && code) {
      if (await this.unlock(team, code)) return;
      this.#forget();
      this.expired = true;
      this.wrongCode = false;
      this.phase = 'picker';
      return;
    }
    const stored = query.get('switch') === '1' ? null : captain_session_of(get_item(this.#key()), portal.event.id);
    if (stored !== null) this.#open(stored);
    else this.phase = 'picker';
  }

  #key(): string {
    return captain_session_key(this.competitionId, this.portal?.event.id ?? '');
  }

  #forget(): void {
    remove_item(this.#key());
  }

  /** Unlocks with a team's code; false (and the picker's message) when it fails. */
  async unlock(teamId: string, code: string): Promise<boolean> {
    if (this.portal === null || this.busy) return false;
    this.busy = true;
    this.wrongCode = false;
    let session: CaptainSession | null = null;
    try {
      const r = await fetch(`/api/lan/captain/${encodeURIComponent(this.competitionId)}/unlock`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ eventId: this.portal.event.id, teamId, code }),
      });
      session = r.ok ? unlocked_session(await r.json(), this.portal.event.id, code) : null;
    } catch {
      session = null;
    }
    this.busy = false;
    if (session === null) {
      this.wrongCode = true;
      return false;
    }
    try_set_item(this.#key(), JSON.stringify(session));
    this.expired = false;
    this.#open(session);
    return true;
  }

  #open(session: CaptainSession): void {
    this.close();
    this.session = session;
    this.phase = 'captain';
    this.log = null;
    const id = this.competitionId;
    let closed = false;
    this.#stops.push(() => (closed = true));
    void open_sync_session(
      id,
      `captain-${session.teamId}`,
      (request) => fetch(`/captain/${encodeURIComponent(id)}/log`, { ...request, headers: { ...request.headers, Authorization: `Bearer ${session.token}` } }),
      { devicePrefix: session.devicePrefix },
    ).then(
      (sync) => {
        if (closed) return;
        this.#sync = sync;
        this.#refresh();
        void this.sync();
        const timer = setInterval(() => void this.sync(), sync_poll_interval(4000));
        this.#stops.push(() => clearInterval(timer));
        this.#stops.push(subscribe_lan_stream('', id, session.token, { onLog: () => void this.sync(), onRevoked: () => this.end() }));
      },
      () => {
        if (!closed) this.phase = 'offline';
      },
    );
  }

  #refresh(): void {
    const sync = this.#sync;
    if (sync === null) return;
    this.log = sync.log.read();
    this.waiting = sync.waiting();
    this.refused = sync.refused();
  }

  async sync(): Promise<void> {
    const sync = this.#sync;
    if (sync === null) return;
    try {
      await sync.sync(true);
      this.synced = true;
    } catch (error) {
      this.synced = false;
      if (error_kind(error) === 'auth_expired') {
        this.end();
        return;
      }
    }
    if (this.#sync === sync) this.#refresh();
  }

  /** Writes a batch on this phone and sends it at once. */
  async write(writes: Writes): Promise<void> {
    const sync = this.#sync;
    if (sync === null || writes.length === 0) return;
    await sync.write(writes);
    this.#refresh();
    await this.sync();
  }

  /** Revoked, refused or rotated: back to the picker with the notice. */
  end(): void {
    this.close();
    this.#forget();
    this.session = null;
    this.log = null;
    this.expired = true;
    this.phase = 'picker';
  }

  close(): void {
    for (const stop of this.#stops.splice(0)) stop();
    this.#sync = null;
  }
}
