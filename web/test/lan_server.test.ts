// Devices joining the program's own LAN server (the vault driver hosting on
// loopback), and their logs converging through it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { set_bridge } from '../src/lib/host/bridge';
import { join_lan } from '../src/lib/lan/join';
import { subscribe_lan_stream } from '../src/lib/lan/stream';
import { type LanSession } from '../src/lib/lan/session';
import type { LocalServerStatus } from '../src/lib/lan/local_server';
import type { Json } from '../src/lib/log/entry';
import { open_sync_session } from '../src/lib/log/sync_session';
import { type LogPost } from '../src/lib/log/exchange';
import { find_vault_driver } from '../tests/support/vault-driver';
import { NodeEventSource } from './event_source';
import { free_port, start_host_driver, type HostDriver } from './lan_driver';
import { memory_store } from './memory_store';

const DRIVER = find_vault_driver();
const C = '5d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
const EVENT = '6e2d3c4b-5f6a-4b7c-9d8e-0f1a2b3c4d5e';

const poster =
  (s: LanSession): LogPost =>
  (request) =>
    fetch(`${s.base}/api/competitions/${s.competitionId}/log`, { ...request, headers: { ...request.headers, authorization: `Bearer ${s.token}` } });

async function until(check: () => boolean, ms = 5000): Promise<void> {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe.skipIf(DRIVER === null)('devices on the program’s LAN server', () => {
  let dir: string;
  let host: HostDriver;
  let base: string;
  let status: LocalServerStatus;
  // The LAN routes are built apart from hosting; until they answer, this waits.
  let routes = false;
  let hosting = false;

  beforeAll(async () => {
    set_bridge(null);
    vi.stubGlobal('EventSource', NodeEventSource);
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-lan-'));
    host = start_host_driver(DRIVER!, path.join(dir, 'data'));
    const port = await free_port();
    const competition = { id: C, name: 'Loopback Open' };
    const events = [{ id: EVENT, weapon: 'foil', gender: 'men', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' }];
    const starting = host.call<LocalServerStatus>('local_server_start', {
      args: {
        competitionId: C,
        hostAccount: 'local',
        port,
        meta: {
          competitionId: C,
          hostAccount: 'local',
          competition,
          events,
          organisers: [],
          referees: [],
          screens: [],
          refereePermissions: {},
          captainPermissions: {},
        },
        initialEntries: [],
      },
    });
    // A driver built before hosting existed cannot take part.
    const started = await Promise.race([starting.catch(() => null), new Promise<null>((r) => setTimeout(() => r(null), 5000))]);
    if (started === null) return;
    status = started;
    base = `http://127.0.0.1:${status.port}`;
    hosting = true;
    routes = (await fetch(`${base}/api/lan/info`).catch(() => null))?.status === 200;
  });

  afterAll(async () => {
    if (hosting) await host?.call('local_server_stop').catch(() => {});
    await host?.close();
    vi.unstubAllGlobals();
    set_bridge(undefined);
    rmSync(dir, { recursive: true, force: true });
  });

  it('two organisers join with a code and converge; the stream’s "log" forces the other’s sync; revocation ends the stream', async ({ skip }) => {
    if (!routes) skip();
    const code = status.joinCodes!.organizer.toLowerCase();
    const wrong = await join_lan(base, 'AAA-AAA', 'Nobody');
    expect(wrong).toEqual({ ok: false, problem: 'Invalid or expired join code' });
    const a = await join_lan(`${base}/`, code, 'Desk A');
    const b = await join_lan(base, `${code.slice(0, 3)} ${code.slice(3)}`, 'Desk B');
    if (!a.ok || !b.ok) throw new Error('join failed');
    expect(a.session).toMatchObject({ role: 'organizer', competitionId: C, competitionName: 'Loopback Open', base });

    const one = await open_sync_session(C, null, poster(a.session), { devicePrefix: a.session.devicePrefix, openStore: async () => memory_store() });
    const two = await open_sync_session(C, null, poster(b.session), { devicePrefix: b.session.devicePrefix, openStore: async () => memory_store() });
    await one.sync();
    await two.sync();
    expect(two.events()).toEqual([EVENT]);

    let revoked = false;
    const close = subscribe_lan_stream(base, C, b.session.token, {
      // After the revocation a forced sync is refused (401): that is expected here.
      onLog: () => void two.sync(true).catch(() => {}),
      onRevoked: () => (revoked = true),
    });
    // Let the stream connect before writing.
    await new Promise((r) => setTimeout(r, 300));
    await one.write([[`event/${EVENT}/present/f1`, true]]);
    await one.sync(true);
    await until(() => two.log.heads(`event/${EVENT}/present/f1`).length === 1);

    await two.write([[`event/${EVENT}/present/f1`, false]]);
    await two.sync(true);
    await one.sync(true);
    expect(one.log.heads(`event/${EVENT}/present/f1`).map((e) => e.value)).toEqual([false]);
    expect(two.waiting()).toBe(0);

    await host.call('local_server_revoke_session', { peerId: b.session.peerId });
    await until(() => revoked);
    close();
    await expect(two.sync(true)).rejects.toMatchObject({ kind: 'auth_expired' });
  });

  it('writes a hosting page’s entries to the vault once: the hub’s exchange receives none of them, before or after a reload', async ({ skip }) => {
    if (!routes) skip();
    // The hosting page's commands reach the hosting driver's vault.
    set_bridge({ invoke: (command, args) => host.call(command, args), listen: () => () => {} });
    const hub = { base, token: status.hostToken!, devicePrefix: status.hostDevicePrefix! };
    let postedByHost = 0;
    const hostPost: LogPost = (request) => {
      postedByHost += (JSON.parse(request.body) as { entries: unknown[] }).entries.length;
      return fetch(`${hub.base}/api/competitions/${C}/log`, { ...request, headers: { ...request.headers, authorization: `Bearer ${hub.token}` } });
    };
    try {
      const page = await open_sync_session(C, null, hostPost, { devicePrefix: hub.devicePrefix, isLanHost: true });
      for (let batch = 0; batch < 10; batch++) {
        await page.write(Array.from({ length: 100 }, (_, i): [string, Json] => [`event/${EVENT}/present/h${batch * 100 + i}`, true]));
        await page.sync(true);
      }
      expect(page.waiting()).toBe(0);

      const code = status.joinCodes!.organizer;
      const joined = await join_lan(base, code, 'Desk C');
      if (!joined.ok) throw new Error('join failed');
      const desk = await open_sync_session(C, null, poster(joined.session), {
        devicePrefix: joined.session.devicePrefix,
        openStore: async () => memory_store(),
      });
      await desk.sync();
      await desk.write([[`event/${EVENT}/present/h7`, false]]);
      await desk.sync(true);

      const reloaded = await open_sync_session(C, null, hostPost, { devicePrefix: hub.devicePrefix, isLanHost: true });
      await reloaded.sync();
      await reloaded.write([[`event/${EVENT}/present/h8`, false]]);
      await reloaded.sync(true);
      await desk.sync(true);

      expect(postedByHost).toBe(0);
      const heads = (r: typeof desk) =>
        [...r.log.read()]
          .filter(([k]) => k.includes('/present/h'))
          .map(([k, h]) => [k, h.map((e) => e.id)])
          .sort();
      expect(heads(reloaded)).toHaveLength(1000);
      expect(heads(desk)).toEqual(heads(reloaded));
      expect(reloaded.log.heads(`event/${EVENT}/present/h7`).map((e) => e.value)).toEqual([false]);
      expect(desk.log.heads(`event/${EVENT}/present/h8`).map((e) => e.value)).toEqual([false]);
    } finally {
      set_bridge(null);
    }
  });
});
