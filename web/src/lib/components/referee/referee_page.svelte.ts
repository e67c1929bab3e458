// The referee's or desk's phone while the page is open: the portal's answer,
// the log through the official's sync session, and the bout open on the
// sheet (kept in the tab's session storage, so a reload reopens it).
import type { OrganizerContext } from '../../account/context';
import type { Json, LogState } from '../../log/entry';
import { subscribe_sync } from '../../log/subscribe';
import type { SyncSession } from '../../log/sync_session';
import { forget_lan, load_lan_session } from '../../lan/session';
import { set_session_item, take_session_item } from '../../host/session_storage';
import { find_bout, referee_jobs, type Job, type Me, type PortalEvent, type RefereeBout } from '../../competition/referee/jobs';
import { lost_bout_notice } from '../../competition/referee/bout_list';
import { open_bout_key } from '../../competition/referee/sheet';
import type { Said } from '../../competition/pools/texts';

export interface Portal {
  competition: { id: string; name: string };
  events: PortalEvent[];
  payments: Record<string, string>;
  desk: boolean;
  me: Me;
}

const obj = (v: unknown): Record<string, unknown> => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** The portal's answer as the page reads it; what does not read counts as none. */
export function portal_of(v: unknown, officialLabel: string | null): Portal {
  const o = obj(v);
  const c = obj(o.competition);
  const me = obj(o.me);
  const payments: Record<string, string> = {};
  for (const [k, p] of Object.entries(obj(o.payments))) if (typeof p === 'string') payments[k] = p;
  return {
    competition: { id: text(c.id), name: text(c.name) },
    events: Array.isArray(o.events) ? (o.events.filter((e) => typeof obj(e).id === 'string') as PortalEvent[]) : [],
    payments,
    desk: o.desk === true,
    // The label a place's referee text names the official by is the official's own, not the device's typed name.
    me: { id: text(me.id), label: officialLabel ?? text(me.label) },
  };
}

export type PageStatus = 'loading' | 'revoked' | 'offline' | 'ready';

export class RefereePageState {
  status: PageStatus = $state('loading');
  portal: Portal | null = $state.raw(null);
  log: LogState = $state.raw(new Map());
  /** The log session is open. */
  open = $state(false);
  synced: boolean | null = $state(null);
  waiting = $state(0);
  refused = $state(0);
  openId: string | null = $state(null);
  lost: Said | null = $state.raw(null);
  #session: SyncSession | null = null;
  #stop: (() => void) | null = null;
  #restored = false;

  constructor(
    readonly ctx: OrganizerContext,
    readonly competitionId: string,
  ) {}

  get jobs(): Job[] {
    return this.portal === null || this.portal.desk ? [] : referee_jobs(this.log, this.portal.events, this.portal.me);
  }

  get bout(): RefereeBout | null {
    return this.openId === null ? null : find_bout(this.jobs, this.openId);
  }

  async start(): Promise<() => void> {
    const session = load_lan_session();
    const lan = this.ctx.lan();
    if (session === null || lan === null || session.competitionId !== this.competitionId) {
      this.ctx.goto('/join');
      return () => {};
    }
    try {
      const answer = await this.ctx.fetch(`${lan.base}/api/lan/referee/${encodeURIComponent(this.competitionId)}`, {
        headers: { authorization: `Bearer ${lan.token}` },
        cache: 'no-store',
      });
      if (answer.status === 401 || answer.status === 403) {
        forget_lan();
        this.status = 'revoked';
        return () => {};
      }
      if (!answer.ok) throw new Error(String(answer.status));
      this.portal = portal_of(await answer.json(), session.official?.label ?? null);
    } catch {
      this.status = 'offline';
      return () => {};
    }
    this.status = 'ready';
    this.#stop = subscribe_sync(this.ctx, this.competitionId, {
      onOpen: (s) => {
        this.#session = s;
        this.refresh();
        this.open = true;
        this.#restore();
      },
      onSync: (force) => void this.sync(force),
      onLocalMerge: () => this.refresh(),
      onError: () => (this.synced = false),
    });
    return () => {
      this.#stop?.();
      this.#stop = null;
    };
  }

  refresh(): void {
    const s = this.#session;
    if (s === null) return;
    this.log = s.log.read();
    this.waiting = s.waiting();
    this.refused = s.refused();
    if (this.openId !== null && this.bout === null && this.#restored) this.#lose(this.openId);
  }

  async sync(force = false): Promise<void> {
    const s = this.#session;
    if (s === null) return;
    try {
      await s.sync(force);
      this.synced = true;
    } catch {
      this.synced = false;
    }
    if (s.authExpired()) {
      this.leave();
      return;
    }
    this.refresh();
  }

  /** Writes a batch on the phone first, then sends it; offline it waits and is counted. */
  async write(writes: [string, Json][]): Promise<void> {
    const s = this.#session;
    if (s === null || writes.length === 0) return;
    await s.write(writes);
    this.refresh();
    await this.sync(true);
  }

  openBout(id: string | null): void {
    this.openId = id;
    this.lost = null;
    if (id === null) take_session_item(open_bout_key(this.competitionId));
    else set_session_item(open_bout_key(this.competitionId), id);
  }

  clearLost(): void {
    this.lost = null;
  }

  leave(): void {
    forget_lan();
    this.ctx.goto('/join');
  }

  // The bout open before a reload comes back once the log is there.
  #restore(): void {
    if (this.#restored) return;
    this.#restored = true;
    const id = take_session_item(open_bout_key(this.competitionId));
    if (id === null || id === '') return;
    if (find_bout(this.jobs, id) !== null) this.openBout(id);
    else this.#lose(id);
  }

  #lose(id: string): void {
    const portal = this.portal;
    this.openId = null;
    take_session_item(open_bout_key(this.competitionId));
    if (portal === null) return;
    this.lost = lost_bout_notice(
      this.log,
      portal.events.map((e) => e.id),
      id,
      portal.me,
    );
  }
}
