// What the competition page keeps while open: the competition's answer, the
// saved venues, the last refused answer and the notice, the tab, and, while
// a tab needs it, the competition's log.
import type { OrganizerContext } from '../../account/context';
import { post_form, submit_form } from '../../account/forms';
import { cached_get } from '../../account/get_cache';
import { api_request, signed_in } from '../../account/routing';
import { is_desktop } from '../../host/bridge';
import { delete_competition } from '../../host/vault_commands';
import type { Json, LogState } from '../../log/entry';
import { subscribe_sync } from '../../log/subscribe';
import type { SyncSession } from '../../log/sync_session';
import { progress_of, type EventProgress } from '../../competition/event/progress';
import { StageCache } from '../../competition/event/stage_cache';
import type { Stage } from '../../competition/event/stages';
import { action_outcome, notice_key, prefetch_paths, type TabId } from './page_frame';
import type { VenueRecord } from './venue_link';

export interface CompetitionRecord {
  id: string;
  name: string;
  slug: string;
  starts: string;
  ends: string;
  venue: string;
  place: string | null;
  country: string | null;
  jurisdiction: string | null;
  scope: string;
  pistes: string[];
  published: boolean;
  test: boolean;
  [field: string]: unknown;
}

export interface EventRow {
  id: string;
  category: string;
  weapon: string;
  gender: string;
  mode?: string;
  participants?: string;
  format?: string;
  date?: string | null;
  uploaded: boolean;
  progress: EventProgress | null;
  [field: string]: unknown;
}

export interface CompetitionAnswer {
  competition: CompetitionRecord;
  events: EventRow[];
  categories: string[];
  organisers: Json[];
  referees: Json[];
}

const str = (v: unknown, fallback = ''): string => (typeof v === 'string' ? v : fallback);
const obj = (v: unknown): Record<string, unknown> => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The answer as the page uses it; null when it holds no competition. */
export function competition_answer_of(v: unknown): CompetitionAnswer | null {
  const a = obj(v);
  const c = obj(a.competition);
  if (typeof c.id !== 'string') return null;
  const starts = str(c.starts);
  return {
    competition: {
      ...c,
      id: c.id,
      name: str(c.name),
      slug: str(c.slug),
      starts,
      ends: str(c.ends, starts),
      venue: str(c.venue),
      place: typeof c.place === 'string' && c.place !== '' ? c.place : null,
      country: typeof c.country === 'string' && c.country !== '' ? c.country : null,
      jurisdiction: typeof c.jurisdiction === 'string' && c.jurisdiction !== '' ? c.jurisdiction : null,
      scope: str(c.scope, 'tournament'),
      pistes: list(c.pistes).filter((p): p is string => typeof p === 'string'),
      published: c.published === true,
      test: c.test === true,
    },
    events: list(a.events).flatMap((x) => {
      const e = obj(x);
      if (typeof e.id !== 'string' || typeof e.weapon !== 'string') return [];
      return [
        {
          ...e,
          id: e.id,
          category: str(e.category),
          weapon: e.weapon,
          gender: str(e.gender),
          uploaded: e.uploaded === true,
          progress: progress_of(e.progress),
        } as EventRow,
      ];
    }),
    categories: list(a.categories).filter((x): x is string => typeof x === 'string'),
    organisers: list(a.organisers) as Json[],
    referees: list(a.referees) as Json[],
  };
}

export function venues_of(v: unknown): VenueRecord[] {
  return list(obj(v).venues).flatMap((x) => {
    const r = obj(x);
    return typeof r.id === 'string' && typeof r.name === 'string' ? [r as unknown as VenueRecord] : [];
  });
}

export type Submitted = { preventDefault(): void; target: unknown; submitter?: unknown };

export interface ActOptions {
  extra?: Record<string, string>;
  /** Where the form goes; the competition's path unless given. */
  path?: string;
  /** Fields the page made itself, sent instead of the submitted form's. */
  form?: FormData;
  /** The notices of the path's `done` keys, when they are not the competition's. */
  notices?: Record<string, string>;
  /** What the notice is about (an event of the entries tab). */
  about?: string;
  /** Also reloaded after the answer. */
  after?: () => Promise<unknown>;
}

export class CompetitionPage {
  answer = $state.raw<CompetitionAnswer | null>(null);
  venues = $state.raw<VenueRecord[]>([]);
  status = $state<'loading' | 'ready' | 'unreachable'>('loading');
  /** The last refused answer, and the action it answered. */
  held = $state.raw<Record<string, unknown> | null>(null);
  heldAction = $state<string | null>(null);
  notice = $state<string | null>(null);
  noticeFor = $state<string | null>(null);
  /** A request that did not get an answer at all. */
  failure = $state<string | null>(null);
  busy = $state(false);
  tab = $state<TabId>('events');
  log = $state.raw<LogState | null>(null);
  #session: SyncSession | null = null;
  #leave: (() => void) | null = null;
  #stages = new StageCache();

  constructor(
    readonly ctx: OrganizerContext,
    readonly id: string,
  ) {}

  get path(): string {
    return `/competitions/${this.id}`;
  }

  async load(): Promise<void> {
    const [answer, venues] = await Promise.allSettled([cached_get(this.ctx, this.path), cached_get(this.ctx, '/venues')]);
    if (answer.status === 'fulfilled') {
      const read = competition_answer_of(answer.value);
      if (read !== null) {
        this.answer = read;
        this.status = 'ready';
      } else if (this.answer === null) this.status = 'unreachable';
    } else if (this.answer === null) this.status = 'unreachable';
    if (venues.status === 'fulfilled') this.venues = venues_of(venues.value);
  }

  /** Fills the offline cache with every event's page; failures do not matter. */
  prefetch(): void {
    for (const p of prefetch_paths(this.id, this.answer?.events ?? [])) void cached_get(this.ctx, p).catch(() => {});
  }

  clear(): void {
    this.held = null;
    this.heldAction = null;
    this.notice = null;
    this.failure = null;
  }

  /**
   * Posts a form of the page with its action. A refused answer is held for
   * its form; only an answered form is cleared. Gives whether it went through.
   */
  async act(action: string, event: Submitted, options: ActOptions = {}): Promise<boolean> {
    const path = options.path ?? this.path;
    this.busy = true;
    this.failure = null;
    try {
      const extra = { ...options.extra, action };
      const { ok, answer } = options.form ? await post_form(this.ctx, path, options.form, extra) : await submit_form(this.ctx, path, event, extra);
      const outcome = action_outcome(action, ok, answer, is_desktop());
      if (outcome.kind === 'gone') {
        if (outcome.deleteFromVault) await delete_competition(this.id).catch(() => {});
        this.ctx.goto('/competitions');
        return false;
      }
      this.held = outcome.held;
      this.heldAction = outcome.held ? action : null;
      this.notice = options.notices ? notice_key(answer.done, options.notices) : outcome.notice;
      this.noticeFor = typeof options.about === 'string' && ok ? options.about : null;
      if (outcome.reset && event.target && typeof (event.target as HTMLFormElement).reset === 'function') (event.target as HTMLFormElement).reset();
      await Promise.all([this.load(), options.after?.()]);
      return ok;
    } catch (error) {
      // Nothing answered, or not with JSON: what was typed stays.
      this.failure = error instanceof Error ? error.message : String(error);
      return false;
    } finally {
      this.busy = false;
    }
  }

  /** Posts fields made by the page itself (a file read and checked first), with the same protocol. */
  post(action: string, form: FormData, options: ActOptions = {}): Promise<boolean> {
    return this.act(action, { preventDefault() {}, target: null }, { ...options, form });
  }

  /** A GET of another path of the page's service (entries, registrations, look-ups). */
  get_json(path: string): Promise<unknown> {
    return cached_get(this.ctx, path);
  }

  request(path: string, init?: RequestInit): Promise<Response> {
    return api_request(this.ctx, path, init);
  }

  get signedIn(): boolean {
    return signed_in(this.ctx);
  }

  /** Every event's stages from the log; only the events whose keys changed are derived again. */
  stagesOf(log: LogState): Map<string, Stage[]> {
    return this.#stages.stages(
      log,
      (this.answer?.events ?? []).map((e) => e.id),
    );
  }

  /** Opens the competition's log through the shared sync session; re-read after each sync or local merge. */
  openLog(): void {
    if (this.#leave !== null) return;
    this.#leave = subscribe_sync(this.ctx, this.id, {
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
  }

  closeLog(): void {
    this.#leave?.();
    this.#leave = null;
    this.#session = null;
  }
}
