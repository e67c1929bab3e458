// Forms sent to the service (or whoever answers its paths) as multipart posts.
import { send_changed } from '../host/window_events';
import type { OrganizerContext } from './context';
import { api_request } from './routing';

/**
 * Sends form fields as a multipart POST; `extra` replaces fields of the same
 * name. Fails with the text to show when nothing answered or the answer is
 * not the service's JSON object.
 */
export async function post_form(
  ctx: OrganizerContext,
  path: string,
  form: FormData,
  extra: Record<string, string> = {},
): Promise<{ ok: boolean; answer: Record<string, unknown> }> {
  for (const [name, value] of Object.entries(extra)) form.set(name, value);
  let response: Response;
  try {
    response = await api_request(ctx, path, { method: 'POST', body: form });
  } catch {
    throw new Error(ctx.translator().t('request_unreachable'));
  }
  let answer: unknown;
  try {
    answer = await response.json();
  } catch {
    answer = null;
  }
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) throw new Error(ctx.translator().t('service_bad_answer'));
  if (response.ok) send_changed();
  return { ok: response.ok, answer: answer as Record<string, unknown> };
}

export async function submit_form(
  ctx: OrganizerContext,
  path: string,
  event: { preventDefault(): void; target: unknown; submitter?: unknown },
  extra: Record<string, string> = {},
): Promise<{ ok: boolean; answer: Record<string, unknown> }> {
  event.preventDefault();
  const Form = (globalThis as { HTMLFormElement?: typeof HTMLFormElement }).HTMLFormElement;
  if (Form === undefined || !(event.target instanceof Form)) throw new Error('Not a form');
  const form = new FormData(event.target);
  // The button that submitted the form counts as a field (older engines lack FormData's submitter argument).
  const submitter = event.submitter as { name?: unknown; value?: unknown } | null | undefined;
  if (submitter && typeof submitter.name === 'string' && submitter.name !== '') form.append(submitter.name, String(submitter.value ?? ''));
  return post_form(ctx, path, form, extra);
}
