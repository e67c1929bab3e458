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
}

function with_auth(init: RequestInit, token: string): RequestInit {
  const headers = new Headers(init.headers);
  headers.set('authorization', `Bearer ${token}`);
  return { ...init, headers };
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
  readonly #fromCloud = new Set<string>();
  #status: UplinkView['status'] = 'idle';
  #lastSyncedAt: string | null = null;
  #stopped = false;
  #running: Promise<void> | null = null;
  #again = false;

  constructor(p: UplinkParams) {
    this.#p = p;
    const fetcher = p.fetcher ?? fetch;
    const cloud = p.cloudBase.replace(/\/+$/, '');
    this.#hubLog = (request) => fetcher(`http://127.0.0.1:${p.hubPort}/api/competitions/${p.competitionId}/log`, with_auth(request, p.hubToken));
    this.#cloudLog = (request) => fetcher(`${cloud}/api/competitions/${p.competitionId}/log`, with_auth(request, p.cloudToken));
    this.#cloudPost = (form) => fetcher(`${cloud}/api/competitions/${p.competitionId}`, with_auth({ method: 'POST', body: form }, p.cloudToken));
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

  #waiting(): Entry[] {
    return this.#hubList.filter(
      (e) => !e.id.startsWith('local.') && !this.#uploaded.has(e.id) && !this.#refusedByCloud.has(e.id) && !this.#fromCloud.has(e.id),
    );
  }

  #view(syncing: boolean): UplinkView {
    return { status: this.#status, syncing, pending: this.#waiting().length, lastSyncedAt: this.#lastSyncedAt };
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
    this.#saved = { cloudRead: this.#cloudRead, uploaded: this.#uploaded.size };
  }

  async #replayMeta(): Promise<void> {
    const competitionId = this.#p.competitionId;
    const hosted = await local_server_status();
    if (!hosted?.running || hosted.competitionId !== competitionId) return;
    const done: string[] = [];
    const failedAdds = new Set<string>();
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
        const response = await this.#cloudPost(form);
        if (response.ok) done.push(op.id);
        else if (response.status === 401 || response.status === 403) throw new Error(`Auth expired (${response.status})`);
        else if (response.status === 400) {
          if (op.kind === 'add_event' && id !== null) failedAdds.add(id);
          await dead(op, await problem_of(response));
        } else throw new Error(`Metadata replay failed (${response.status})`);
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

    const newFromCloud: Entry[] = [];
    await exchange_log({
      after: this.#cloudRead,
      entries: this.#waiting(),
      post: this.#cloudLog,
      onChunkAck: (ack) => {
        const refused = new Set(ack.refused);
        for (const id of ack.refused) this.#refusedByCloud.add(id);
        for (const e of ack.sent) if (!refused.has(e.id)) this.#uploaded.add(e.id);
        for (const e of ack.received) {
          this.#fromCloud.add(e.id);
          if (!this.#hubIds.has(e.id)) newFromCloud.push(...this.#addToHub([e]));
        }
        this.#cloudRead = ack.next;
      },
    });
    if (newFromCloud.length > 0) {
      const pushed = await exchange_log({ after: this.#hubRead, entries: newFromCloud, post: this.#hubLog });
      const added = this.#addToHub(pushed.entries);
      const pending = new Set(this.#waiting().map((e) => e.id));
      if (added.some((e) => pending.has(e.id))) this.#again = true;
      this.#hubRead = pushed.next;
    }
    if (this.#cloudRead !== this.#saved.cloudRead || this.#uploaded.size !== this.#saved.uploaded) {
      this.#saved = { cloudRead: this.#cloudRead, uploaded: this.#uploaded.size };
      await vault_sync_cursor_set(this.#p.competitionId, this.#cloudRead, [...this.#uploaded]).catch(() => {});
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

/** The status bar's line for the uplink state. */
export function uplink_text(state: UplinkView, t: (key: string, params?: Record<string, unknown>) => string): string {
  if (state.status === 'auth_expired') return t('uplink_auth_expired');
  if (state.status === 'offline') return state.pending > 0 ? t('uplink_offline_waiting', { value1: state.pending }) : t('uplink_offline_safe');
  return state.syncing ? t('uplink_syncing') : t('uplink_synced');
}
