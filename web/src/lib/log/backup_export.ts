// Exporting a backup file: on the desktop the vault writes it; in a browser
// the page builds the same archive itself and offers it as a download.
import { is_desktop } from '../host/bridge';
import { offer_download } from '../host/download';
import { vault_export_backup_file } from '../host/vault_commands';
import { backup_file_name, build_archive, type ArchiveMeta } from './backup';
import { open_entry_store, type EntryStore } from './store';

export interface BackupSource {
  competitionId: string;
  /** The competition's name, for the file's name. */
  name: string;
  /** The metadata copy the archive carries: competition, events, organisers, referees, screens. */
  meta: Partial<Record<keyof ArchiveMeta, unknown>>;
}

export interface ExportMeans {
  store?: EntryStore;
  download?: (name: string, type: string, text: string) => void;
}

/** Saves a backup of the competition; false when the user cancelled the desktop's save dialog. */
export async function export_backup(source: BackupSource, means: ExportMeans = {}): Promise<boolean> {
  const file = backup_file_name(source.name, source.competitionId);
  if (is_desktop()) return (await vault_export_backup_file(source.competitionId, file))?.saved === true;
  const store = means.store ?? (await open_entry_store(`competition-${source.competitionId}`));
  const archive = build_archive({ competitionId: source.competitionId, meta: source.meta, entries: await store.all(), reason: 'manual-export' });
  (means.download ?? offer_download)(file, 'application/json', JSON.stringify(archive));
  return true;
}
