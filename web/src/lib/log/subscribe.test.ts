import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake_vault, type FakeVault } from '../../../test/fake_vault';
import { MemoryStorage } from '../../../test/memory_storage';
import english from '../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../i18n/translator';
import { set_bridge } from '../host/bridge';
import { load_lan_session, store_lan_session } from '../lan/session';
import { send_store_renamed } from '../host/notices';
import { create_organizer_context, type OrganizerState } from '../account/context';
import { open_entry_store } from './store';
import { dispose_all_sync, subscribe_sync } from './subscribe';
import type { SyncSession } from './sync_session';

const C = 'c1';
const tr = make_translator('en', 'en-GB', null, english as Catalogue);
let vault: FakeVault;
let posts: number;

function ctx(accountId: string): OrganizerState {
  const c = create_organizer_context({
    base: 'https://cloud.example',
    translator: () => tr,
    fetcher: (async () => {
      posts++;
      return Response.json({ entries: [], next: 0, refused: [] });
    }) as unknown as typeof fetch,
  });
  c.setSignedIn('tok', { id: accountId, name: 'A' });
  return c;
}

function view() {
  const seen: string[] = [];
  let session: SyncSession | null = null;
  return {
    seen,
    get session() {
      return session;
    },
    callbacks: {
      onOpen: (s: SyncSession) => ((session = s), seen.push('open')),
      onSync: (force: boolean) => seen.push(force ? 'sync!' : 'sync'),
      onLocalMerge: () => seen.push('merge'),
      onError: () => seen.push('error'),
    },
  };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('localStorage', new MemoryStorage());
  vault = fake_vault();
  set_bridge(vault);
  posts = 0;
});
afterEach(() => {
  dispose_all_sync();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  set_bridge(undefined);
});

describe('shared sync sessions', () => {
  it('a view that leaves and one that joins within 2 s share one session; later it is disposed', async () => {
    const c = ctx('acct');
    const a = view();
    const leave = subscribe_sync(c, C, a.callbacks);
    await flush();
    expect(a.seen).toEqual(['open', 'sync!']);
    leave();
    leave();
    await vi.advanceTimersByTimeAsync(1500);
    const b = view();
    const leaveB = subscribe_sync(c, C, b.callbacks);
    await flush();
    expect(b.session).toBe(a.session);
    leaveB();
    await vi.advanceTimersByTimeAsync(2000);
    const d = view();
    subscribe_sync(c, C, d.callbacks);
    await flush();
    expect(d.session).not.toBe(a.session);
  });

  it('polls every 3 s, and only reaches views still attached', async () => {
    const c = ctx('acct');
    const a = view();
    const b = view();
    subscribe_sync(c, C, a.callbacks);
    const leaveB = subscribe_sync(c, C, b.callbacks);
    await flush();
    leaveB();
    await vi.advanceTimersByTimeAsync(3000);
    expect(a.seen).toEqual(['open', 'sync!', 'sync']);
    expect(b.seen).toEqual(['open', 'sync!']);
  });

  it('a write in one view reaches another key’s session through the store notice and forces its sync', async () => {
    const a = view();
    const b = view();
    subscribe_sync(ctx('acct'), C, a.callbacks);
    subscribe_sync(ctx('other'), C, b.callbacks);
    await flush();
    await a.session!.write([['event/e/present/f', true]]);
    await flush();
    expect(a.seen).toEqual(['open', 'sync!', 'merge']);
    expect(b.seen).toEqual(['open', 'sync!', 'merge', 'sync!']);
    expect(b.session!.log.size).toBe(1);
  });

  it('a renamed store moves the views to a new session over the renamed entries', async () => {
    const a = view();
    subscribe_sync(ctx('acct'), C, a.callbacks);
    await flush();
    await a.session!.write([['k', 1]]);
    const first = a.session;
    const store = await open_entry_store(`competition-${C}`);
    await store.rename(first!.device.split('.')[0] + '.', 'renamed.');
    await flush();
    expect(a.session).not.toBe(first);
    expect(a.session!.log.entries.map((x) => x.id.split('.')[0])).toEqual(['renamed']);
    expect(a.seen.filter((s) => s === 'open')).toHaveLength(2);
    send_store_renamed('unrelated');
  });

  it('a LAN stream "log" forces a sync, and "revoked" leaves the LAN', async () => {
    const sources: { url: string; handlers: Map<string, (e: { data?: unknown }) => void>; closed: boolean }[] = [];
    vi.stubGlobal(
      'EventSource',
      class {
        handlers = new Map<string, (e: { data?: unknown }) => void>();
        closed = false;
        constructor(readonly url: string) {
          sources.push(this);
        }
        addEventListener(name: string, fn: (e: { data?: unknown }) => void) {
          this.handlers.set(name, fn);
        }
        close() {
          this.closed = true;
        }
      },
    );
    store_lan_session({
      base: 'http://192.168.1.10:50180',
      token: 'lt',
      peerId: 'p',
      role: 'organizer',
      competitionId: C,
      competitionName: '',
      devicePrefix: 'org-1',
      official: null,
    });
    const c = ctx('acct');
    const a = view();
    subscribe_sync(c, C, a.callbacks);
    await flush();
    expect(a.session!.device).toMatch(/^org-1-/);
    expect(sources[0].url).toBe(`http://192.168.1.10:50180/api/lan/competitions/${C}/stream?token=lt`);
    sources[0].handlers.get('log')!({ data: '{"position":4}' });
    expect(a.seen).toEqual(['open', 'sync!', 'sync!']);
    sources[0].handlers.get('revoked')!({});
    expect(load_lan_session()).toBeNull();
    expect(c.lan()).toBeNull();
  });
});
