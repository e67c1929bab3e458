// The host laptop's link between its LAN server (the hub) and the maker's
// service: replays queued event changes, pushes the hub's entries up, brings
// the service's new entries down, and keeps its cursor in the vault.
import { vault_dead_letter_meta_op, vault_set_unsynced_count, vault_sync_cursor_get, vault_sync_cursor_set } from '../host/vault_commands';
import type { Entry, Json } from '../log/entry';
import { error_kind, exchange_log, type LogPost } from '../log/exchange';
import { local_server_ack_meta_ops, local_server_status, on_local_server_changed, type PendingMetaOp } from './local_server';
import { meta_op_form, payload_id, problem_of, SKIPPED_PARENT } from './meta_ops';
import { subscribe_lan_stream } from './stream';

export const CYCLE_MS = 5000;

export interface UplinkView {
  status: 'idle' | 'online' | 'offline' | 'auth_expired';
  syncing: boolean;
  pending: number;
  lastSyncedAt: string | null;
}

export interface UplinkParams {
  competitionId: string;
  hubPort: number;
  hubToken: string;
  cloudBase: string;
  cloudToken: string;
  onState(state: UplinkView): void;
  fetcher?: typeof fetch;
  /** REQUEST_TIMEOUT_MS unless given. */
  timeoutMs?: number;
}

function with_auth(init: RequestInit, token: string): RequestInit {
  const headers = new Headers(init.headers);
  headers.set('authorization', `Bearer ${token}`);
  return { ...init, headers };
}

/** How long one request of the uplink may take before the cycle gives it up and goes on later. */
export const REQUEST_TIMEOUT_MS = 60_000;

// A request that never answers must not hold the uplink until a restart.
function with_timeout(fetcher: typeof fetch, ms: number): typeof fetch {
  return (async (url: string, init: RequestInit = {}) => {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(new Error('The request took too long')), ms);
    try {
      return await fetcher(url, { ...init, signal: abort.signal });
    } finally {
      clearTimeout(timer);
    }
  }) as typeof fetch;
}

export class Uplink {
  readonly #p: UplinkParams;
  readonly #hubLog: LogPost;
  readonly #cloudLog: LogPost;
  readonly #cloudPost: (form: FormData) => Promise<Response>;
  #hubRead = 0;
  #hubList: Entry[] = [];
  #hubIds = new Set<string>();
  #cloudRead = 0;
  #uploaded = new Set<string>();
  #cursorLoaded = false;
  #saved = { cloudRead: 0, uploaded: 0 };
  readonly #refusedByCloud = new Set<string>();
  // Entries no server of the two could read; they are counted as waiting, never sent again.
  readonly #setAside = new Set<string>();
  readonly #fromCloud = new Set<string>();
  // Entries from the service the hub has not accepted yet, and the service
  // position they were read up to: that position is saved only once the hub has them all.
  #toHub: Entry[] = [];
  #cloudReadDelivered = 0;
  readonly #cloudGet: () => Promise<Response>;
  #status: UplinkView['status'] = 'idle';
  #lastSyncedAt: string | null = null;
  #stopped = false;
  #running: Promise<void> | null = null;
  #again = false;

  constructor(p: UplinkParams) {
    this.#p = p;
    const fetcher = with_timeout(p.fetcher ?? fetch, p.timeoutMs ?? REQUEST_TIMEOUT_MS);
    const cloud = p.cloudBase.replace(/\/+$/, '');
    this.#hubLog = (request) => fetcher(`http://127.0.0.1:${p.hubPort}/api/competitions/${p.competitionId}/log`, with_auth(request, p.hubToken));
    this.#cloudLog = (request) => fetcher(`${cloud}/api/competitions/${p.competitionId}/log`, with_auth(request, p.cloudToken));
    this.#cloudPost = (form) => fetcher(`${cloud}/api/competitions/${p.competitionId}`, with_auth({ method: 'POST', body: form }, p.cloudToken));
    this.#cloudGet = () => fetcher(`${cloud}/api/competitions/${p.competitionId}`, with_auth({ method: 'GET' }, p.cloudToken));
  }

  /** Runs one cycle, or asks the running one for one more. */
  async cycle(): Promise<void> {
    if (this.#stopped) return;
    if (this.#running !== null) {
      this.#again = true;
      return this.#running;
    }
    this.#running = (async () => {
      try {
        await this.#steps();
      } catch (error) {
        const message = error instanceof Error ? error.message : '';
        this.#status = error_kind(error) === 'auth_expired' || message.startsWith('Auth expired') ? 'auth_expired' : 'offline';
      }
      this.#report(false);
    })();
    try {
      await this.#running;
    } finally {
      this.#running = null;
    }
    if (this.#again && !this.#stopped) {
      this.#again = false;
      await this.cycle();
    }
  }

  /** Forgets the hub position and list (the vault renamed device prefixes) and runs a cycle. */
  async restartHub(): Promise<void> {
    this.#hubRead = 0;
    this.#hubList = [];
    this.#hubIds = new Set();
    await this.cycle();
  }

  stop(): void {
    this.#stopped = true;
  }

  state(): UplinkView {
    return this.#view(this.#running !== null);
  }

  // A refused entry is offered again each cycle and stays counted until the service takes it.
  #waiting(): Entry[] {
    return this.#hubList.filter((e) => !e.id.startsWith('local.') && !this.#uploaded.has(e.id) && !this.#fromCloud.has(e.id) && !this.#setAside.has(e.id));
  }

  #pending(): number {
    let stuck = 0;
    for (const e of this.#hubList) if (this.#setAside.has(e.id)) stuck++;
    return this.#waiting().length + stuck + this.#toHub.length;
  }

  #view(syncing: boolean): UplinkView {
    return { status: this.#status, syncing, pending: this.#pending(), lastSyncedAt: this.#lastSyncedAt };
  }

  #report(syncing: boolean): void {
    const v = this.#view(syncing);
    this.#p.onState(v);
    void vault_set_unsynced_count(this.#p.competitionId, v.pending);
  }

  #addToHub(entries: Entry[]): Entry[] {
    const added: Entry[] = [];
    for (const e of entries) {
      if (this.#hubIds.has(e.id)) continue;
      this.#hubIds.add(e.id);
      this.#hubList.push(e);
      added.push(e);
    }
    return added;
  }

  async #loadCursor(): Promise<void> {
    if (this.#cursorLoaded) return;
    this.#cursorLoaded = true;
    try {
      const cursor = await vault_sync_cursor_get(this.#p.competitionId);
      if (typeof cursor?.cloudRead === 'number' && cursor.cloudRead >= 0) this.#cloudRead = cursor.cloudRead;
      if (Array.isArray(cursor?.uploadedIds)) this.#uploaded = new Set(cursor.uploadedIds.filter((id) => typeof id === 'string'));
    } catch {
      // Starts from the beginning.
    }
    this.#cloudReadDelivered = this.#cloudRead;
    this.#saved = { cloudRead: this.#cloudRead, uploaded: this.#uploaded.size };
  }

  // The service's events, to tell whether an add already reached it (its
  // acknowledgement to the hub may have failed): null when it cannot be asked.
  async #cloudEventIds(): Promise<Set<string> | null> {
    try {
      const response = await this.#cloudGet();
      if (!response.ok) return null;
      const body = (await response.json()) as { events?: unknown };
      if (!Array.isArray(body?.events)) return null;
      return new Set(body.events.map((e) => (e as { id?: unknown })?.id).filter((id): id is string => typeof id === 'string'));
    } catch {
      return null;
    }
  }

  async #replayMeta(): Promise<void> {
    const competitionId = this.#p.competitionId;
    const hosted = await local_server_status();
    if (!hosted?.running || hosted.competitionId !== competitionId) return;
    const done: string[] = [];
    const failedAdds = new Set<string>();
    let known: Set<string> | null | undefined;
    const dead = async (op: PendingMetaOp, reason: string) => {
      await vault_dead_letter_meta_op(competitionId, op as unknown as Json, reason);
      done.push(op.id);
    };
    try {
      for (const op of hosted.pendingMetaOps ?? []) {
        const form = meta_op_form(op);
        if (form === null) {
          done.push(op.id);
          continue;
        }
        const id = payload_id(op);
        if (op.kind === 'rename_event' && id !== null && failedAdds.has(id)) {
          await dead(op, SKIPPED_PARENT);
          continue;
        }
        if (op.kind === 'add_event' && id !== null) {
          known ??= await this.#cloudEventIds();
          if (known?.has(id)) {
            done.push(op.id);
            continue;
          }
        }
        const response = await this.#cloudPost(form);
        if (response.ok) done.push(op.id);
        else if (response.status === 401 || response.status === 403) throw new Error(`Auth expired (${response.status})`);
        else if (response.status === 429 || response.status >= 500) throw new Error(`Metadata replay failed (${response.status})`);
        else {
          // Refused for good (400, or an answer such as 404 that no retry changes):
          // kept as a dead letter, so the log uploads behind it go on.
          if (op.kind === 'add_event' && id !== null) failedAdds.add(id);
          await dead(op, await problem_of(response));
        }
      }
    } finally {
      if (done.length > 0) await local_server_ack_meta_ops(competitionId, done).catch(() => {});
    }
  }

  async #steps(): Promise<void> {
    await this.#loadCursor();
    const pulled = await exchange_log({ after: this.#hubRead, entries: [], post: this.#hubLog });
    this.#addToHub(pulled.entries);
    this.#hubRead = pulled.next;
    this.#report(true);

    await this.#replayMeta();

    await exchange_log({
      after: this.#cloudRead,
      entries: this.#waiting(),
      post: this.#cloudLog,
      onChunkAck: (ack) => {
        const refused = new Set(ack.refused);
        for (const id of ack.refused) this.#refusedByCloud.add(id);
        for (const e of ack.sent) if (!refused.has(e.id)) (this.#uploaded.add(e.id), this.#refusedByCloud.delete(e.id));
        for (const e of ack.received) {
          this.#fromCloud.add(e.id);
          if (!this.#hubIds.has(e.id) && !this.#toHub.some((x) => x.id === e.id)) this.#toHub.push(e);
        }
        this.#cloudRead = ack.next;
      },
      onSetAside: (e) => void this.#setAside.add(e.id),
    });
    // Delivered down to the hub before they count as delivered at all.
    if (this.#toHub.length > 0) {
      const pushed = await exchange_log({
        after: this.#hubRead,
        entries: this.#toHub,
        post: this.#hubLog,
        onChunkAck: (ack) => {
          const sent = new Set(ack.sent.map((e) => e.id));
          this.#toHub = this.#toHub.filter((e) => !sent.has(e.id));
          const added = this.#addToHub(ack.received);
          const pending = new Set(this.#waiting().map((e) => e.id));
          if (added.some((e) => pending.has(e.id))) this.#again = true;
          this.#hubRead = ack.next;
        },
        onSetAside: (e) => {
          this.#toHub = this.#toHub.filter((x) => x.id !== e.id);
          this.#setAside.add(e.id);
        },
      });
      this.#hubRead = pushed.next;
    }
    if (this.#toHub.length === 0) this.#cloudReadDelivered = this.#cloudRead;
    if (this.#cloudReadDelivered !== this.#saved.cloudRead || this.#uploaded.size !== this.#saved.uploaded) {
      this.#saved = { cloudRead: this.#cloudReadDelivered, uploaded: this.#uploaded.size };
      await vault_sync_cursor_set(this.#p.competitionId, this.#cloudReadDelivered, [...this.#uploaded]).catch(() => {});
    }
    this.#lastSyncedAt = new Date().toISOString();
    this.#status = 'online';
  }
}

export function create_uplink(p: UplinkParams): Uplink {
  return new Uplink(p);
}

/** Starts the uplink's cycles (now, every 5 s, on hub events and on "online"); gives the stop function. */
export function start_uplink(p: UplinkParams): () => void {
  const uplink = new Uplink(p);
  const run = () => void uplink.cycle();
  const timer = setInterval(run, CYCLE_MS);
  const closeStream = subscribe_lan_stream(`http://127.0.0.1:${p.hubPort}`, p.competitionId, p.hubToken, { onLog: run, onMeta: run });
  const unlisten = on_local_server_changed((reason) => {
    if (reason === 'renamed') void uplink.restartHub();
  });
  const target = typeof globalThis.addEventListener === 'function' ? globalThis : null;
  target?.addEventListener('online', run);
  run();
  return () => {
    uplink.stop();
    closeStream();
    unlisten();
    target?.removeEventListener('online', run);
    clearInterval(timer);
  };
}
