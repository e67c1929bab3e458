// A chosen or dropped entry file, read as bytes and decoded.
import { bytes_to_text } from '../../competition/entries/decode';

/** Larger than any list of fencers. */
export const MAX_IMPORT_BYTES = 10 * 1024 * 1024;

export const IMPORT_ACCEPT = '.csv,.xml,.fff,.txt,text/csv,text/xml,application/xml,text/plain';

/** The file's text; fails with the catalogue key of the message to show. */
export async function read_import_file(file: Blob): Promise<string> {
  if (file.size > MAX_IMPORT_BYTES) throw new Error('import_too_big');
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    throw new Error('import_read_failed');
  }
  return bytes_to_text(bytes);
}
