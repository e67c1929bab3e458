// Several views of one window share one sync session per competition and
// setting; the session goes 2 s after its last view leaves.
import { on_competition_deleted, on_local_entries, on_store_renamed, type LocalEntriesNotice } from '../host/notices';
import type { LogPost } from './exchange';
import type { EntryStore } from './store';
import { open_sync_session, sync_poll_interval, type EarlierSession, type PrefixRename, type SyncSession } from './sync_session';

/** What a shared session needs of the page's context (the organizer context gives it). */
export interface SyncContext {
  account(): { id?: string } | null;
  lan(): { mode: 'host' | 'client'; base: string; token: string; competitionId: string; devicePrefix: string } | null;
  leaveLan(): void;
  /** Posts to the competition's log route, wherever requests for it go. */
  logPost(competitionId: string): LogPost;
  /** Follows the LAN server's event stream of the competition; nothing without one. */
  lanStream(competitionId: string, handlers: { onLog?(position: number): void; onRevoked?(): void }): () => void;
  /** Earlier sessions of this device whose waiting entries the session delivers. */
  earlierSessions?(competitionId: string): EarlierSession[];
  /** The server renamed prefixes in its log: the page's stored sessions follow. */
  followRenames?(competitionId: string, renames: readonly PrefixRename[], devicePrefix: string | null): void;
}

export interface SyncCallbacks {
  onOpen?(session: SyncSession): void;
  onSync?(force: boolean): void;
  onLocalMerge?(): void;
  onError?(error: unknown): void;
}

export const DISPOSE_AFTER_MS = 2000;
export const DEFAULT_POLL_MS = 3000;

interface Shared {
  key: string;
  competitionId: string;
  context: SyncContext;
  subscribers: Set<SyncCallbacks>;
  session: SyncSession | null;
  disposed: boolean;
  disposeTimer: ReturnType<typeof setTimeout> | null;
  cleanups: (() => void)[];
}

const shared = new Map<string, Shared>();
let storeOpener: ((name: string) => Promise<EntryStore>) | undefined;

/** Tests put an entry store of their own in place (undefined: the page's store). */
export function set_sync_store(open: ((name: string) => Promise<EntryStore>) | undefined): void {
  storeOpener = open;
}

function lan_for(context: SyncContext, competitionId: string) {
  const lan = context.lan();
  return lan !== null && lan.competitionId === competitionId ? lan : null;
}

export function session_key(context: SyncContext, competitionId: string): string {
  const lan = lan_for(context, competitionId);
  return [competitionId, context.account()?.id ?? '', lan?.mode ?? '', lan?.devicePrefix ?? '', lan?.base ?? '', lan?.token ?? ''].join('|');
}

function dispose(s: Shared): void {
  if (s.disposed) return;
  s.disposed = true;
  if (s.disposeTimer !== null) clearTimeout(s.disposeTimer);
  for (const fn of s.cleanups.splice(0)) fn();
  if (shared.get(s.key) === s) shared.delete(s.key);
}

function live(s: Shared): boolean {
  return !s.disposed && s.session !== null;
}

function each(s: Shared, fn: (c: SyncCallbacks) => void): void {
  if (!live(s)) return;
  for (const c of [...s.subscribers]) if (s.subscribers.has(c)) fn(c);
}

function create(context: SyncContext, competitionId: string, key: string, subscribers = new Set<SyncCallbacks>()): Shared {
  for (const other of [...shared.values()]) {
    if (other.competitionId === competitionId && other.subscribers.size === 0) dispose(other);
  }
  const s: Shared = { key, competitionId, context, subscribers, session: null, disposed: false, disposeTimer: null, cleanups: [] };
  shared.set(key, s);
  const lan = lan_for(context, competitionId);
  const early: LocalEntriesNotice[] = [];

  const merge = (n: LocalEntriesNotice) => {
    const session = s.session!;
    if (n.from === session.device) {
      each(s, (c) => c.onLocalMerge?.());
      return;
    }
    if (session.mergeLocal(n.entries)) {
      each(s, (c) => c.onLocalMerge?.());
      each(s, (c) => c.onSync?.(true));
    }
  };
  s.cleanups.push(
    on_local_entries((n) => {
      if (n.id !== competitionId || s.disposed) return;
      if (s.session === null) early.push(n);
      else merge(n);
    }),
  );
  const timer = setInterval(() => each(s, (c) => c.onSync?.(false)), sync_poll_interval(DEFAULT_POLL_MS));
  s.cleanups.push(() => clearInterval(timer));
  if (lan !== null) {
    s.cleanups.push(
      context.lanStream(competitionId, {
        onLog: () => each(s, (c) => c.onSync?.(true)),
        onRevoked: () => context.leaveLan(),
      }),
    );
  }

  open_sync_session(competitionId, context.account()?.id ?? null, context.logPost(competitionId), {
    devicePrefix: lan?.devicePrefix,
    isLanHost: lan?.mode === 'host',
    earlier: lan?.mode === 'client' ? (context.earlierSessions?.(competitionId) ?? []) : [],
    onRenamed: (renames, devicePrefix) => context.followRenames?.(competitionId, renames, devicePrefix),
    openStore: storeOpener,
  }).then(
    (session) => {
      if (s.disposed) return;
      s.session = session;
      for (const c of [...s.subscribers]) {
        if (!s.subscribers.has(c)) continue;
        c.onOpen?.(session);
        c.onSync?.(true);
      }
      for (const n of early.splice(0)) merge(n);
    },
    (error: unknown) => {
      for (const c of [...s.subscribers]) c.onError?.(error);
      dispose(s);
    },
  );
  return s;
}

export function subscribe_sync(context: SyncContext, competitionId: string, callbacks: SyncCallbacks): () => void {
  const key = session_key(context, competitionId);
  let s = shared.get(key);
  if (s === undefined || s.disposed) s = create(context, competitionId, key);
  else if (s.disposeTimer !== null) {
    clearTimeout(s.disposeTimer);
    s.disposeTimer = null;
  }
  const own = s;
  own.subscribers.add(callbacks);
  if (own.session !== null) {
    const session = own.session;
    queueMicrotask(() => {
      if (!own.subscribers.has(callbacks) || !live(own)) return;
      callbacks.onOpen?.(session);
      callbacks.onSync?.(true);
    });
  }
  let left = false;
  return () => {
    if (left) return;
    left = true;
    // The subscriber may have moved to a renewed session.
    const current = [...shared.values()].find((x) => x.subscribers.has(callbacks)) ?? own;
    current.subscribers.delete(callbacks);
    if (current.subscribers.size === 0 && !current.disposed) {
      current.disposeTimer = setTimeout(() => {
        if (current.subscribers.size === 0) dispose(current);
      }, DISPOSE_AFTER_MS);
    }
  };
}

on_competition_deleted((competitionId) => {
  for (const s of [...shared.values()]) if (s.competitionId === competitionId) dispose(s);
});

on_store_renamed((competitionId) => {
  for (const s of [...shared.values()]) {
    if (s.competitionId !== competitionId) continue;
    const subscribers = new Set(s.subscribers);
    dispose(s);
    if (subscribers.size > 0) create(s.context, competitionId, s.key, subscribers);
  }
});

/** Disposes every shared session at once (tests, page unload). */
export function dispose_all_sync(): void {
  for (const s of [...shared.values()]) dispose(s);
}
