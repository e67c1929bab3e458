// An entry store in memory: one per simulated device.
import type { Entry, Json } from '../src/lib/log/entry';
import type { EntryStore } from '../src/lib/log/store';

export function memory_store(): EntryStore & { entries: Entry[]; state: Map<string, Json> } {
  const entries: Entry[] = [];
  const state = new Map<string, Json>();
  return {
    entries,
    state,
    async load_state(key) {
      return structuredClone(state.get(key) ?? null);
    },
    async save_state(key, value) {
      state.set(key, structuredClone(value));
    },
    async all() {
      return entries.slice();
    },
    async add(list) {
      for (const e of list) if (!entries.some((x) => x.id === e.id)) entries.push(e);
    },
    async rename(from, to) {
      const swap = (id: string) => (id.startsWith(from) ? to + id.slice(from.length) : id);
      // As the real stores: the first entry with an id wins.
      const seen = new Set<string>();
      const renamed = entries.map((e) => ({ ...e, id: swap(e.id), replaces: e.replaces.map(swap) })).filter((e) => !seen.has(e.id) && seen.add(e.id));
      entries.splice(0, entries.length, ...renamed);
    },
  };
}
