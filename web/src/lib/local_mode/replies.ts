// Local mode answers in the service's shapes: JSON bodies, problems and gone.

export function answer(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}
export const problem = (text: string, status = 400, more: Record<string, unknown> = {}) => answer({ ...more, problem: text }, status);
export const GONE = () => answer({ gone: true }, 404);

export function field(form: FormData, name: string): string {
  const v = form.get(name);
  return typeof v === 'string' ? v.trim() : '';
}

export function form_of(init: RequestInit): FormData {
  return typeof FormData !== 'undefined' && init.body instanceof FormData ? init.body : new FormData();
}
