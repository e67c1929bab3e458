// The desktop shell's commands as the page calls them: updates, the strip
// window, the window title, the Cyrano socket and opening addresses.
import type { Json } from '../log/entry';
import { call, quiet } from './command_call';

export const desktop_check_for_update = () => call<Json>('desktop_check_for_update', undefined, null);
export const desktop_install_update = () => call<void>('desktop_install_update', undefined, undefined);
export const desktop_pending_update = () => quiet<Json>('desktop_pending_update', undefined, null);
export const desktop_open_strip_window = (url: string, title: string) => call<void>('desktop_open_strip_window', { url, title }, undefined);
export const desktop_push_strip_pistes = (competitionId: string, title: string, pistes: Json) =>
  quiet<void>('desktop_push_strip_pistes', { competitionId, title, pistes }, undefined);
export function stripview_get_pistes(competitionId: string): Promise<Json> {
  if (competitionId === '') return Promise.resolve(null);
  return quiet<Json>('stripview_get_pistes', { competitionId }, null);
}
export const desktop_set_window_title = (title: string) => quiet<void>('desktop_set_window_title', { title }, undefined);
export const cyrano_retry_bind = () => call<void>('cyrano_retry_bind', undefined, undefined);
export const open_url = (url: string) => call<void>('plugin:opener|open_url', { url }, undefined);
