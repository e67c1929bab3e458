// The program's vault driver hosting a competition on loopback with both
// machine links up, and the machines engine running in Node over a bridge
// to it, as the LAN host's page runs it.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { set_bridge } from '../src/lib/host/bridge';
import type { Entry, Json } from '../src/lib/log/entry';
import { subscribe_sync, type SyncContext } from '../src/lib/log/subscribe';
import type { LogPost } from '../src/lib/log/exchange';
import type { LocalServerStatus } from '../src/lib/lan/local_server';
import { MachinesEngine, type MachinesContext } from '../src/lib/apparatus/machines_engine';
import { host_links } from '../src/lib/components/root/machines';
import { free_port, start_host_driver, type HostDriver } from './lan_driver';

export interface MachinesHost {
  host: HostDriver;
  dir: string;
  competitionId: string;
  base: string;
  status: LocalServerStatus;
  cyranoPort: number;
  brokerPort: number;
  /** A new engine attached to the competition (the page's, on a fresh load). */
  engine(options?: { signedIn?: () => boolean; upload?: (body: Json) => Promise<unknown> }): Promise<MachinesEngine>;
  close(): Promise<void>;
}

export interface HostedCompetition {
  id: string;
  name: string;
  events: Record<string, unknown>[];
  referees?: Record<string, unknown>[];
  entries: Entry[];
}

export async function start_machines_host(driver: string, competition: HostedCompetition): Promise<MachinesHost> {
  const dir = mkdtempSync(path.join(tmpdir(), 'vanto-machines-'));
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const host = start_host_driver(driver, path.join(dir, 'data'), (event, payload) => {
    for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
  });
  set_bridge({
    invoke: <T>(command: string, args?: Record<string, unknown>) => host.call<T>(command, args),
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => void set.delete(handler);
    },
  });
  const { id, name, events, referees = [] } = competition;
  const status = await host.call<LocalServerStatus>('local_server_start', {
    args: {
      competitionId: id,
      hostAccount: 'local',
      port: await free_port(),
      meta: {
        competitionId: id,
        hostAccount: 'local',
        competition: { id, name },
        events,
        organisers: [],
        referees,
        screens: [],
        refereePermissions: {},
        captainPermissions: {},
      },
      initialEntries: competition.entries,
    },
  });
  const base = `http://127.0.0.1:${status.port}`;
  const cyranoPort = await free_port();
  await host.call('cyrano_start', { port: cyranoPort });
  const brokerPort = await free_port();
  const lan = { mode: 'host' as const, base, token: status.hostToken!, competitionId: id, devicePrefix: status.hostDevicePrefix! };
  const bearer = (init: RequestInit = {}): RequestInit => ({
    ...init,
    headers: { ...(init.headers as Record<string, string>), authorization: `Bearer ${lan.token}` },
  });
  const post: LogPost = (request) => fetch(`${base}/api/competitions/${id}/log`, bearer(request));
  const sync: SyncContext = { account: () => null, lan: () => lan, leaveLan: () => {}, logPost: () => post, lanStream: () => () => {} };
  const engines: MachinesEngine[] = [];

  return {
    host,
    dir,
    competitionId: id,
    base,
    status,
    cyranoPort,
    brokerPort,
    async engine(options = {}) {
      const context: MachinesContext = {
        account: () => null,
        signedIn: options.signedIn ?? (() => false),
        lan: () => lan,
        subscribe: (c, callbacks) => subscribe_sync(sync, c, callbacks),
        loadCompetition: async (c) => (await fetch(`${base}/api/competitions/${c}`, bearer())).json(),
        uploadMachines: (_c, body) => options.upload?.(body) ?? Promise.resolve(),
        servePistes: () => {},
      };
      // The broker the engine starts at launch, on a port of the test's own.
      const storage = new Map<string, string>([['vanto-brq2-broker', JSON.stringify({ mode: 'broker', enabled: true, brokerPort, clientPort: 1883 })]]);
      const engine = new MachinesEngine({
        links: host_links(),
        context,
        storage: { get: (k) => storage.get(k) ?? null, set: (k, v) => void storage.set(k, v) },
        now: () => Date.now(),
        timers: { setTimeout, clearTimeout: (h) => clearTimeout(h as never), setInterval, clearInterval: (h) => clearInterval(h as never) },
      });
      engines.push(engine);
      engine.attach(id);
      await engine.start();
      return engine;
    },
    async close() {
      for (const e of engines) e.stop();
      await host.call('brq2_disconnect').catch(() => {});
      await host.call('cyrano_stop').catch(() => {});
      await host.call('local_server_stop').catch(() => {});
      await host.close();
      set_bridge(undefined);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Waits until `check` holds, polling every 20 ms. */
export async function until(check: () => boolean | Promise<boolean>, ms = 8000, what = 'condition'): Promise<void> {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
