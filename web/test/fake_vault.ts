// An in-memory vault behind a Bridge, for tests in Node: what the page stores
// survives a "reload" (a new session) as long as the fake lives.
import type { Bridge } from '../src/lib/host/bridge';
import type { Entry } from '../src/lib/log/entry';

export interface FakeVault extends Bridge {
  logs: Map<string, Entry[]>;
  cache: Map<string, string>;
  cursors: Map<string, { cloudRead: number; uploadedIds: string[] }>;
  cursorSaves: number;
  deadLetters: Map<string, { op: unknown; reason: string }[]>;
  /** The queue of pending metadata changes (meta.json's), where a dead-letter retry puts the letters back. */
  pendingOps: Map<string, unknown[]>;
  unsynced: Map<string, number>;
  calls: { command: string; args?: Record<string, unknown> }[];
  /** Answers of other commands (local_server_* …), by name. */
  answers: Map<string, (args: Record<string, unknown>) => unknown>;
  /** Makes the next appends fail with this text. */
  failAppends: string | null;
  emit(event: string, payload: unknown): void;
}

export function fake_vault(): FakeVault {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const v: FakeVault = {
    logs: new Map(),
    cache: new Map(),
    cursors: new Map(),
    cursorSaves: 0,
    deadLetters: new Map(),
    pendingOps: new Map(),
    unsynced: new Map(),
    calls: [],
    answers: new Map(),
    failAppends: null,
    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      v.calls.push({ command, args });
      const id = args.competitionId as string;
      const log = () => {
        const l = v.logs.get(id) ?? [];
        v.logs.set(id, l);
        return l;
      };
      switch (command) {
        case 'vault_log_all':
          return structuredClone(log()) as T;
        case 'vault_log_append': {
          if (v.failAppends !== null) throw new Error(v.failAppends);
          const l = log();
          const known = new Set(l.map((e) => e.id));
          let added = 0;
          for (const e of args.entries as Entry[]) {
            if (known.has(e.id)) continue;
            known.add(e.id);
            l.push(structuredClone(e));
            added++;
          }
          return added as T;
        }
        case 'vault_log_rename': {
          const from = args.fromPrefix as string;
          const to = args.toPrefix as string;
          const swap = (s: string) => (s.startsWith(from) ? to + s.slice(from.length) : s);
          v.logs.set(
            id,
            log().map((e) => ({ ...e, id: swap(e.id), replaces: e.replaces.map(swap) })),
          );
          return 0 as T;
        }
        case 'vault_delete_competition':
          v.logs.delete(id);
          return undefined as T;
        case 'vault_cache_read':
          return (v.cache.get(args.key as string) ?? null) as T;
        case 'vault_cache_write':
          v.cache.set(args.key as string, args.value as string);
          return undefined as T;
        case 'vault_cache_clear_prefix': {
          let n = 0;
          for (const key of [...v.cache.keys()]) if (key.startsWith(args.prefix as string)) (v.cache.delete(key), n++);
          return n as T;
        }
        case 'vault_sync_cursor_get':
          return structuredClone(v.cursors.get(id) ?? { cloudRead: 0, uploadedIds: [], deadLetterMetaOps: [] }) as T;
        case 'vault_sync_cursor_set':
          v.cursorSaves++;
          v.cursors.set(id, { cloudRead: args.cloudRead as number, uploadedIds: [...(args.uploadedIds as string[])] });
          return undefined as T;
        case 'vault_dead_letter_meta_op': {
          const list = v.deadLetters.get(id) ?? [];
          list.push({ op: args.op, reason: args.reason as string });
          v.deadLetters.set(id, list);
          return undefined as T;
        }
        case 'vault_retry_dead_letter_meta_ops': {
          const letters = v.deadLetters.get(id) ?? [];
          v.pendingOps.set(id, [...letters.map((l) => l.op), ...(v.pendingOps.get(id) ?? [])]);
          v.deadLetters.set(id, []);
          return letters.length as T;
        }
        case 'vault_list_dead_letter_meta_ops':
          return (v.deadLetters.get(id) ?? []) as T;
        case 'vault_clear_dead_letter_meta_ops': {
          const n = v.deadLetters.get(id)?.length ?? 0;
          v.deadLetters.set(id, []);
          return n as T;
        }
        case 'vault_set_unsynced_count':
          v.unsynced.set(id, args.count as number);
          return undefined as T;
        default: {
          const answer = v.answers.get(command);
          if (answer === undefined) return null as T;
          return (await answer(args)) as T;
        }
      }
    },
    listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      const h = (p: unknown) => handler(p);
      set.add(h);
      return () => void set.delete(h);
    },
    emit(event, payload) {
      for (const h of [...(handlers.get(event) ?? [])]) h(payload);
    },
  };
  return v;
}
