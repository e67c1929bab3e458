// Bringing a competition back from a backup file: the desktop asks the vault,
// a browser reads the file itself and keeps the entries in its own store.
import { BACKUP_ERRORS, is_uuid, read_backup_file, type VantoBackupArchive } from '../log/backup';
import { is_desktop } from '../host/bridge';
import { vault_import_archive, vault_pick_import_file } from '../host/vault_commands';
import { send_changed } from '../host/window_events';
import { restore_local_competition } from './restore';
import { open_entry_store } from '../log/store';

/** The desktop's file choice: the validated archive, or null when none was chosen. */
export async function pick_backup(): Promise<VantoBackupArchive | null> {
  const picked: unknown = await vault_pick_import_file();
  if (picked === null || picked === undefined) return null;
  // The vault checked the file; what the page goes on to use must still be there.
  const a = picked as Partial<Record<keyof VantoBackupArchive, unknown>>;
  if (typeof picked !== 'object' || !is_uuid(a.competitionId) || !Array.isArray(a.entries) || typeof a.meta !== 'object' || a.meta === null) {
    throw new Error(BACKUP_ERRORS.missing);
  }
  return picked as VantoBackupArchive;
}

export async function read_backup(file: Blob): Promise<VantoBackupArchive> {
  return read_backup_file(new Uint8Array(await file.arrayBuffer()));
}

/** Writes the archive, records it among the local competitions and gives the page to open. */
export async function restore_backup(archive: VantoBackupArchive): Promise<string> {
  if (is_desktop()) await vault_import_archive(archive as never);
  else {
    const store = await open_entry_store(`competition-${archive.competitionId}`);
    await store.add(archive.entries, 'restore');
  }
  const competition = { ...((archive.meta?.competition as Record<string, unknown> | null) ?? {}), id: archive.competitionId };
  restore_local_competition(competition, Array.isArray(archive.meta?.events) ? archive.meta.events : []);
  send_changed();
  return `/competitions/${archive.competitionId}`;
}
