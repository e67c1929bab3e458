// The stages of a competition's events, derived again only for the events
// whose keys changed since the last read: a page that shows every event
// (the timetable, referee usage) re-derives one event after one score, not all.
import type { Entry, LogState } from '../../log/entry';
import { derive_stages, type Stage } from './stages';

const PREFIX = 'event/';

/** Every event's heads in the log's key order; entries never change once written, so equal lists mean equal keys. */
function heads_by_event(log: LogState, wanted: ReadonlySet<string>): Map<string, Entry[]> {
  const out = new Map<string, Entry[]>();
  for (const [key, heads] of log) {
    if (!key.startsWith(PREFIX)) continue;
    const end = key.indexOf('/', PREFIX.length);
    const id = end < 0 ? key.slice(PREFIX.length) : key.slice(PREFIX.length, end);
    if (!wanted.has(id)) continue;
    let list = out.get(id);
    if (list === undefined) out.set(id, (list = []));
    for (const h of heads) list.push(h);
  }
  return out;
}

const same = (a: readonly Entry[] | undefined, b: readonly Entry[] | undefined): boolean => {
  if (a === undefined || b === undefined) return a === b;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

export class StageCache {
  #heads = new Map<string, Entry[] | undefined>();
  #stages = new Map<string, Stage[]>();

  /** The stages of each event, as derive_stages gives them; an event whose heads are the same as last time keeps its stages. */
  stages(log: LogState, eventIds: readonly string[]): Map<string, Stage[]> {
    const heads = heads_by_event(log, new Set(eventIds));
    const out = new Map<string, Stage[]>();
    for (const id of eventIds) {
      const now = heads.get(id);
      const kept = this.#stages.get(id);
      if (kept !== undefined && this.#heads.has(id) && same(this.#heads.get(id), now)) {
        out.set(id, kept);
        continue;
      }
      const derived = derive_stages(log, id);
      this.#heads.set(id, now);
      this.#stages.set(id, derived);
      out.set(id, derived);
    }
    return out;
  }
}
