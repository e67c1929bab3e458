import { describe, expect, it } from 'vitest';

import de from '../../i18n/catalogues/de.json';
import english from '../../i18n/catalogues/en.json';
import { label } from '../../i18n/label';
import { make_translator, type Catalogue } from '../../i18n/translator';
import { backup_problem } from './backup_problem';

const tr = make_translator('de', 'de-DE', de as Catalogue, english as Catalogue);
const shown = (message: string) => backup_problem(message, tr, (text) => label(tr, english as Catalogue, text));

describe('a backup that could not be read', () => {
  it.each([
    // The page's own checks.
    ['Unsupported backup version: 2', 'Nicht unterstützte Version der Sicherung: 2'],
    ['Backup checksum mismatch (file may be corrupted or modified)', (de as Catalogue).backup_checksum_mismatch],
    // The desktop vault's: valid JSON that is not a backup is not "not valid JSON".
    ['Backup file is not valid JSON: missing field `format` at line 1 column 2', (de as Catalogue).backup_not_vanto],
    [
      'Backup file is not valid JSON: invalid length 2, expected struct VantoBackupArchive with 10 elements at line 1 column 19',
      (de as Catalogue).backup_invalid,
    ],
    ['Backup file is not valid JSON: missing field `sha256` at line 1 column 412', (de as Catalogue).backup_missing_fields],
    ['Backup file is not valid JSON: invalid type: null, expected a string at line 1 column 40', (de as Catalogue).backup_missing_fields],
    ['Backup file is not valid JSON: expected value at line 1 column 1', (de as Catalogue).backup_not_json],
    ['Backup file is not valid JSON: trailing characters at line 1 column 9', (de as Catalogue).backup_not_json],
    ['Could not decompress backup file: invalid stored block lengths', (de as Catalogue).backup_not_json],
    ['Backup is missing competition ID', (de as Catalogue).backup_missing_competition],
    ['Could not read backup file: Is a directory', 'Die Sicherungsdatei konnte nicht gelesen werden: Is a directory'],
    ['Something else entirely', 'Something else entirely'],
  ])('%s', (message, text) => {
    expect(shown(message)).toBe(text);
  });
});
