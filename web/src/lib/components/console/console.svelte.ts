// What the event console keeps while open: the event and competition as the
// service gives them, the competition's log from the shared sync session, the
// views derived from it once per change, and the console's one write path.
// Everything else on the page is recomputed from the log.
import type { OrganizerContext } from '../../account/context';
import { cached_get, cache_key } from '../../account/get_cache';
import { signed_in } from '../../account/routing';
import { entry_lookup, type EntryLookup } from '../../competition/pools/pool_draw';
import { entered_now } from '../../competition/pools/reuse';
import { derive_stages } from '../../competition/event/stages';
import { is_team_event, type EventFields } from '../../competition/event/model';
import { event_results, type EventResult, type EventStage } from '../../competition/results/results';
import { sparring_result } from '../../competition/sparring/sparring';
import { event_prefix } from '../../log/keys';
import type { Referee } from '../../competition/dispatch/referees';
import { is_desktop } from '../../host/bridge';
import { get_item, try_set_item } from '../../host/local_storage';
import { vault_snapshot_now } from '../../host/vault_commands';
import type { Json, LogState } from '../../log/entry';
import { subscribe_sync } from '../../log/subscribe';
import type { SyncSession } from '../../log/sync_session';
import { ConsoleWriteState } from './console_writes.svelte';
import type { Competition, DispatchEvent } from '../../competition/dispatch/places';
import { export_event } from '../../competition/exports/export_event';
import { export_file, type ExportFile } from '../../competition/exports/download';
import type { ExportKind } from '../../competition/exports/file_names';
import type { Said } from '../../competition/pools/texts';
import { auto_assign } from '../../competition/dispatch/auto_assign';
import { AutoAssignRunner } from '../../competition/dispatch/auto_assign_runner';
import { read_dispatch } from '../../competition/dispatch/kinds';
import { NOTHING } from '../../log/readers';
import { refresh_permissions_from_console } from '../../lan/permissions_refresh';
import { card_list } from '../../competition/cards/cards';
import { kept } from './kept';

export interface EventRecordView extends Partial<Pick<EventFields, 'mode' | 'participants' | 'format'>> {
  id: string;
  weapon: string;
  gender: string;
  category: string;
}

export interface CompetitionView {
  name: string;
  starts: string;
  ends: string;
  venue: string;
  country: string | null;
  published: boolean;
  /** The venue's pistes, in venue order. */
  pistes: string[];
}

/** A snapshot before a draw is waited for this long at most; the draw goes ahead without it. */
export const SNAPSHOT_WAIT_MS = 5000;

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const obj = (v: unknown): Record<string, unknown> => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

function event_of(v: unknown): EventRecordView | null {
  const e = obj(v);
  if (typeof e.id !== 'string' || typeof e.weapon !== 'string' || typeof e.gender !== 'string' || typeof e.category !== 'string') return null;
  return e as unknown as EventRecordView;
}

function competition_of(v: unknown): CompetitionView {
  const c = obj(v);
  const pistes = Array.isArray(c.pistes) ? c.pistes.filter((p): p is string => typeof p === 'string') : [];
  return {
    name: str(c.name),
    starts: str(c.starts),
    ends: str(c.ends),
    venue: str(c.venue),
    country: typeof c.country === 'string' ? c.country : null,
    published: c.published === true,
    pistes,
  };
}

/** The competition's referees as the event's answer lists them. */
export function referees_of(v: unknown): Referee[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((x) => {
    const r = obj(x);
    if (typeof r.id !== 'string') return [];
    const label = str(r.label) || str(r.name) || str(r.email);
    return [
      {
        id: r.id,
        label,
        here: r.here === true || r.signedIn === true,
        nation: str(r.nation),
        club: str(r.club),
        category: str(r.category),
        weapons: str(r.weapons),
        desk: r.desk === true,
      },
    ];
  });
}

export type ConsoleStatus = 'loading' | 'ready' | 'gone' | 'unreachable';

export class ConsoleState {
  readonly ctx: OrganizerContext;
  readonly competitionId: string = '';
  readonly eventId: string = '';
  status = $state<ConsoleStatus>('loading');
  /** The event is no longer among the competition's events; its log stays. */
  removed = $state(false);
  event = $state.raw<EventRecordView | null>(null);
  competition = $state.raw<CompetitionView | null>(null);
  events = $state.raw<EventRecordView[]>([]);
  referees = $state.raw<Referee[]>([]);
  /** British Fencing membership marks are on for the competition. */
  bf = $state(false);
  log = $state.raw<LogState>(new Map());
  /** The log is open. */
  open = $state(false);
  /** The register's device, for the origin of conflicting entries. */
  device = $state('');
  /** The last exchange with the server went through. */
  connected = $state(false);
  /** A sync that sends entries is running. */
  sending = $state(false);
  expired = $state(false);
  refused = $state(0);
  waiting = $state(0);
  writes = $state.raw<ConsoleWriteState | null>(null);
  /** The draw form's choices per pools round while the page is open: pool sizes, pistes per pool, shuffled sheets. */
  poolSizes = $state.raw<ReadonlyMap<number, readonly number[]>>(new Map());
  pistesPerPool = $state.raw<ReadonlyMap<number, 1 | 2>>(new Map());
  shuffle = $state.raw<ReadonlyMap<number, boolean>>(new Map());
  /** Bouts auto-assign calls before their fencers have rested ("Call now"). */
  callNow = $state.raw<ReadonlySet<string>>(new Set());

  // The views last derived: each new derivation keeps their objects wherever its values are the same.
  #last: { entered?: unknown; stages?: unknown; result?: unknown; cards?: unknown } = {};

  readonly team = $derived(this.event !== null && is_team_event(this.event));
  readonly sparring = $derived(this.event !== null && !this.team && this.event.format === 'sparring');
  readonly entered = $derived((this.#last.entered = kept(this.#last.entered, entered_now(this.log, this.eventId))));
  readonly stages = $derived((this.#last.stages = kept(this.#last.stages, derive_stages(this.log, this.eventId) as EventStage[])));
  readonly result = $derived<EventResult | null>(
    (this.#last.result = kept(
      this.#last.result,
      this.sparring ? sparring_result(this.log, this.eventId, this.entered) : event_results(this.log, this.eventId, this.stages),
    )),
  );
  /** The event's cards, as noted. */
  readonly cards = $derived((this.#last.cards = kept(this.#last.cards, card_list(this.log, this.eventId))));

  #session: SyncSession | null = null;
  #logSize = -1;
  #stop: (() => void) | null = null;
  #entries: { log: LogState; lookup: EntryLookup } | null = null;
  #runner: AutoAssignRunner | null = null;
  /** The referees as the service's answer lists them, for the hosting laptop's permission lists. */
  #answerReferees: readonly unknown[] = [];

  constructor(ctx: OrganizerContext, competitionId: string, eventId: string) {
    this.ctx = ctx;
    this.competitionId = competitionId;
    this.eventId = eventId;
  }

  get session(): SyncSession | null {
    return this.#session;
  }

  /** Entries by id, for what a discard or a removal replaced. */
  entry_of(id: string): ReturnType<EntryLookup> {
    if (this.#entries === null || this.#entries.log !== this.log) {
      this.#entries = { log: this.log, lookup: entry_lookup(this.#session?.log.entries ?? []) };
    }
    return this.#entries.lookup(id);
  }

  /** Reads the event and its competition. A removed event keeps its log and the record last seen. */
  async load(): Promise<void> {
    const path = `/competitions/${this.competitionId}/events/${this.eventId}`;
    const remembered = cache_key(this.ctx, path);
    let answer: Record<string, unknown> | null = null;
    try {
      answer = obj(await cached_get(this.ctx, path));
    } catch (error) {
      if (!(error instanceof Error && /\b404\b/.test(error.message))) {
        this.status = 'unreachable';
        return;
      }
    }
    let event = answer === null ? null : event_of(answer.event);
    if (event !== null) {
      // Kept so that the event can still be shown once it is taken off the competition.
      if (!signed_in(this.ctx)) try_set_item(remembered, JSON.stringify(answer));
      this.competition = competition_of(answer!.competition);
      this.events = Array.isArray(answer!.events) ? answer!.events.flatMap((e) => event_of(e) ?? []) : [];
      this.referees = referees_of(answer!.referees);
      this.#answerReferees = Array.isArray(answer!.referees) ? answer!.referees : [];
      this.bf = answer!.bf === true;
      this.removed = !this.events.some((e) => e.id === this.eventId);
      this.event = event;
      this.status = 'ready';
      return;
    }
    // Not among the competition's events: shown from its log when it has one.
    try {
      const comp = obj(await cached_get(this.ctx, `/competitions/${this.competitionId}`));
      this.competition = competition_of(comp.competition);
      this.events = Array.isArray(comp.events) ? comp.events.flatMap((e) => event_of(e) ?? []) : [];
      this.referees = referees_of(comp.referees);
      this.#answerReferees = Array.isArray(comp.referees) ? comp.referees : [];
    } catch {
      this.status = 'gone';
      return;
    }
    const kept = get_item(remembered);
    try {
      event = kept === null ? null : event_of(obj(JSON.parse(kept)).event);
    } catch {
      event = null;
    }
    this.event = event ?? { id: this.eventId, weapon: '', gender: '', category: '' };
    this.removed = true;
    this.status = 'ready';
  }

  /** Whether the log holds anything of the event (a removed event with nothing in it is gone). */
  get has_entries(): boolean {
    const prefix = event_prefix(this.eventId);
    for (const key of this.log.keys()) if (key.startsWith(prefix)) return true;
    return false;
  }

  start(): () => void {
    this.#stop = subscribe_sync(this.ctx, this.competitionId, {
      onOpen: (session) => {
        this.#session = session;
        this.#logSize = -1;
        this.device = session.device;
        this.writes = new ConsoleWriteState(session, () => this.refresh());
        this.refresh();
        this.open = true;
      },
      onSync: (force) => void this.sync(force),
      onLocalMerge: () => this.refresh(),
      onError: () => (this.status = 'unreachable'),
    });
    this.#runner = new AutoAssignRunner(
      {
        tables: () => this.active_tables(),
        pass: (tableId) => auto_assign(this.log, this.dispatch(), tableId, Date.now(), this.callNow),
        write_without_undo: (writes) => void this.attempt(writes, true),
      },
      { now: () => Date.now(), set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) },
    );
    return () => {
      this.#runner?.stop();
      this.#runner = null;
      this.#stop?.();
      this.#stop = null;
    };
  }

  /** Re-reads the log and the session's counts. */
  refresh(): void {
    const session = this.#session;
    if (session === null) return;
    // Entries are only ever added: the same count is the same log, and a new
    // log would derive every view of the event again (a write's own entries
    // come back once stored).
    if (session.log.size !== this.#logSize) {
      this.#logSize = session.log.size;
      this.log = session.log.read();
    }
    this.waiting = session.waiting();
    this.refused = session.refused();
    this.expired = session.authExpired();
    this.#runner?.changed();
    this.#host_refresh();
  }

  /** While this laptop hosts the competition for its LAN, its referees', captains' and boards' lists follow the log. */
  #host_refresh(): void {
    if (this.ctx.lan()?.mode !== 'host') return;
    const events = this.events.length > 0 ? this.events : this.event !== null ? [this.event] : [];
    void refresh_permissions_from_console(
      this.ctx,
      { competitionId: this.competitionId, competitionName: this.competition?.name ?? '', events, referees: this.#answerReferees },
      this.log,
    );
  }

  /** This event's tables whose auto-assign is on. */
  active_tables(): string[] {
    return this.stages.flatMap((s) => {
      if (s.kind !== 'de' || s.table === null) return [];
      const settings = read_dispatch(this.log, this.eventId, s.table.id);
      return settings !== NOTHING && settings.active ? [s.table.id] : [];
    });
  }

  /** "Call now": the bout is moved without waiting for its fencers' rest. */
  call_now(place: string): void {
    this.callNow = new Set([...this.callNow, place]);
    this.#runner?.changed();
  }

  async sync(force = false): Promise<void> {
    const session = this.#session;
    if (session === null) return;
    const sending = session.waiting() > 0;
    if (sending) this.sending = true;
    try {
      await session.sync(force);
      this.connected = true;
    } catch {
      this.connected = false;
    } finally {
      if (sending) this.sending = false;
      this.refresh();
    }
  }

  /** Signed in to the maker's service, or joined to a LAN server: only then is there anywhere to send to. */
  get signed_in(): boolean {
    return signed_in(this.ctx) || this.ctx.lan()?.mode === 'client';
  }

  /** The console's one write path; refused batches fail with the session's text. */
  async write(pairs: [string, Json][], skipUndo = false): Promise<void> {
    if (this.writes === null) throw new Error('The log is not open yet');
    await this.writes.write(pairs, skipUndo);
  }

  /** This event as dispatch reads it. */
  dispatch_event(stages: readonly EventStage[] = this.stages): DispatchEvent {
    const e = this.event!;
    return { id: this.eventId, weapon: e.weapon, format: e.format, team: this.team, stages };
  }

  /** The competition as dispatch reads it: every event's stages (for busy pistes and referees' loads), its referees and pistes. */
  dispatch(): Competition {
    const others = this.events
      .filter((e) => e.id !== this.eventId)
      .map((e): DispatchEvent => ({
        id: e.id,
        weapon: e.weapon,
        format: e.format,
        team: is_team_event(e),
        stages: derive_stages(this.log, e.id) as EventStage[],
      }));
    return {
      events: [this.dispatch_event(), ...others],
      referees: this.referees,
      pistes: this.competition?.pistes ?? [],
      date: this.competition?.starts || undefined,
    };
  }

  /** An export file of the event, or the reason there is none. */
  export_file(kind: ExportKind, round = 1): { file: ExportFile } | { problem: Said } {
    const c = this.competition;
    const ev = export_event(this.log, this.eventId, {
      competition: { name: c?.name ?? '', venue: c?.venue ?? '', startDate: c?.starts || null, country: c?.country ?? null },
      event: this.event!,
      referees: this.referees.map((r) => ({ id: r.id, label: r.label, nation: r.nation, club: r.club, category: r.category })),
      ...(this.sparring ? { result: this.result } : {}),
    });
    return export_file(kind, ev, round);
  }

  /** Writes a batch; the text to show when it is refused, else null. */
  async attempt(pairs: [string, Json][], skipUndo = false): Promise<string | null> {
    if (pairs.length === 0) return null;
    try {
      await this.write(pairs, skipUndo);
      return null;
    } catch (error) {
      return error instanceof Error ? error.message : String(error);
    }
  }

  /**
   * The desktop's snapshot before a draw. The vault snapshots on a worker but
   * appends on the window's thread, so the draw is written only once the
   * snapshot is taken (or has failed, or took too long).
   */
  async snapshot(reason: string): Promise<void> {
    if (!is_desktop()) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, SNAPSHOT_WAIT_MS)));
    try {
      await Promise.race([
        vault_snapshot_now(this.competitionId, reason).then(
          () => undefined,
          () => undefined,
        ),
        late,
      ]);
    } finally {
      clearTimeout(timer);
    }
  }
}
