// The origin line of a conflicting head in the conflict prompt.
import type { Translator } from '../i18n/translator';
import { head_origin, type Entry } from './register';

/** "09:41, typed on this laptop" and the like, in the page's language. */
export function conflict_origin_text(tr: Translator, head: Entry, device: string): string {
  const parts: string[] = [];
  const at = new Date(head.at);
  if (!Number.isNaN(at.getTime())) {
    parts.push(new Intl.DateTimeFormat(tr.locale, { hour: '2-digit', minute: '2-digit' }).format(at));
  }
  const origin = head_origin(head, device);
  if (origin.kind === 'this-laptop') parts.push(tr.t('conflict_origin_this_laptop'));
  else if (origin.kind === 'same-account') parts.push(tr.t('conflict_origin_same_account'));
  else parts.push(tr.t('conflict_origin_other_device', { value1: origin.tag }));
  return parts.join(', ');
}
