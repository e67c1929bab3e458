// The referee and captain allowlists this laptop's LAN server enforces, kept
// in step with the log: recomputed from the hub's own log whenever it
// changes (root layout), and from an open event console's log, which also
// pushes the piste feed for the venue's screens when no machines engine does.
import type { Entry, Json, LogState } from '../log/entry';
import { LogRegister } from '../log/register';
import { captain_permissions_for, referee_permissions_for, type Official } from '../competition/permissions';
import { build_log_board } from '../competition/piste_board';
import type { EventRecordLike } from '../apparatus/apparatus_bouts';
import type { PermissionsOf } from './hosting';
import { vault_log_all } from '../host/vault_commands';
import { local_server_push_pistes, local_server_set_permissions, on_local_server_changed, type LocalServerStatus } from './local_server';
import { pushed_pistes } from './pushed_pistes';

/** How long a burst of log changes is let settle before the lists are computed again. */
export const HUB_REFRESH_MS = 250;
const REFRESH_REASONS = new Set(['log', 'meta', 'renamed']);

const is_object = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A referee of the competition's list as the permissions match places: its id, and its label (the label, else name, else e-mail). */
export function official_of(v: unknown): Official | null {
  if (!is_object(v) || typeof v.id !== 'string' || v.id === '') return null;
  return { id: v.id, label: text(v.label).trim() || text(v.name).trim() || text(v.email).trim() };
}

export const officials_of = (list: unknown): Official[] =>
  Array.isArray(list) ? list.map(official_of).filter((o): o is Official => o !== null && o.id !== '') : [];

/** The event ids of a list of event records: their non-empty texts. */
export const event_ids_of = (list: unknown): string[] =>
  Array.isArray(list) ? list.map((e) => (is_object(e) ? e.id : undefined)).filter((id): id is string => typeof id === 'string' && id !== '') : [];

const host_log = (entries: readonly Entry[]): LogState => new LogRegister('host', entries).read();

/** The competition logic's lists over stored entries, as hosting hands them to the server. */
export const hosting_permissions: PermissionsOf = (entries, eventIds, referees) => {
  const log = host_log(entries);
  return { referees: referee_permissions_for(log, eventIds, officials_of(referees)), captains: captain_permissions_for(log, eventIds) };
};

/**
 * One refresh from the hub: the hosted competition as the server answers it
 * and the vault's log, then the lists for its events and referees. Every
 * failure is ignored: the server keeps its last lists.
 */
export async function refresh_permissions_from_hub(
  competitionId: string,
  port: number,
  hostToken: string,
  fetcher: typeof fetch = (...args) => fetch(...args),
): Promise<void> {
  try {
    const [answer, entries] = await Promise.all([
      fetcher(`http://127.0.0.1:${port}/api/competitions/${encodeURIComponent(competitionId)}`, {
        headers: { authorization: `Bearer ${hostToken}` },
        cache: 'no-store',
      }).then(async (r) => (r.ok ? ((await r.json()) as unknown) : null)),
      vault_log_all(competitionId),
    ]);
    if (!is_object(answer) || !Array.isArray(entries)) return;
    const eventIds = event_ids_of(answer.events);
    if (eventIds.length === 0) return;
    const officials = officials_of(answer.referees);
    const log = host_log(entries as Entry[]);
    const referees = officials.length === 0 ? {} : referee_permissions_for(log, eventIds, officials);
    await local_server_set_permissions(competitionId, referees, captain_permissions_for(log, eventIds));
  } catch {
    // The next change tries again.
  }
}

/** What the root layout's refresh needs of the organizer context. */
export interface HubContext {
  localServerStatus(): LocalServerStatus | null;
}

/**
 * The root layout's refresh: once when this laptop starts hosting (call
 * `update` after every status change), then 250 ms after the last log,
 * metadata or rename change of the hosted competition.
 */
export function hub_permissions_keeper(
  ctx: HubContext,
  refresh: (competitionId: string, port: number, hostToken: string) => Promise<void> = refresh_permissions_from_hub,
): { update(): void; stop(): void } {
  let hosted = '';
  let timer: ReturnType<typeof setTimeout> | null = null;
  const params = () => {
    const s = ctx.localServerStatus();
    return s?.running && s.competitionId && s.hostToken ? { id: s.competitionId, port: s.port, token: s.hostToken } : null;
  };
  const run = () => {
    timer = null;
    const p = params();
    if (p !== null) void refresh(p.id, p.port, p.token);
  };
  const later = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(run, HUB_REFRESH_MS);
  };
  const remove = on_local_server_changed((reason) => {
    if (REFRESH_REASONS.has(reason) && params() !== null) later();
  });
  return {
    update() {
      const p = params();
      const key = p === null ? '' : `${p.id}|${p.port}|${p.token}`;
      if (key === hosted) return;
      hosted = key;
      if (p !== null) run();
    },
    stop() {
      remove();
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

/** What the console's refresh needs of the organizer context. */
export interface ConsoleHostContext {
  lan(): { mode: 'host' | 'client'; competitionId: string } | null;
}

/** What an open console knows of its competition. */
export interface ConsoleData {
  competitionId: string;
  competitionName: string;
  /** Every event of the competition the page knows, else its one event. */
  events: readonly EventRecordLike[];
  /** The competition's referees, as its answer lists them. */
  referees: readonly unknown[];
}

/**
 * The console's refresh, on every change of its log while this laptop hosts
 * the competition: the lists when there is anyone to give them to, and the
 * piste feed when no machines engine pushes it. Failures are ignored.
 */
export async function refresh_permissions_from_console(ctx: ConsoleHostContext, data: ConsoleData, log: LogState, now: number = Date.now()): Promise<void> {
  const lan = ctx.lan();
  if (lan === null || lan.mode !== 'host' || lan.competitionId !== data.competitionId) return;
  const eventIds = event_ids_of(data.events);
  const officials = officials_of(data.referees);
  const captains = captain_permissions_for(log, eventIds);
  if (officials.length > 0 || Object.keys(captains).length > 0) {
    await local_server_set_permissions(data.competitionId, referee_permissions_for(log, eventIds, officials), captains).catch(() => {});
  }
  if (pushed_pistes() !== data.competitionId) {
    const board = build_log_board(log, data.events, now) as unknown as Json;
    await local_server_push_pistes(data.competitionId, data.competitionName, board).catch(() => {});
  }
}
