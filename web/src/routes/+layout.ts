import { setup_language } from '$lib/i18n';
// The flag set ships with every build; images load only when shown.
import '$lib/nations/flags';

// Views need the browser (the desktop host, local storage, the LAN client),
// so nothing is rendered on a server or ahead of time.
export const ssr = false;
export const prerender = false;

// The language is chosen, and its catalogue loaded, before the first view renders.
export async function load(): Promise<Record<string, never>> {
  await setup_language(typeof navigator === 'undefined' ? null : navigator.language);
  return {};
}
