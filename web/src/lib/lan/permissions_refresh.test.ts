import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EVENTS, RELAY_EVENT, fixture_register } from '../../../test/apparatus_fixture';
import { fake_vault, type FakeVault } from '../../../test/fake_vault';
import { set_bridge } from '../host/bridge';
import type { LocalServerStatus } from './local_server';
import { hub_permissions_keeper, refresh_permissions_from_console, refresh_permissions_from_hub } from './permissions_refresh';
import { set_pushed_pistes } from './pushed_pistes';

const C = 'c0ffee00-0000-4000-8000-000000000001';
const REFEREES = [{ id: 'r1', name: 'Rita Ref', email: 'rita@example.org' }];
let vault: FakeVault;
const calls = (command: string) => vault.calls.filter((c) => c.command === command).map((c) => c.args);

beforeEach(() => {
  vault = fake_vault();
  set_bridge(vault);
  vault.logs.set(C, [...fixture_register().values()]);
});
afterEach(() => {
  set_bridge(undefined);
  set_pushed_pistes('');
  vi.useRealTimers();
});

const answering = (body: unknown, status = 200) =>
  vi.fn(async (_url: RequestInfo | URL, _init?: RequestInit) => new Response(JSON.stringify(body), { status })) as unknown as typeof fetch;

describe('the refresh from the hub', () => {
  it('asks the hub with the host token and sets the lists of its events and referees', async () => {
    const fetcher = answering({ events: EVENTS, referees: REFEREES });
    await refresh_permissions_from_hub(C, 50180, 'host-token', fetcher);
    expect(vi.mocked(fetcher).mock.calls[0][0]).toBe(`http://127.0.0.1:50180/api/competitions/${C}`);
    expect(vi.mocked(fetcher).mock.calls[0][1]?.headers).toEqual({ authorization: 'Bearer host-token' });
    const [set] = calls('local_server_set_permissions');
    expect(Object.keys(set!.permissions as object)).toEqual(['r1']);
    expect((set!.permissions as Record<string, { exact: string[] }>).r1.exact.length).toBeGreaterThan(0);
    expect(Object.keys(set!.captainPermissions as object)).toEqual([`${RELAY_EVENT}:t1000001`, `${RELAY_EVENT}:t2000002`]);
  });

  it.each([
    ['a refused answer', answering({ problem: 'no' }, 401)],
    ['an answer without events', answering({ events: [{ id: '' }], referees: REFEREES })],
    ['no answer', (async () => Promise.reject(new TypeError('offline'))) as unknown as typeof fetch],
  ])('sets nothing after %s', async (_, fetcher) => {
    await refresh_permissions_from_hub(C, 50180, 'h', fetcher);
    expect(calls('local_server_set_permissions')).toEqual([]);
  });

  it('runs once on hosting, then once 250 ms after the last of a burst of log changes', async () => {
    vi.useFakeTimers();
    let status: LocalServerStatus | null = null;
    const refresh = vi.fn(async () => {});
    const keeper = hub_permissions_keeper({ localServerStatus: () => status }, refresh);
    keeper.update();
    expect(refresh).not.toHaveBeenCalled();
    status = { running: true, competitionId: C, port: 9, hostToken: 'h' };
    keeper.update();
    keeper.update();
    expect(refresh).toHaveBeenCalledTimes(1);
    for (const reason of ['log', 'session', 'log', 'meta']) {
      vault.emit('local-server-changed', reason);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(refresh).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(150);
    expect(refresh).toHaveBeenCalledTimes(2);
    expect(refresh).toHaveBeenLastCalledWith(C, 9, 'h');
    keeper.stop();
    vault.emit('local-server-changed', 'log');
    await vi.advanceTimersByTimeAsync(1000);
    expect(refresh).toHaveBeenCalledTimes(2);
  });
});

describe('the refresh from the console', () => {
  const host = { lan: () => ({ mode: 'host' as const, competitionId: C }) };
  const data = { competitionId: C, competitionName: 'Hall Open', events: EVENTS, referees: REFEREES };

  it('sets the lists and pushes the log’s board, unless the machines engine pushes it', async () => {
    const log = fixture_register().read();
    await refresh_permissions_from_console(host, data, log, 5);
    expect(calls('local_server_set_permissions')).toHaveLength(1);
    const [push] = calls('local_server_push_pistes');
    expect(push).toMatchObject({ competitionId: C, title: 'Hall Open' });
    expect((push!.pistes as { piste: string }[]).map((p) => p.piste)).toEqual(['1', '2', '3', '4', '5']);
    set_pushed_pistes(C);
    await refresh_permissions_from_console(host, data, log, 5);
    expect(calls('local_server_push_pistes')).toHaveLength(1);
  });

  it('sends no lists without referees or teams, and nothing at all when not hosting', async () => {
    const individual = { ...data, events: EVENTS.slice(0, 2), referees: [] };
    await refresh_permissions_from_console(host, individual, fixture_register().read());
    expect(calls('local_server_set_permissions')).toEqual([]);
    await refresh_permissions_from_console({ lan: () => ({ mode: 'client', competitionId: C }) }, data, fixture_register().read());
    await refresh_permissions_from_console({ lan: () => null }, data, fixture_register().read());
    expect(calls('local_server_set_permissions')).toEqual([]);
    expect(calls('local_server_push_pistes')).toHaveLength(1);
  });
});
