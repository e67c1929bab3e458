// An entry store in memory: one per simulated device.
import type { Entry } from '../src/lib/log/entry';
import type { EntryStore } from '../src/lib/log/store';

export function memory_store(): EntryStore & { entries: Entry[] } {
  const entries: Entry[] = [];
  return {
    entries,
    async all() {
      return entries.slice();
    },
    async add(list) {
      for (const e of list) if (!entries.some((x) => x.id === e.id)) entries.push(e);
    },
    async rename(from, to) {
      const swap = (id: string) => (id.startsWith(from) ? to + id.slice(from.length) : id);
      entries.splice(0, entries.length, ...entries.map((e) => ({ ...e, id: swap(e.id), replaces: e.replaces.map(swap) })));
    },
  };
}
