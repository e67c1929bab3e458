// Rolling a competition back to a snapshot the vault took (desktop), without
// deleting anything: new entries put the old values back.
import { restore_entries } from './backup';
import { vault_read_snapshot, vault_snapshot_now } from './commands';
import { open_entry_store } from './store';
import type { Entry } from './register';

export const SNAPSHOT_UNREADABLE = 'Snapshot could not be read';
export const SNAPSHOT_NOT_SAVED = 'Could not save snapshot';

/** The user's back-up-now: waited for; no result is a failure. */
export async function save_snapshot(competitionId: string, reason = 'manual'): Promise<unknown> {
  const row = await vault_snapshot_now(competitionId, reason);
  if (row === null || row === undefined) throw new Error(SNAPSHOT_NOT_SAVED);
  return row;
}

/**
 * Restores the competition to a snapshot, with safety snapshots before and
 * after; gives the entries written and the snapshot's time. Entries already
 * added when a later step fails stay (another restore undoes them).
 */
export async function restore_from_snapshot(
  competitionId: string,
  filename: string,
  device: string,
): Promise<{ written: Entry[]; createdAt: string }> {
  const snapshot = (await vault_read_snapshot(competitionId, filename)) as { entries?: Entry[]; createdAt?: string } | null;
  if (snapshot === null || !Array.isArray(snapshot.entries)) throw new Error(SNAPSHOT_UNREADABLE);
  await vault_snapshot_now(competitionId, 'pre-restore');
  const store = await open_entry_store(`competition-${competitionId}`);
  const written = restore_entries(await store.all(), snapshot.entries, device);
  if (written.length > 0) await store.add(written, device);
  await vault_snapshot_now(competitionId, 'post-restore');
  return { written, createdAt: typeof snapshot.createdAt === 'string' ? snapshot.createdAt : '' };
}
