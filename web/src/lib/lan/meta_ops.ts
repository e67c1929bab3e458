// Event changes the hub queued while the service was out of reach: the
// service form that replays each, and the retry of those it refused.
import { bridge } from '../host/bridge';
import { vault_dead_letter_meta_op, vault_retry_dead_letter_meta_ops } from '../host/vault_commands';
import type { Json } from '../log/entry';
import type { PendingMetaOp } from './local_server';

export const SKIPPED_PARENT = 'Skipped because its parent event could not be added';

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

export const payload_id = (op: PendingMetaOp): string | null => (typeof op.payload?.id === 'string' ? op.payload.id : null);

export async function problem_of(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { problem?: unknown };
    if (typeof body?.problem === 'string') return body.problem;
  } catch {
    // Unreadable: the fixed text.
  }
  return `Rejected by server (${response.status})`;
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
    // The vault moves every letter back to the queue of pending changes in one
    // step (a letter added meanwhile included), so a stop at any point loses
    // none; the ones still refused become letters again, each in one step.
    // What went through stays queued until the hub replays it, and the
    // replay skips an add the service already has.
    await vault_retry_dead_letter_meta_ops(competitionId);
    for (const l of remaining) await vault_dead_letter_meta_op(competitionId, l.op as unknown as Json, l.reason);
  }
  return { succeeded, remaining: remaining.length, problem };
}
