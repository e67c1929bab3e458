// A page served beside the built application on the LAN server's origin, for
// the LAN tests in Chromium: it opens the shared sync session of the LAN
// session the join page stored, as a competition page would, and reports
// what it holds. Leaving the LAN goes to the application's own pages.
import { create_organizer_context } from '../../src/lib/account/context';
import type { Json } from '../../src/lib/log/entry';
import { subscribe_sync } from '../../src/lib/log/subscribe';
import type { SyncSession } from '../../src/lib/log/sync_session';
import { translator } from '../../src/lib/i18n';

const ctx = create_organizer_context({ base: '', translator, goto: (path) => location.assign(path), path: () => location.pathname });
const lan = ctx.lan();
let session: SyncSession | null = null;
let forced = 0;
const errors: string[] = [];

if (lan !== null) {
  subscribe_sync(ctx, lan.competitionId, {
    onOpen: (s) => (session = s),
    onSync(force) {
      if (force) forced += 1;
      void session?.sync(force).catch((error: unknown) => errors.push(String(error)));
    },
    onError: (error) => errors.push(String(error)),
  });
}

function sync(): Promise<boolean> {
  return session!.sync(true).then(
    () => true,
    (error: unknown) => (errors.push(String(error)), false),
  );
}

(globalThis as Record<string, unknown>).vantoSync = {
  lan,
  ready: () => session !== null,
  /** Forced syncs asked for so far (the first comes with the session). */
  forced: () => forced,
  errors,
  /** Writes one value and syncs at once; false when the sync failed (kept in `errors`). */
  async write(key: string, value: Json): Promise<boolean> {
    await session!.write([[key, value]]);
    return sync();
  },
  sync,
  values: (key: string) => session!.log.heads(key).map((e) => e.value),
  waiting: () => session!.waiting(),
};
