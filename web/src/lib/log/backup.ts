// Backup archives on the page: the same record, canonical text and checksum
// as the vault's, so files move between a laptop and a browser both ways.
import { sha256 } from '@noble/hashes/sha2';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils';

import { compare_ids, is_entry, type Entry, type Json } from './entry';
import { sanitize_entry } from './sanitize';

export const BACKUP_FORMAT = 'vanto-backup';
export const BACKUP_VERSION = 1;
// The largest JSON text a backup file may hold, as the vault's importer.
export const MAX_BACKUP_TEXT_BYTES = 134_217_728;

export interface ArchiveMeta {
  competition: Json;
  events: Json[];
  organisers: Json[];
  referees: Json[];
  screens: Json[];
}

export interface VantoBackupArchive {
  format: string;
  version: number;
  createdAt: string;
  reason: string;
  appVersion: string;
  competitionId: string;
  entryCount: number;
  meta: ArchiveMeta;
  entries: Entry[];
  sha256: string;
}

export const BACKUP_ERRORS = {
  notJson: 'Backup file is not valid JSON',
  invalid: 'Backup file is invalid',
  notVanto: 'Not a vanto backup file',
  version: 'Unsupported backup version: ',
  missing: 'Backup file is missing required fields',
  count: 'Backup entry count does not match contents',
  malformed: 'Backup contains malformed log entries',
  checksum: 'Backup checksum mismatch (file may be corrupted or modified)',
  tooLarge: 'Backup file exceeds maximum supported size',
} as const;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
export const is_uuid = (text: unknown): text is string => typeof text === 'string' && UUID.test(text);

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// ---- canonical JSON and SHA-256 ----

/** Compact JSON with object fields sorted by UTF-16 code units and absent fields left out. */
export function canonical_json(value: unknown): string {
  if (Array.isArray(value)) {
    return '[' + value.map((v) => (v === undefined ? 'null' : canonical_json(v))).join(',') + ']';
  }
  if (isObject(value)) {
    const names = Object.keys(value)
      .filter((k) => value[k] !== undefined)
      .sort(compare_ids);
    return '{' + names.map((k) => JSON.stringify(k) + ':' + canonical_json(value[k])).join(',') + '}';
  }
  // Numbers in their shortest round-trip form; strings with the standard
  // escapes (lone surrogates as \u escapes).
  const text = JSON.stringify(value);
  return text === undefined ? 'null' : text;
}

/** SHA-256 of the UTF-8 bytes, lowercase hex. Pure code: pages served over plain HTTP have no crypto.subtle. */
export function sha256_hex(text: string): string {
  return bytesToHex(sha256(utf8ToBytes(text)));
}

// ---- building ----

function plain(v: unknown): Json {
  return isObject(v) ? ({ ...v } as Json) : ((v ?? null) as Json);
}

/** The metadata copy an archive carries (and the vault keeps). */
export function archive_meta(meta: Partial<Record<keyof ArchiveMeta, unknown>> | null | undefined): ArchiveMeta {
  const list = (v: unknown) => (Array.isArray(v) ? v.map(plain) : []);
  return {
    competition: plain(meta?.competition),
    events: list(meta?.events),
    organisers: list(meta?.organisers),
    referees: list(meta?.referees),
    screens: list(meta?.screens),
  };
}

function seal(body: Omit<VantoBackupArchive, 'sha256'>): VantoBackupArchive {
  return { ...body, sha256: sha256_hex(canonical_json(body)) };
}

export function build_archive(input: {
  competitionId: string;
  meta?: Partial<Record<keyof ArchiveMeta, unknown>> | null;
  entries: readonly Entry[];
  reason?: string;
  createdAt?: string;
  appVersion?: string;
}): VantoBackupArchive {
  const entries = input.entries.map(sanitize_entry);
  return seal({
    format: BACKUP_FORMAT,
    version: BACKUP_VERSION,
    createdAt: input.createdAt ?? new Date().toISOString(),
    reason: input.reason ?? 'manual',
    appVersion: input.appVersion ?? 'web',
    competitionId: input.competitionId,
    entryCount: entries.length,
    meta: archive_meta(input.meta),
    entries,
  });
}

// ---- checking ----

/** A backup file's JSON text to a checked archive; fails with the first failing check's message. */
export function parse_archive(text: string): VantoBackupArchive {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error(BACKUP_ERRORS.notJson);
  }
  if (!isObject(data)) throw new Error(BACKUP_ERRORS.invalid);
  if (data.format !== BACKUP_FORMAT) throw new Error(BACKUP_ERRORS.notVanto);
  if (data.version !== BACKUP_VERSION) throw new Error(BACKUP_ERRORS.version + String(data.version));
  const { createdAt, reason, appVersion, competitionId, entryCount, meta, entries, sha256: sum } = data;
  // The competition id names a folder and an address: only a canonical
  // lower-case UUID is accepted.
  if (
    !is_uuid(competitionId) ||
    typeof createdAt !== 'string' ||
    typeof reason !== 'string' ||
    typeof appVersion !== 'string' ||
    typeof sum !== 'string' ||
    !isObject(meta) ||
    !Array.isArray(entries)
  ) {
    throw new Error(BACKUP_ERRORS.missing);
  }
  if (entryCount !== entries.length) throw new Error(BACKUP_ERRORS.count);
  if (!entries.every(is_entry)) throw new Error(BACKUP_ERRORS.malformed);
  const body = { format: data.format, version: data.version, createdAt, reason, appVersion, competitionId, entryCount, meta, entries };
  if (sha256_hex(canonical_json(body)) !== sum) throw new Error(BACKUP_ERRORS.checksum);
  return { ...body, meta: meta as unknown as ArchiveMeta, entries: entries as Entry[], sha256: sum } as VantoBackupArchive;
}

async function gunzip(bytes: Uint8Array): Promise<string> {
  const stream = new Blob([bytes as BlobPart]).stream().pipeThrough(new DecompressionStream('gzip'));
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    // Stop inflating at the cap, whatever the stream claims.
    if (total > MAX_BACKUP_TEXT_BYTES) {
      await reader.cancel().catch(() => {});
      throw new Error(BACKUP_ERRORS.tooLarge);
    }
    chunks.push(value);
  }
  const joined = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    joined.set(c, at);
    at += c.length;
  }
  return new TextDecoder().decode(joined);
}

/**
 * A backup file's bytes, gzip (what the desktop writes) or plain JSON (what
 * the browser writes), to a checked archive.
 */
export async function read_backup_file(bytes: Uint8Array): Promise<VantoBackupArchive> {
  let text: string;
  if (bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b) {
    try {
      text = await gunzip(bytes);
    } catch (e) {
      if (e instanceof Error && e.message === BACKUP_ERRORS.tooLarge) throw e;
      throw new Error(BACKUP_ERRORS.notJson);
    }
  } else {
    if (bytes.length > MAX_BACKUP_TEXT_BYTES) throw new Error(BACKUP_ERRORS.tooLarge);
    text = new TextDecoder().decode(bytes);
  }
  return parse_archive(text);
}

// ---- file names ----

/** A competition name as a file name's stem: plain a-z, 0-9 and "-", at most 60 characters. */
export function slug(name: string): string {
  return name
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .replace(/['’‘`]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 60)
    .replace(/-+$/, '');
}

export function backup_file_name(name: string, competitionId: string): string {
  return (slug(name) || competitionId.slice(0, 8)) + '.vanto';
}
