// Putting earlier values back without deleting anything: new entries write
// a snapshot's values over the current log, settling conflicts on the way.
// The vault's snapshots (desktop) are rolled back here too.
import { vault_read_snapshot, vault_snapshot_now } from '../host/vault_commands';
import { canonical_json } from './backup';
import { compare_ids, is_entry, type Entry } from './entry';
import { LogRegister } from './register';
import { open_entry_store } from './store';

/**
 * The entries that put the snapshot's values back over the current log
 * without deleting anything; conflicts are settled on the way.
 */
export function restore_entries(current: readonly Entry[], snapshot: readonly Entry[], device: string, at: string = new Date().toISOString()): Entry[] {
  const now = new LogRegister(device, current);
  const nowHeads = now.read();
  const thenHeads = new LogRegister('snapshot', snapshot).read();
  const keys = [...new Set([...nowHeads.keys(), ...thenHeads.keys()])].sort(compare_ids);
  const written: Entry[] = [];
  for (const key of keys) {
    const target = thenHeads.get(key)?.[0]?.value ?? null;
    const heads = nowHeads.get(key);
    if (!heads) {
      if (target === null) continue;
    } else if (heads.length === 1 && canonical_json(heads[0].value ?? null) === canonical_json(target)) {
      continue;
    }
    written.push(now.write(key, target, at));
  }
  return written;
}

/** Device id of a restore: the LAN prefix, the account, else local; six hex digits of a fresh UUID. */
export function restore_device(hex6: string, options: { devicePrefix?: string | null; accountId?: string | null }): string {
  if (options.devicePrefix) return `${options.devicePrefix}-restore-${hex6}`;
  if (options.accountId) return `${options.accountId}.restore-${hex6}`;
  return `local.restore-${hex6}`;
}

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
export async function restore_from_snapshot(competitionId: string, filename: string, device: string): Promise<{ written: Entry[]; createdAt: string }> {
  const snapshot = (await vault_read_snapshot(competitionId, filename)) as { entries?: unknown; createdAt?: unknown } | null;
  if (typeof snapshot !== 'object' || snapshot === null || !Array.isArray(snapshot.entries) || !snapshot.entries.every(is_entry)) {
    throw new Error(SNAPSHOT_UNREADABLE);
  }
  await vault_snapshot_now(competitionId, 'pre-restore');
  const store = await open_entry_store(`competition-${competitionId}`);
  const written = restore_entries(await store.all(), snapshot.entries, device);
  if (written.length > 0) await store.add(written, device);
  await vault_snapshot_now(competitionId, 'post-restore');
  return { written, createdAt: typeof snapshot.createdAt === 'string' ? snapshot.createdAt : '' };
}
