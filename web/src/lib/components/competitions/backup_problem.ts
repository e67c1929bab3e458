// A backup that could not be read or restored, in the user's words. The
// page's checks and the desktop vault's give fixed English texts; the vault
// also passes on its JSON reader's own description, which reads like parser
// output, so that is told apart here.
import type { Translator } from '../../i18n/translator';

const VERSION = 'Unsupported backup version: ';
const READER = 'Backup file is not valid JSON: ';
const FILE_PROBLEMS = ['Could not read backup file: ', 'Could not inspect backup file: '];
// The reader's descriptions of valid JSON that does not fit a backup's shape.
const SHAPE = /^(missing field|invalid type|invalid length|invalid value|unknown field|duplicate field|unknown variant)\b/;
const WHOLE = /expected struct VantoBackupArchive\b/;

/** The text to show for a failed backup read or restore; `label` translates a known English text. */
export function backup_problem(message: string, tr: Translator, label: (text: string) => string): string {
  if (message.startsWith(VERSION)) return tr.t('backup_unsupported_version', { value1: message.slice(VERSION.length) });
  if (message.startsWith(READER)) {
    const description = message.slice(READER.length);
    if (!SHAPE.test(description)) return tr.t('backup_not_json');
    if (WHOLE.test(description)) return tr.t('backup_invalid');
    if (description.startsWith('missing field `format`')) return tr.t('backup_not_vanto');
    return tr.t('backup_missing_fields');
  }
  if (message.startsWith('Could not decompress backup file: ')) return tr.t('backup_not_json');
  const file = FILE_PROBLEMS.find((prefix) => message.startsWith(prefix));
  if (file) return tr.t('backup_could_not_read', { value1: message.slice(file.length) });
  return label(message);
}
