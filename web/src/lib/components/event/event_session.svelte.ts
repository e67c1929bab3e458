// What the event page keeps while open: the event's record and the log of its
// competition, re-read whenever the shared sync session reports a change.
import type { OrganizerContext } from '../../account/context';
import { cached_get } from '../../account/get_cache';
import type { Json, LogState } from '../../log/entry';
import { subscribe_sync } from '../../log/subscribe';
import type { SyncSession } from '../../log/sync_session';

export interface EventRecordView {
  id: string;
  weapon: string;
  gender: string;
  category: string;
  participants?: string;
  format?: string;
}

export class EventSession {
  event = $state.raw<EventRecordView | null>(null);
  /** Every event of the competition. */
  events = $state.raw<EventRecordView[]>([]);
  country = $state<string | null>(null);
  /** 'loading', 'ready', 'gone' (no such event) or 'unreachable'. */
  status = $state<'loading' | 'ready' | 'gone' | 'unreachable'>('loading');
  log = $state.raw<LogState>(new Map());
  #session: SyncSession | null = null;
  #stop: (() => void) | null = null;

  constructor(
    readonly ctx: OrganizerContext,
    readonly competitionId: string,
    readonly eventId: string,
  ) {}

  async load(): Promise<void> {
    this.status = 'loading';
    try {
      const answer = (await cached_get(this.ctx, `/competitions/${this.competitionId}/events/${this.eventId}`)) as {
        event?: EventRecordView;
        events?: EventRecordView[];
        competition?: { country?: string | null };
      };
      if (!answer?.event || typeof answer.event.weapon !== 'string') {
        this.status = 'gone';
        return;
      }
      this.event = answer.event;
      this.events = Array.isArray(answer.events) ? answer.events.filter((e) => typeof e?.id === 'string' && typeof e.weapon === 'string') : [];
      this.country = answer.competition?.country ?? null;
      this.status = 'ready';
    } catch (error) {
      this.status = error instanceof Error && /\b404\b/.test(error.message) ? 'gone' : 'unreachable';
    }
  }

  start(): () => void {
    this.#stop = subscribe_sync(this.ctx, this.competitionId, {
      onOpen: (session) => {
        this.#session = session;
        this.log = session.log.read();
      },
      onSync: (force) => {
        const session = this.#session;
        if (session === null) return;
        void session
          .sync(force)
          .catch(() => {})
          .finally(() => (this.log = session.log.read()));
      },
      onLocalMerge: () => {
        if (this.#session) this.log = this.#session.log.read();
      },
    });
    return () => this.#stop?.();
  }

  /** The page's one write path: the batch goes to the sync session and is sent on. */
  async write(pairs: [string, Json][]): Promise<void> {
    const session = this.#session;
    if (session === null) throw new Error('The log is not open yet');
    await session.write(pairs);
    this.log = session.log.read();
    void session.sync(true).catch(() => {});
  }
}
