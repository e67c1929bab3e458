// The Backups & recovery panel: the vault's status and snapshots as read,
// sizes, times and the dead letters.

export interface VaultStatusView {
  entryCount: number;
  snapshotCount: number;
  lastSnapshotAt: string | null;
  quarantinedCount: number;
  deadLetterMetaCount: number;
  recoveredFromCrash: boolean;
}

export interface SnapshotRow {
  filename: string;
  createdAt: string;
  reason: string;
  entryCount: number;
  bytes: number;
}

export interface DeadLetter {
  kind: string;
  reason: string;
  failedAt: string;
}

const obj = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

export function vault_status_of(v: unknown): VaultStatusView | null {
  const s = obj(v);
  if (s === null) return null;
  return {
    entryCount: num(s.entryCount),
    snapshotCount: num(s.snapshotCount),
    lastSnapshotAt: typeof s.lastSnapshotAt === 'string' && s.lastSnapshotAt !== '' ? s.lastSnapshotAt : null,
    quarantinedCount: num(s.quarantinedCount),
    deadLetterMetaCount: num(s.deadLetterMetaCount),
    recoveredFromCrash: s.recoveredFromCrash === true,
  };
}

export function snapshots_of(v: unknown): SnapshotRow[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((x) => {
    const s = obj(x);
    if (s === null || typeof s.filename !== 'string' || s.filename === '') return [];
    return [{ filename: s.filename, createdAt: str(s.createdAt), reason: str(s.reason), entryCount: num(s.entryCount), bytes: num(s.bytes) }];
  });
}

export function dead_letters_of(v: unknown): DeadLetter[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((x) => {
    const d = obj(x);
    if (d === null) return [];
    return [{ kind: str(obj(d.op)?.kind) || str(d.kind), reason: str(d.reason), failedAt: str(d.failedAt) }];
  });
}

/** A size as the list shows it: bytes below 1 KiB, whole kibibytes below 1 MiB, else mebibytes with one decimal. */
export function size_text(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** A stored time in the locale's date and time; the raw text when it is no time. */
export function local_time(text: string, locale: string): string {
  const at = Date.parse(text);
  return Number.isNaN(at) ? text : new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(at));
}
