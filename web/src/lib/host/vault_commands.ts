// A thin wrapper for every vault command. Each calls the host only on the
// desktop; without a host it gives a fixed neutral value.
import type { Entry, Json } from '../log/entry';
import { bridge } from './bridge';
import { call, quiet } from './command_call';
import { send_competition_deleted, send_vault_config_changed } from './notices';

export const NO_VAULT = 'Desktop vault is not available';

export interface SaveResult {
  saved: boolean;
  path: string | null;
}
const NOT_SAVED: SaveResult = { saved: false, path: null };

export const vault_log_all = (competitionId: string) => call<Entry[]>('vault_log_all', { competitionId }, []);

export function vault_log_append(competitionId: string, entries: Entry[]): Promise<number> {
  if (entries.length === 0) return Promise.resolve(0);
  return call<number>('vault_log_append', { competitionId, entries }, 0);
}

export const vault_log_rename = (competitionId: string, fromPrefix: string, toPrefix: string) =>
  call<number>('vault_log_rename', { competitionId, fromPrefix, toPrefix }, 0);

export const vault_delete_competition_command = (competitionId: string) => call<void>('vault_delete_competition', { competitionId }, undefined);

export interface SyncCursorState {
  cloudRead: number;
  uploadedIds: string[];
  deadLetterMetaOps?: Json[];
}
export const vault_sync_cursor_get = (competitionId: string) => call<SyncCursorState | null>('vault_sync_cursor_get', { competitionId }, null);
export const vault_sync_cursor_set = (competitionId: string, cloudRead: number, uploadedIds: string[]) =>
  call<void>('vault_sync_cursor_set', { competitionId, cloudRead, uploadedIds }, undefined);
export async function vault_dead_letter_meta_op(competitionId: string, op: Json, reason: string): Promise<void> {
  const b = bridge();
  if (b === null) throw new Error('Desktop vault unavailable for dead-letter persistence');
  await b.invoke<void>('vault_dead_letter_meta_op', { competitionId, op, reason });
}
export const vault_list_dead_letter_meta_ops = (competitionId: string) => quiet<Json[]>('vault_list_dead_letter_meta_ops', { competitionId }, []);
export const vault_retry_dead_letter_meta_ops = (competitionId: string) => call<number>('vault_retry_dead_letter_meta_ops', { competitionId }, 0);
export const vault_clear_dead_letter_meta_ops = (competitionId: string) => call<number>('vault_clear_dead_letter_meta_ops', { competitionId }, 0);

export const vault_cache_read = (key: string) => quiet<string | null>('vault_cache_read', { key }, null);
export const vault_cache_write = (key: string, value: string) => quiet<void>('vault_cache_write', { key, value }, undefined);
export function vault_cache_clear_prefix(prefix: string): Promise<number> {
  if (prefix === '') return Promise.resolve(0);
  return quiet<number>('vault_cache_clear_prefix', { prefix }, 0);
}

export const vault_sync_meta = (competitionId: string, meta: Json) => quiet<void>('vault_sync_meta', { competitionId, meta }, undefined);
export const vault_status = (competitionId: string) => quiet<Json>('vault_status', { competitionId }, null);
export const vault_snapshot_now = (competitionId: string, reason: string) => quiet<Json>('vault_snapshot_now', { competitionId, reason }, null);
export const vault_list_snapshots = (competitionId: string) => quiet<Json[]>('vault_list_snapshots', { competitionId }, []);
export const vault_read_snapshot = (competitionId: string, filename: string) => call<Json>('vault_read_snapshot', { competitionId, filename }, null);
export const vault_export_backup_file = (competitionId: string, suggestedName: string) =>
  call<SaveResult>('vault_export_backup_file', { competitionId, suggestedName }, NOT_SAVED);
export const vault_pick_import_file = () => call<Json>('vault_pick_import_file', undefined, null);

export async function vault_import_archive(archive: Json): Promise<Json> {
  const b = bridge();
  if (b === null) throw new Error(NO_VAULT);
  return b.invoke<Json>('vault_import_archive', { archive });
}

export const vault_config_get = () => quiet<Json>('vault_config_get', undefined, null);

export async function vault_set_tournament_lock(locked: boolean): Promise<Json> {
  const b = bridge();
  if (b === null) return null;
  const result = await b.invoke<Json>('vault_set_tournament_lock', { locked });
  send_vault_config_changed();
  return result;
}

export async function vault_pick_mirror_dir(): Promise<Json> {
  const b = bridge();
  if (b === null) return null;
  const result = await b.invoke<Json>('vault_pick_mirror_dir');
  if (result !== null && result !== undefined) send_vault_config_changed();
  return result;
}

export async function vault_clear_mirror_dir(): Promise<Json> {
  const b = bridge();
  if (b === null) return null;
  const result = await b.invoke<Json>('vault_clear_mirror_dir');
  send_vault_config_changed();
  return result;
}

export const vault_export_diagnostics = () => call<SaveResult>('vault_export_diagnostics', undefined, NOT_SAVED);
export const vault_set_unsynced_count = (competitionId: string, count: number) => quiet<void>('vault_set_unsynced_count', { competitionId, count }, undefined);

/** Deletes a competition in the vault (desktop), then tells the page (also without a host). */
export async function delete_competition(competitionId: string): Promise<void> {
  await vault_delete_competition_command(competitionId);
  send_competition_deleted(competitionId);
}
