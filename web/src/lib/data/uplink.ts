// The host laptop's link between its LAN server (the hub) and the maker's
// service: replays queued event changes, pushes the hub's entries up, brings
// the service's new entries down, and keeps its cursor in the vault.
import { bridge } from './bridge';
import { vault_clear_dead_letter_meta_ops, vault_dead_letter_meta_op, vault_set_unsynced_count, vault_sync_cursor_get, vault_sync_cursor_set } from './commands';
import { subscribe_lan_stream } from './lan';
import { local_server_ack_meta_ops, local_server_status, on_local_server_changed, type PendingMetaOp } from './local_server';
import type { UplinkView } from './organizer';
import type { Entry, Json } from './register';
import { error_kind, exchange_log, type LogPost } from './sync';

export const CYCLE_MS = 5000;
export const SKIPPED_PARENT = 'Skipped because its parent event could not be added';

export interface UplinkParams {
  competitionId: string;
  hubPort: number;
  hubToken: string;
  cloudBase: string;
  cloudToken: string;
  onState(state: UplinkView): void;
  fetcher?: typeof fetch;
}

export interface DeadLetterMetaOp {
  op: PendingMetaOp;
  reason: string;
  failedAt?: string;
}

const ADD_FIELDS = ['id', 'weapon', 'gender', 'category', 'mode', 'format', 'participants'];

/** The service form that replays a queued operation, or null for kinds that have none. */
export function meta_op_form(op: PendingMetaOp): FormData | null {
  const fields = op.kind === 'add_event' ? ADD_FIELDS : op.kind === 'rename_event' ? ['id', 'category'] : null;
  if (fields === null) return null;
  const form = new FormData();
  form.set('action', op.kind === 'add_event' ? 'add' : 'rename');
  for (const name of fields) {
    const v = op.payload?.[name];
    if (typeof v === 'string') form.set(name, v);
  }
  return form;
}

const payload_id = (op: PendingMetaOp): string | null => (typeof op.payload?.id === 'string' ? op.payload.id : null);

async function problem_of(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { problem?: unknown };
    if (typeof body?.problem === 'string') return body.problem;
  } catch {
    // Unreadable: the fixed text.
  }
  return 'Rejected by server (400)';
}

function with_auth(init: RequestInit, token: string): RequestInit {
  const headers = new Headers(init.headers);
  headers.set('authorization', `Bearer ${token}`);
  return { ...init, headers };
}

export interface Uplink {
  cycle(): Promise<void>;
  /** Forgets the hub position and list (the vault renamed device prefixes) and runs a cycle. */
  restartHub(): Promise<void>;
  stop(): void;
  state(): UplinkView;
}

export function create_uplink(p: UplinkParams): Uplink {
  const fetcher = p.fetcher ?? fetch;
  const cloud = p.cloudBase.replace(/\/+$/, '');
  const hubLog: LogPost = (request) => fetcher(`http://127.0.0.1:${p.hubPort}/api/competitions/${p.competitionId}/log`, with_auth(request, p.hubToken));
  const cloudLog: LogPost = (request) => fetcher(`${cloud}/api/competitions/${p.competitionId}/log`, with_auth(request, p.cloudToken));
  const cloudPost = (form: FormData) => fetcher(`${cloud}/api/competitions/${p.competitionId}`, with_auth({ method: 'POST', body: form }, p.cloudToken));

  let hubRead = 0;
  let hubList: Entry[] = [];
  let hubIds = new Set<string>();
  let cloudRead = 0;
  let uploaded = new Set<string>();
  let cursorLoaded = false;
  let saved = { cloudRead: 0, uploaded: 0 };
  const refusedByCloud = new Set<string>();
  const fromCloud = new Set<string>();
  let status: UplinkView['status'] = 'idle';
  let lastSyncedAt: string | null = null;
  let stopped = false;
  let running: Promise<void> | null = null;
  let again = false;

  const waiting = () => hubList.filter((e) => !e.id.startsWith('local.') && !uploaded.has(e.id) && !refusedByCloud.has(e.id) && !fromCloud.has(e.id));
  const view = (syncing: boolean): UplinkView => ({ status, syncing, pending: waiting().length, lastSyncedAt });
  const report = (syncing: boolean) => {
    const v = view(syncing);
    p.onState(v);
    void vault_set_unsynced_count(p.competitionId, v.pending);
  };
  const addToHub = (entries: Entry[]) => {
    const added: Entry[] = [];
    for (const e of entries) {
      if (hubIds.has(e.id)) continue;
      hubIds.add(e.id);
      hubList.push(e);
      added.push(e);
    }
    return added;
  };

  async function replay_meta(): Promise<void> {
    const hosted = await local_server_status();
    if (!hosted?.running || hosted.competitionId !== p.competitionId) return;
    const done: string[] = [];
    const failedAdds = new Set<string>();
    const dead = async (op: PendingMetaOp, reason: string) => {
      await vault_dead_letter_meta_op(p.competitionId, op as unknown as Json, reason);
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
        const response = await cloudPost(form);
        if (response.ok) done.push(op.id);
        else if (response.status === 401 || response.status === 403) throw new Error(`Auth expired (${response.status})`);
        else if (response.status === 400) {
          if (op.kind === 'add_event' && id !== null) failedAdds.add(id);
          await dead(op, await problem_of(response));
        } else throw new Error(`Metadata replay failed (${response.status})`);
      }
    } finally {
      if (done.length > 0) await local_server_ack_meta_ops(p.competitionId, done).catch(() => {});
    }
  }

  async function steps(): Promise<void> {
    if (!cursorLoaded) {
      cursorLoaded = true;
      try {
        const cursor = await vault_sync_cursor_get(p.competitionId);
        if (typeof cursor?.cloudRead === 'number' && cursor.cloudRead >= 0) cloudRead = cursor.cloudRead;
        if (Array.isArray(cursor?.uploadedIds)) uploaded = new Set(cursor.uploadedIds.filter((id) => typeof id === 'string'));
      } catch {
        // Starts from the beginning.
      }
      saved = { cloudRead, uploaded: uploaded.size };
    }
    const pulled = await exchange_log({ after: hubRead, entries: [], post: hubLog });
    addToHub(pulled.entries);
    hubRead = pulled.next;
    report(true);

    await replay_meta();

    const newFromCloud: Entry[] = [];
    await exchange_log({
      after: cloudRead,
      entries: waiting(),
      post: cloudLog,
      onChunkAck(ack) {
        const refused = new Set(ack.refused);
        for (const id of ack.refused) refusedByCloud.add(id);
        for (const e of ack.sent) if (!refused.has(e.id)) uploaded.add(e.id);
        for (const e of ack.received) {
          fromCloud.add(e.id);
          if (!hubIds.has(e.id)) newFromCloud.push(...addToHub([e]));
        }
        cloudRead = ack.next;
      },
    });
    if (newFromCloud.length > 0) {
      const pushed = await exchange_log({ after: hubRead, entries: newFromCloud, post: hubLog });
      const added = addToHub(pushed.entries);
      const pending = new Set(waiting().map((e) => e.id));
      if (added.some((e) => pending.has(e.id))) again = true;
      hubRead = pushed.next;
    }
    if (cloudRead !== saved.cloudRead || uploaded.size !== saved.uploaded) {
      saved = { cloudRead, uploaded: uploaded.size };
      await vault_sync_cursor_set(p.competitionId, cloudRead, [...uploaded]).catch(() => {});
    }
    lastSyncedAt = new Date().toISOString();
    status = 'online';
  }

  async function cycle(): Promise<void> {
    if (stopped) return;
    if (running !== null) {
      again = true;
      return running;
    }
    running = (async () => {
      try {
        await steps();
      } catch (error) {
        const message = error instanceof Error ? error.message : '';
        status = error_kind(error) === 'auth_expired' || message.startsWith('Auth expired') ? 'auth_expired' : 'offline';
      }
      report(false);
    })();
    try {
      await running;
    } finally {
      running = null;
    }
    if (again && !stopped) {
      again = false;
      await cycle();
    }
  }

  return {
    cycle,
    async restartHub() {
      hubRead = 0;
      hubList = [];
      hubIds = new Set();
      await cycle();
    },
    stop() {
      stopped = true;
    },
    state: () => view(running !== null),
  };
}

/** Starts the uplink's cycles (now, every 5 s, on hub events and on "online"); gives the stop function. */
export function start_uplink(p: UplinkParams): () => void {
  const uplink = create_uplink(p);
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

export interface RetryResult {
  succeeded: number;
  remaining: number;
  problem: string | null;
}

export async function retry_dead_letters(
  competitionId: string,
  deadLetters: DeadLetterMetaOp[],
  post: (form: FormData) => Promise<Response>,
): Promise<RetryResult> {
  if (bridge() === null || deadLetters.length === 0) return { succeeded: 0, remaining: deadLetters.length, problem: null };
  let succeeded = 0;
  let problem: string | null = null;
  const remaining: DeadLetterMetaOp[] = [];
  const failedAdds = new Set<string>();
  for (let i = 0; i < deadLetters.length; i++) {
    const letter = deadLetters[i];
    const form = meta_op_form(letter.op);
    if (form === null) {
      succeeded++;
      continue;
    }
    const id = payload_id(letter.op);
    if (letter.op.kind === 'rename_event' && id !== null && failedAdds.has(id)) {
      remaining.push({ ...letter, reason: SKIPPED_PARENT });
      continue;
    }
    let response: Response;
    try {
      response = await post(form);
    } catch (error) {
      problem = error instanceof Error ? error.message : String(error);
      remaining.push(...deadLetters.slice(i));
      break;
    }
    if (response.ok) succeeded++;
    else if (response.status === 400) {
      if (letter.op.kind === 'add_event' && id !== null) failedAdds.add(id);
      remaining.push({ ...letter, reason: await problem_of(response) });
    } else {
      problem = `Server answered ${response.status}`;
      remaining.push(...deadLetters.slice(i));
      break;
    }
  }
  const changed = remaining.length !== deadLetters.length || remaining.some((l, i) => l.reason !== deadLetters[i].reason);
  if (succeeded > 0 || changed) {
    await vault_clear_dead_letter_meta_ops(competitionId);
    for (const l of remaining) await vault_dead_letter_meta_op(competitionId, l.op as unknown as Json, l.reason);
  }
  return { succeeded, remaining: remaining.length, problem };
}

/** The status bar's line for the uplink state. */
export function uplink_text(state: UplinkView, t: (key: string, params?: Record<string, unknown>) => string): string {
  if (state.status === 'auth_expired') return t('uplink_auth_expired');
  if (state.status === 'offline') return state.pending > 0 ? t('uplink_offline_waiting', { value1: state.pending }) : t('uplink_offline_safe');
  return state.syncing ? t('uplink_syncing') : t('uplink_synced');
}
