// The console open on the laptop that hosts its competition for the LAN: each
// change of the log hands the server the referees' and captains' lists and
// the piste feed computed from the new log.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EVENTS, fixture_register, POOL_DRAW, POOLS_EVENT, REFEREES } from '../../../../test/apparatus_fixture';
import { fake_vault, type FakeVault } from '../../../../test/fake_vault';
import { MemoryStorage } from '../../../../test/memory_storage';
import { create_organizer_context } from '../../account/context';
import { where_key } from '../../competition/dispatch/keys';
import { set_bridge } from '../../host/bridge';
import { send_local_entries } from '../../host/notices';
import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { LocalServerStatus } from '../../lan/local_server';
import { set_pushed_pistes } from '../../lan/pushed_pistes';
import type { Entry } from '../../log/entry';
import { LogRegister } from '../../log/register';
import { ConsoleState } from './console.svelte';

const C = 'c0ffee00-0000-4000-8000-000000000002';
const tr = make_translator('en', 'en-GB', null, ENGLISH);
const RUNNING: LocalServerStatus = { running: true, competitionId: C, port: 50180, hostToken: 'h', hostDevicePrefix: 'host' };

let vault: FakeVault;
let stop: (() => void) | null = null;

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.stubGlobal('sessionStorage', new MemoryStorage());
  vault = fake_vault();
  set_bridge(vault);
  vault.logs.set(C, fixture_register().entries);
  vault.answers.set('local_server_status', () => RUNNING);
});
afterEach(() => {
  stop?.();
  stop = null;
  set_bridge(undefined);
  set_pushed_pistes('');
  vi.unstubAllGlobals();
});

type Lists = Record<string, { exact: string[]; prefixes: string[] }>;
type Board = { piste: string }[];
const last = (command: string) => vault.calls.filter((c) => c.command === command).at(-1)?.args;
const count = (command: string) => vault.calls.filter((c) => c.command === command).length;

/** The console of the fixture's pools event, open on the hosting laptop; the LAN server answers the event's page and takes no log. */
async function hosting_console(): Promise<ConsoleState> {
  const answer = { event: EVENTS[0], events: EVENTS, competition: { name: 'Hall Open' }, referees: REFEREES };
  const fetcher = vi.fn(async (url: RequestInfo | URL) =>
    String(url).endsWith(`/api/competitions/${C}/events/${POOLS_EVENT}`)
      ? new Response(JSON.stringify(answer), { status: 200 })
      : new Response('{}', { status: 503 }),
  ) as unknown as typeof fetch;
  const ctx = create_organizer_context({ translator: () => tr, fetcher });
  await ctx.refreshLocalServer();
  expect(ctx.lan()?.mode).toBe('host');
  const view = new ConsoleState(ctx, C, POOLS_EVENT);
  await view.load();
  expect(view.status).toBe('ready');
  stop = view.start();
  await vi.waitFor(() => expect(view.open).toBe(true));
  return view;
}

// Pool 2 of the fixture is on piste 2 with no referee: it moves to piste 6, with Rita.
const POOL_2 = where_key(POOLS_EVENT, `pool/${POOL_DRAW}/2`);
const rita_on_pool_2 = { piste: '6', referee: 'Rita Ref', official: 'r1' };
const pistes = () => (last('local_server_push_pistes')!.pistes as Board).map((p) => p.piste);

describe('the console on the hosting laptop', () => {
  it('hands the server new lists and the feed after its own write', async () => {
    const view = await hosting_console();
    await vi.waitFor(() => expect(count('local_server_push_pistes')).toBeGreaterThan(0));
    const before = structuredClone((last('local_server_set_permissions')!.permissions as Lists).r1);
    expect(pistes()).not.toContain('6');
    const [sets, pushes] = [count('local_server_set_permissions'), count('local_server_push_pistes')];

    await view.write([[POOL_2, rita_on_pool_2]]);
    await vi.waitFor(() => expect(count('local_server_set_permissions')).toBeGreaterThan(sets));
    await vi.waitFor(() => expect(count('local_server_push_pistes')).toBeGreaterThan(pushes));
    const after = (last('local_server_set_permissions')!.permissions as Lists).r1;
    expect(after).not.toEqual(before);
    expect([...after.exact, ...after.prefixes].some((k) => k.includes(`/${POOL_DRAW}/`) && !before.exact.includes(k))).toBe(true);
    expect(pistes()).toContain('6');
  });

  it('hands them over for an entry another page of this laptop stored', async () => {
    await hosting_console();
    await vi.waitFor(() => expect(count('local_server_push_pistes')).toBeGreaterThan(0));
    const pushes = count('local_server_push_pistes');
    const sets = count('local_server_set_permissions');
    // The dispatch page, in another window, stores it and tells the others.
    const other = new LogRegister('other.01', vault.logs.get(C)!);
    const entry: Entry = other.write(POOL_2, rita_on_pool_2);
    vault.logs.get(C)!.push(entry);
    send_local_entries({ id: C, from: 'other.01', entries: [entry] });
    await vi.waitFor(() => expect(count('local_server_set_permissions')).toBeGreaterThan(sets));
    await vi.waitFor(() => expect(pistes()).toContain('6'));
  });
});
