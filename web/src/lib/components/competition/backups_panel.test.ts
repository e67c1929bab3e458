import { describe, expect, it } from 'vitest';

import { dead_letters_of, local_time, size_text, snapshots_of, vault_status_of } from './backups_panel';

describe('the backups panel', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_048_575, '1024 KB'],
    [1_572_864, '1.5 MB'],
  ])('writes %d bytes as %s', (bytes, text) => {
    expect(size_text(bytes)).toBe(text);
  });

  it('reads the vault’s answers field by field', () => {
    expect(vault_status_of({ entryCount: 12, snapshotCount: 3, lastSnapshotAt: '', deadLetterMetaCount: 1, recoveredFromCrash: true })).toEqual({
      entryCount: 12,
      snapshotCount: 3,
      lastSnapshotAt: null,
      quarantinedCount: 0,
      deadLetterMetaCount: 1,
      recoveredFromCrash: true,
    });
    expect(vault_status_of(null)).toBeNull();
    expect(snapshots_of([{ filename: 'a.json', createdAt: 't', reason: 'manual', entryCount: 2, bytes: 900 }, { reason: 'x' }])).toHaveLength(1);
    expect(dead_letters_of([{ op: { kind: 'rename' }, reason: 'Refused', failedAt: 't' }])).toEqual([{ kind: 'rename', reason: 'Refused', failedAt: 't' }]);
  });

  it('shows a time that is no time as it was written', () => {
    expect(local_time('not a time', 'en-GB')).toBe('not a time');
    expect(local_time('2026-06-06T08:30:00Z', 'en-GB')).toMatch(/2026/);
  });
});
