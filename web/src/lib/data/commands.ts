// A thin wrapper for every vault, desktop and update command. Each calls the
// host only on the desktop; without a host it gives a fixed neutral value, so
// every page also runs in a plain browser.
import { bridge } from './bridge';
import { send_competition_deleted, send_vault_config_changed } from './notices';
import type { Entry, Json } from './register';

export const NO_VAULT = 'Desktop vault is not available';

export interface SaveResult {
  saved: boolean;
  path: string | null;
}
const NOT_SAVED: SaveResult = { saved: false, path: null };

// Calls the command, or gives `none` without a host; a failure is passed on.
async function call<T>(command: string, args: Record<string, unknown> | undefined, none: T): Promise<T> {
  const b = bridge();
  if (b === null) return none;
  return b.invoke<T>(command, args);
}

// As `call`, but a failure gives `fallback` (these never fail).
async function quiet<T>(command: string, args: Record<string, unknown> | undefined, none: T, fallback = none): Promise<T> {
  try {
    return await call(command, args, none);
  } catch {
    return fallback;
  }
}

export const vault_log_all = (competitionId: string) => call<Entry[]>('vault_log_all', { competitionId }, []);

export function vault_log_append(competitionId: string, entries: Entry[]): Promise<number> {
  if (entries.length === 0) return Promise.resolve(0);
  return call<number>('vault_log_append', { competitionId, entries }, 0);
}

export const vault_log_rename = (competitionId: string, fromPrefix: string, toPrefix: string) =>
  call<number>('vault_log_rename', { competitionId, fromPrefix, toPrefix }, 0);

export const vault_delete_competition_command = (competitionId: string) =>
  call<void>('vault_delete_competition', { competitionId }, undefined);

export interface SyncCursorState {
  cloudRead: number;
  uploadedIds: string[];
  deadLetterMetaOps?: Json[];
}
export const vault_sync_cursor_get = (competitionId: string) =>
  call<SyncCursorState | null>('vault_sync_cursor_get', { competitionId }, null);
export const vault_sync_cursor_set = (competitionId: string, cloudRead: number, uploadedIds: string[]) =>
  call<void>('vault_sync_cursor_set', { competitionId, cloudRead, uploadedIds }, undefined);
export async function vault_dead_letter_meta_op(competitionId: string, op: Json, reason: string): Promise<void> {
  const b = bridge();
  if (b === null) throw new Error('Desktop vault unavailable for dead-letter persistence');
  await b.invoke<void>('vault_dead_letter_meta_op', { competitionId, op, reason });
}
export const vault_list_dead_letter_meta_ops = (competitionId: string) =>
  quiet<Json[]>('vault_list_dead_letter_meta_ops', { competitionId }, []);
export const vault_retry_dead_letter_meta_ops = (competitionId: string) =>
  call<number>('vault_retry_dead_letter_meta_ops', { competitionId }, 0);
export const vault_clear_dead_letter_meta_ops = (competitionId: string) =>
  call<number>('vault_clear_dead_letter_meta_ops', { competitionId }, 0);

export const vault_cache_read = (key: string) => quiet<string | null>('vault_cache_read', { key }, null);
export const vault_cache_write = (key: string, value: string) =>
  quiet<void>('vault_cache_write', { key, value }, undefined);
export function vault_cache_clear_prefix(prefix: string): Promise<number> {
  if (prefix === '') return Promise.resolve(0);
  return quiet<number>('vault_cache_clear_prefix', { prefix }, 0);
}

export const vault_sync_meta = (competitionId: string, meta: Json) =>
  quiet<void>('vault_sync_meta', { competitionId, meta }, undefined);
export const vault_status = (competitionId: string) => quiet<Json>('vault_status', { competitionId }, null);
export const vault_snapshot_now = (competitionId: string, reason: string) =>
  quiet<Json>('vault_snapshot_now', { competitionId, reason }, null);
export const vault_list_snapshots = (competitionId: string) =>
  quiet<Json[]>('vault_list_snapshots', { competitionId }, []);
export const vault_read_snapshot = (competitionId: string, filename: string) =>
  call<Json>('vault_read_snapshot', { competitionId, filename }, null);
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
export const vault_set_unsynced_count = (competitionId: string, count: number) =>
  quiet<void>('vault_set_unsynced_count', { competitionId, count }, undefined);

export const desktop_check_for_update = () => call<Json>('desktop_check_for_update', undefined, null);
export const desktop_install_update = () => call<void>('desktop_install_update', undefined, undefined);
export const desktop_pending_update = () => quiet<Json>('desktop_pending_update', undefined, null);
export const desktop_open_strip_window = (url: string, title: string) =>
  call<void>('desktop_open_strip_window', { url, title }, undefined);
export const desktop_push_strip_pistes = (competitionId: string, title: string, pistes: Json) =>
  quiet<void>('desktop_push_strip_pistes', { competitionId, title, pistes }, undefined);
export function stripview_get_pistes(competitionId: string): Promise<Json> {
  if (competitionId === '') return Promise.resolve(null);
  return quiet<Json>('stripview_get_pistes', { competitionId }, null);
}
export const desktop_set_window_title = (title: string) =>
  quiet<void>('desktop_set_window_title', { title }, undefined);
export const cyrano_retry_bind = () => call<void>('cyrano_retry_bind', undefined, undefined);
export const open_url = (url: string) => call<void>('plugin:opener|open_url', { url }, undefined);

/** Deletes a competition in the vault (desktop), then tells the page (also without a host). */
export async function delete_competition(competitionId: string): Promise<void> {
  await vault_delete_competition_command(competitionId);
  send_competition_deleted(competitionId);
}

// ---- events ----

const noop = () => {};

function on(event: string, handler: (payload: unknown) => void): () => void {
  const b = bridge();
  return b === null ? noop : b.listen(event, handler);
}

export const on_update_available = (fn: (version: string | null) => void) =>
  on('desktop-update-available', (p) => fn(typeof p === 'string' && p !== '' ? p : null));
export const on_menu_action = (fn: (action: string) => void) =>
  on('desktop-menu-action', (p) => {
    if (typeof p === 'string') fn(p);
  });
export const on_network_changed = (fn: () => void) => on('network-changed', () => fn());
export const on_stripview_pistes = (fn: (payload: unknown) => void) =>
  on('stripview-pistes', (p) => {
    if (p !== null && p !== undefined && p !== '' && !(Array.isArray(p) && p.length === 0)) fn(p);
  });
export const on_stripview_navigate = (fn: (path: string) => void) =>
  on('stripview-navigate', (p) => {
    if (typeof p === 'string') fn(p);
  });
