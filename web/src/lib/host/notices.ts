// In-page notices: parts of one page learn of stored entries, renamed device
// prefixes, deleted competitions and vault configuration changes.
import type { Entry } from '../log/entry';

export interface LocalEntriesNotice {
  id: string;
  from: string;
  entries: Entry[];
}

class Listeners<T> {
  #set = new Set<(payload: T) => void>();
  add(fn: (payload: T) => void): () => void {
    // A wrapper per registration, so the same function added twice is called twice.
    const entry = (payload: T) => fn(payload);
    this.#set.add(entry);
    return () => void this.#set.delete(entry);
  }
  send(payload: T): void {
    // Delivered to the listeners registered now, in registration order.
    for (const fn of [...this.#set]) fn(payload);
  }
}

const localEntries = new Listeners<LocalEntriesNotice>();
const storeRenamed = new Listeners<string>();
const competitionDeleted = new Listeners<string>();
const vaultConfigChanged = new Listeners<void>();

export const on_local_entries = (fn: (n: LocalEntriesNotice) => void) => localEntries.add(fn);
export const on_store_renamed = (fn: (competitionId: string) => void) => storeRenamed.add(fn);
export const on_competition_deleted = (fn: (competitionId: string) => void) => competitionDeleted.add(fn);
export const on_vault_config_changed = (fn: () => void) => vaultConfigChanged.add(fn);

export const send_local_entries = (n: LocalEntriesNotice) => localEntries.send(n);
export const send_store_renamed = (id: string) => storeRenamed.send(id);
export const send_competition_deleted = (id: string) => competitionDeleted.send(id);
export const send_vault_config_changed = () => vaultConfigChanged.send();
