// Keys that two devices wrote without seeing each other, and where each
// conflicting head came from.
import type { Translator } from '../i18n/translator';
import { device_of, type Entry, type LogState } from './entry';
import { event_prefix } from './keys';

/** The [key, heads] pairs of an event's keys that have more than one head, in the map's order. */
export function conflicting_keys(log: LogState, eventId: string): [string, Entry[]][] {
  const prefix = event_prefix(eventId);
  const out: [string, Entry[]][] = [];
  for (const [key, heads] of log) {
    if (heads.length > 1 && key.startsWith(prefix)) out.push([key, heads]);
  }
  return out;
}

export type HeadOrigin = { kind: 'this-laptop' } | { kind: 'same-account' } | { kind: 'other-device'; tag: string };

/** Where a conflicting head came from, seen from the register's device. */
export function head_origin(head: Entry, device: string): HeadOrigin {
  const headDevice = device_of(head.id);
  if (headDevice === device) return { kind: 'this-laptop' };
  const account = (d: string) => (d.includes('.') ? d.slice(0, d.indexOf('.')) : d);
  if (account(headDevice) === account(device)) return { kind: 'same-account' };
  const segments = headDevice.split('.');
  return { kind: 'other-device', tag: segments[segments.length - 1].slice(0, 4) };
}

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
