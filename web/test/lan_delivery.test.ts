// What devices write reaches the program's own LAN server (the vault driver
// hosting on loopback) once: desks and referees through their route, large
// queues in bodies the server reads, nothing again after a reload, and the
// waiting entries of a device's earlier sessions.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { create_organizer_context } from '../src/lib/account/context';
import { ENGLISH } from '../src/lib/i18n';
import { make_translator } from '../src/lib/i18n/translator';
import { set_bridge } from '../src/lib/host/bridge';
import { join_lan } from '../src/lib/lan/join';
import type { LocalServerStatus } from '../src/lib/lan/local_server';
import { store_lan_session, type LanSession } from '../src/lib/lan/session';
import type { Entry, Json } from '../src/lib/log/entry';
import { ENTRY_TOO_LARGE, type LogPost } from '../src/lib/log/exchange';
import { open_sync_session } from '../src/lib/log/sync_session';
import { find_vault_driver } from '../tests/support/vault-driver';
import { host_competition, start_host_driver, type HostDriver } from './lan_driver';
import { MemoryStorage } from './memory_storage';
import { memory_store } from './memory_store';

const DRIVER = find_vault_driver();
const C = '7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
const EVENT = '8b2c3d4e-5f6a-4b7c-9d8e-0f1a2b3c4d5e';
const tr = make_translator('en', 'en-GB', null, ENGLISH);

/** The organizer context of a device whose stored LAN session is `session`, posting for real and counting what it sends. */
function device(session: LanSession, earlier: LanSession[] = []) {
  for (const s of [...earlier, session]) store_lan_session(s);
  let sent = 0;
  const ctx = create_organizer_context({
    translator: () => tr,
    fetcher: (async (url: string, init?: RequestInit) => {
      if (typeof init?.body === 'string') sent += (JSON.parse(init.body) as { entries?: unknown[] }).entries?.length ?? 0;
      return fetch(url, init);
    }) as typeof fetch,
  });
  const post: LogPost = ctx.logPost(C);
  return { ctx, post, sent: () => sent };
}

const open = (d: ReturnType<typeof device>, session: LanSession, store = memory_store()) =>
  open_sync_session(C, null, d.post, { devicePrefix: session.devicePrefix, earlier: d.ctx.earlierSessions(C), openStore: async () => store });

describe.skipIf(DRIVER === null)('delivery through the program’s LAN server', () => {
  let dir: string;
  let host: HostDriver;
  let status: LocalServerStatus;
  let base: string;
  const log = async () => host.call<Entry[]>('vault_log_all', { competitionId: C });
  const join = async (code: string, label: string): Promise<LanSession> => {
    const r = await join_lan(base, code, label);
    if (!r.ok) throw new Error(r.problem);
    return r.session;
  };

  beforeAll(async () => {
    set_bridge(null);
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-delivery-'));
    host = start_host_driver(DRIVER!, path.join(dir, 'data'));
    const events = [{ id: EVENT, weapon: 'foil', gender: 'men', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' }];
    status = await host_competition(host, {
      id: C,
      name: 'Delivery Open',
      events,
      referees: [{ id: 'r1', name: 'Ref One' }],
      refereePermissions: { r1: { exact: [], prefixes: [`event/${EVENT}/bout/`] } },
    });
    base = `http://127.0.0.1:${status.port}`;
  }, 30_000);

  afterAll(async () => {
    await host?.call('local_server_stop').catch(() => {});
    await host?.close();
    set_bridge(undefined);
    rmSync(dir, { recursive: true, force: true });
  });

  beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));
  afterEach(() => vi.unstubAllGlobals());

  it('takes a desk’s check-in and a referee’s score, each through its own route', async () => {
    const desk = await join(status.joinCodes!.desk, 'Check-in');
    const deskDevice = device(desk);
    const deskSession = await open(deskDevice, desk);
    await deskSession.write([[`event/${EVENT}/present/f1`, true]]);
    await deskSession.sync();
    expect(deskSession.waiting()).toBe(0);

    const codes = (await host.call<LocalServerStatus>('local_server_status')).refereeCodes!;
    const referee = await join(codes.r1, '');
    const refDevice = device(referee);
    const refSession = await open(refDevice, referee);
    await refSession.write([[`event/${EVENT}/bout/d1/a:b`, { hits: [5, 3], winner: 0 }]]);
    await refSession.sync();
    expect(refSession.waiting()).toBe(0);
    expect(refSession.refused()).toBe(0);

    const keys = (await log()).map((e) => e.key);
    expect(keys).toEqual(expect.arrayContaining([`event/${EVENT}/present/f1`, `event/${EVENT}/bout/d1/a:b`]));
  });

  it('delivers 2,000 entries of 1 kB, then after a reload only the one more written', async () => {
    const organiser = await join(status.joinCodes!.organizer, 'Desk A');
    const d = device(organiser);
    const store = memory_store();
    const before = (await log()).length;
    const a = await open(d, organiser, store);
    await a.write(Array.from({ length: 2000 }, (_, i): [string, Json] => [`event/${EVENT}/fencer/k${i}`, { name: `F${i}`, pad: 'x'.repeat(1000) }]));
    await a.sync();
    const b = await open(d, organiser, store);
    await b.write([[`event/${EVENT}/present/k1`, true]]);
    await b.sync();
    expect((await log()).length).toBe(before + 2001);
    expect(d.sent()).toBe(2001);
  }, 60_000);

  it('refuses a 3 MB entry at write time, sets aside a value nested 200 deep, and delivers what follows', async () => {
    const organiser = await join(status.joinCodes!.organizer, 'Desk B');
    const d = device(organiser);
    const store = memory_store();
    let deep: Json = 1;
    for (let i = 0; i < 200; i++) deep = [deep];
    // Stored by an older page, before the write-time check.
    await store.add([{ id: `${organiser.devicePrefix}-00000000/000001`, key: `event/${EVENT}/fencer/deep`, value: deep, replaces: [], at: '' }]);
    const a = await open(d, organiser, store);
    await expect(a.write([[`event/${EVENT}/fencer/big`, 'x'.repeat(3 * 1024 * 1024)]])).rejects.toThrow(ENTRY_TOO_LARGE);
    await a.write([
      [`event/${EVENT}/present/after1`, true],
      [`event/${EVENT}/present/after2`, true],
    ]);
    await a.sync();
    const keys = (await log()).map((e) => e.key);
    expect(keys).toEqual(expect.arrayContaining([`event/${EVENT}/present/after1`, `event/${EVENT}/present/after2`]));
    expect(keys).not.toContain(`event/${EVENT}/fencer/deep`);
    expect(a.undelivered().map((u) => u.key)).toEqual([`event/${EVENT}/fencer/deep`]);
    expect(a.waiting()).toBe(0);
  });

  it('delivers what an earlier session of the device left waiting, and counts what a revoked one left', async () => {
    const code = status.joinCodes!.organizer;
    const store = memory_store();
    const first = await join(code, 'Tablet');
    const a = await open(device(first), first, store);
    await a.write([[`event/${EVENT}/present/j1`, true]]);
    // The tablet joins again before it synced.
    const second = await join(code, 'Tablet');
    const d2 = device(second, [first]);
    const b = await open(d2, second, store);
    expect(b.waiting()).toBe(1);
    await b.write([[`event/${EVENT}/present/j2`, true]]);
    await b.sync();
    expect((await log()).map((e) => e.key)).toEqual(expect.arrayContaining([`event/${EVENT}/present/j1`, `event/${EVENT}/present/j2`]));
    expect(b.waiting()).toBe(0);

    // Written, then revoked and let back in under a new session.
    await b.write([[`event/${EVENT}/present/j3`, true]]);
    await host.call('local_server_revoke_session', { peerId: second.peerId });
    const third = await join(code, 'Tablet');
    const d3 = device(third, [first, second]);
    const c = await open(d3, third, store);
    await c.sync();
    expect(c.stranded()).toBe(1);
    expect((await log()).map((e) => e.key)).not.toContain(`event/${EVENT}/present/j3`);
  });

  it('follows a sign-in after hosting signed out: the devices’ copies are renamed once and nothing is stored twice', async () => {
    const organiser = await join(status.joinCodes!.organizer, 'Desk R');
    expect(organiser.devicePrefix.startsWith('local.')).toBe(true);
    const d = device(organiser);
    const store = memory_store();
    const open_as = (prefix: string) =>
      open_sync_session(C, null, d.post, {
        devicePrefix: prefix,
        openStore: async () => store,
        onRenamed: (renames, devicePrefix) => d.ctx.followRenames(C, renames, devicePrefix),
      });
    const a = await open_as(organiser.devicePrefix);
    const keys = [0, 1, 2].map((i) => `event/${EVENT}/present/s${i}`);
    await a.write(keys.map((k): [string, Json] => [k, true]));
    await a.sync();

    // The host signs in: its vault renames the signed-out prefix to the account.
    await host.call('vault_log_rename', { competitionId: C, fromPrefix: 'local.', toPrefix: 'acct7.' });
    await a.sync();
    const moved = d.ctx.lan()!.devicePrefix;
    expect(moved).toBe(organiser.devicePrefix.replace(/^local\./, 'acct7.'));
    expect(store.entries.some((e) => e.id.startsWith('local.'))).toBe(false);

    // The page's session opens again over the renamed store, under the new prefix.
    const b = await open_as(moved);
    await b.sync();
    await b.write(keys.map((k): [string, Json] => [k, false]));
    await b.sync();
    const hub = await log();
    const mine = hub.filter((e) => keys.includes(e.key));
    expect(mine).toHaveLength(6);
    expect(hub.some((e) => e.id.startsWith('local.'))).toBe(false);
    // Every key has one head: the later writes saw the renamed ones.
    const heads = new Map<string, number>();
    const replaced = new Set(mine.flatMap((e) => e.replaces));
    for (const e of mine) if (!replaced.has(e.id)) heads.set(e.key, (heads.get(e.key) ?? 0) + 1);
    expect([...heads.values()]).toEqual([1, 1, 1]);
  });
});
