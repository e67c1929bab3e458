import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';

import { describe, expect, it } from 'vitest';

import { backup_file_name, build_archive, canonical_json, parse_archive, read_backup_file, sha256_hex, slug } from './backup';
import { type Entry, type Json } from './entry';

const CASES = JSON.parse(readFileSync(new URL('../../../../tests/fixtures/backup/canonical_json_cases.json', import.meta.url), 'utf8')) as {
  cases: { name: string; json: string; canonical: string; sha256: string }[];
};

const ID = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
const AT = '2026-10-03T09:00:00.000Z';
const entry = (id: string, key: string, value: Json, replaces: string[] = []): Entry => ({ id, key, value, replaces, at: AT });

describe('canonical JSON and SHA-256 (the table the vault checks too)', () => {
  it.each(CASES.cases.map((c) => [c.name, c] as const))('%s', (_, c) => {
    const text = canonical_json(JSON.parse(c.json));
    expect(text).toBe(c.canonical);
    expect(sha256_hex(text)).toBe(c.sha256);
  });

  it('leaves out absent fields', () => {
    expect(canonical_json({ b: 1, a: [true, null], c: undefined })).toBe('{"a":[true,null],"b":1}');
    expect(sha256_hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });
});

describe('archives', () => {
  const entries = [entry('local.1/000001', `event/${ID}/format`, 'standard'), entry('local.1/000002', `event/${ID}/targets`, { a: 'x\u0000' })];
  const archive = () => build_archive({ competitionId: ID, meta: { competition: { name: 'Open' }, events: [{ id: 'e' }] }, entries, createdAt: AT });

  it('are built sanitized, with defaults and a checksum that parse_archive accepts', () => {
    const a = archive();
    expect(a).toMatchObject({ format: 'vanto-backup', version: 1, reason: 'manual', appVersion: 'web', entryCount: 2 });
    expect(a.meta).toEqual({ competition: { name: 'Open' }, events: [{ id: 'e' }], organisers: [], referees: [], screens: [] });
    expect(a.entries[1].value).toEqual({ a: 'x' });
    expect(Object.keys(a)).toEqual(['format', 'version', 'createdAt', 'reason', 'appVersion', 'competitionId', 'entryCount', 'meta', 'entries', 'sha256']);
    expect(parse_archive(JSON.stringify(a))).toEqual(a);
  });

  const broken: [string, (a: Record<string, unknown>) => unknown, string][] = [
    ['not JSON', () => '{', 'Backup file is not valid JSON'],
    ['not an object', () => [], 'Backup file is invalid'],
    ['another format', (a) => ({ ...a, format: 'x' }), 'Not a vanto backup file'],
    ['version 2', (a) => ({ ...a, version: 2 }), 'Unsupported backup version: 2'],
    ['no version', (a) => ({ ...a, version: undefined }), 'Unsupported backup version: undefined'],
    ['no meta', (a) => ({ ...a, meta: undefined }), 'Backup file is missing required fields'],
    ['a competition id that is no UUID', (a) => ({ ...a, competitionId: '../../etc' }), 'Backup file is missing required fields'],
    ['an upper-case UUID', (a) => ({ ...a, competitionId: ID.toUpperCase() }), 'Backup file is missing required fields'],
    ['a wrong count', (a) => ({ ...a, entryCount: 3 }), 'Backup entry count does not match contents'],
    ['an entry without key', (a) => ({ ...a, entries: [{ id: 'x', replaces: [], at: AT }], entryCount: 1 }), 'Backup contains malformed log entries'],
    ['an upper-case checksum', (a) => ({ ...a, sha256: String(a.sha256).toUpperCase() }), 'Backup checksum mismatch (file may be corrupted or modified)'],
    ['a changed value', (a) => ({ ...a, reason: 'other' }), 'Backup checksum mismatch (file may be corrupted or modified)'],
  ];
  it.each(broken)('fail on %s', (_, change, message) => {
    const changed = change(archive() as unknown as Record<string, unknown>);
    expect(() => parse_archive(typeof changed === 'string' ? changed : JSON.stringify(changed))).toThrow(message);
  });

  it('pass with an extra top-level field, which is dropped', () => {
    const parsed = parse_archive(JSON.stringify({ ...archive(), extra: 1 }));
    expect(parsed).not.toHaveProperty('extra');
  });

  it('are read from gzip and from plain JSON files', async () => {
    const text = JSON.stringify(archive());
    const bytes = new TextEncoder().encode(text);
    await expect(read_backup_file(bytes)).resolves.toEqual(archive());
    await expect(read_backup_file(new Uint8Array(gzipSync(bytes)))).resolves.toEqual(archive());
    await expect(read_backup_file(new Uint8Array([0x1f, 0x8b, 1, 2, 3]))).rejects.toThrow('Backup file is not valid JSON');
  });
});

describe('file names', () => {
  it.each([
    ['Zoë’s Épée Open 2026', 'zoes-epee-open-2026'],
    ["  St. Mary's -- Cup!  ", 'st-marys-cup'],
    ['Ünïcödé', 'unicode'],
    ['東京', ''],
    ['a'.repeat(59) + ' b', 'a'.repeat(59)],
  ])('%s', (name, s) => {
    expect(slug(name)).toBe(s);
  });

  it('falls back to the id when the name has no letters', () => {
    expect(backup_file_name('東京', ID)).toBe('0b6e5a52.vanto');
    expect(backup_file_name('Open', ID)).toBe('open.vanto');
  });
});
