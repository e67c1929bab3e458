import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EVENTS, fixture_register, POOLS_EVENT, RELAY_EVENT } from '../../../test/apparatus_fixture';
import { fake_vault, type FakeVault } from '../../../test/fake_vault';
import { MemoryStorage } from '../../../test/memory_storage';
import english from '../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../i18n/translator';
import { set_bridge } from '../host/bridge';
import { store_lan_session } from './session';
import type { LocalServerStatus } from './local_server';
import { create_organizer_context } from '../account/context';
import { is_chromeless, lan_served_redirect } from '../shell/chrome';
import { join_link, start_hosting, sync_competition_meta, watch_local_server } from './hosting';
import { card_prefix } from '../competition/cards/keys';
import { uplink_keeper } from './uplink_keeper';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
let vault: FakeVault;
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  vault = fake_vault();
  set_bridge(vault);
});
afterEach(() => {
  vi.unstubAllGlobals();
  set_bridge(undefined);
});

describe('the root layout', () => {
  it('refreshes the status on start/stop reasons, and on others only while not running', async () => {
    let running = false;
    vault.answers.set('local_server_status', () => ({ running, competitionId: 'c1', port: 50180 }));
    const ctx = create_organizer_context({ translator: () => tr });
    const stop = watch_local_server(ctx, () => {});
    await flush();
    const asked = () => vault.calls.filter((c) => c.command === 'local_server_status').length;
    expect(asked()).toBe(2);
    vault.emit('local-server-changed', 'session');
    await flush();
    expect(asked()).toBe(3);
    running = true;
    vault.emit('local-server-changed', 'started');
    await flush();
    vault.emit('local-server-changed', 'log');
    vault.emit('local-server-changed', 'meta');
    await flush();
    expect(asked()).toBe(4);
    expect(ctx.localServerStatus()?.running).toBe(true);
    stop();
  });

  it('runs the uplink only while hosting signed in, and restarts it when the token changes', async () => {
    vi.useFakeTimers();
    const ctx = create_organizer_context({
      base: 'https://cloud.example',
      translator: () => tr,
      fetcher: (async () => new Response('{}', { status: 503 })) as unknown as typeof fetch,
    });
    const keeper = uplink_keeper(ctx, () => {});
    const hosting: LocalServerStatus = { running: true, competitionId: 'c1', port: 9, hostToken: 'h', hostDevicePrefix: 'host' };
    ctx.setLocalServerStatus(hosting);
    keeper.update();
    expect(ctx.uplink()).toBeNull();
    ctx.setSignedIn('t1', { id: 'a1' });
    keeper.update();
    await vi.advanceTimersByTimeAsync(0);
    expect(ctx.uplink()?.status).toBe('offline');
    ctx.setSignedIn('t2', { id: 'a1' });
    keeper.update();
    ctx.setLocalServerStatus({ ...hosting, running: false });
    keeper.update();
    expect(ctx.uplink()).toBeNull();
    keeper.stop();
    vi.useRealTimers();
  });

  it.each([
    ['/competitions', null, '/join'],
    ['/competitions', 'referee', '/referee/c1'],
    ['/competitions/c1', 'display', '/pistes/c1?kiosk=1'],
    ['/competitions/c1', 'organizer', null],
    ['/referee/c1', null, null],
    ['/join', null, null],
  ] as const)('a LAN-served page %s with a %s session goes to %s', (path, role, to) => {
    if (role) store_lan_session({ base: '', token: 't', peerId: '', role, competitionId: 'c1', competitionName: '', devicePrefix: 'd', official: null });
    expect(lan_served_redirect(path, true)).toBe(to);
    expect(lan_served_redirect(path, false)).toBeNull();
  });

  it('knows the pages without organiser chrome and builds join links', () => {
    expect(['/referee/x', '/captain/x', '/pistes/x'].every((p) => is_chromeless(p, false))).toBe(true);
    expect(is_chromeless('/join', false)).toBe(false);
    expect(is_chromeless('/join', true)).toBe(true);
    const status: LocalServerStatus = {
      running: true,
      competitionId: 'c1',
      port: 50180,
      addresses: [{ kind: 'wifi', network: 'wlan0', ip: '192.168.1.4' }],
      displayPublic: true,
    };
    expect(join_link(status, 'desk', 'K7M 4NP', 'c1')).toBe('http://192.168.1.4:50180/join?code=K7M%204NP');
    expect(join_link(status, 'display', 'X', 'c1')).toBe('http://192.168.1.4:50180/pistes/c1?kiosk=1');
  });
});

describe('taking over as server', () => {
  it('leaves the joined LAN and hosts without leaving the page', async () => {
    store_lan_session({
      base: 'http://192.168.1.20:50180',
      token: 't',
      peerId: 'p',
      role: 'organizer',
      competitionId: 'c1',
      competitionName: 'Harbour Cup',
      devicePrefix: 'd1',
      official: null,
    });
    const went: string[] = [];
    const ctx = create_organizer_context({ translator: () => tr, goto: (p) => went.push(p) });
    const started: LocalServerStatus = { running: true, competitionId: 'c1', port: 50180, hostToken: 'h', hostDevicePrefix: 'host' };
    vault.answers.set('local_server_start', () => started);
    vault.answers.set('local_server_status', () => started);
    expect(ctx.lan()?.mode).toBe('client');
    const data = { competitionId: 'c1', accountId: null, competition: { id: 'c1' }, events: [], organisers: [], referees: [], screens: [] };
    expect(await start_hosting(ctx, data)).toEqual(started);
    expect(went).toEqual([]);
    expect(ctx.lan()?.mode).toBe('host');
    expect(vault.calls.find((c) => c.command === 'local_server_start')?.args).toMatchObject({ args: { competitionId: 'c1', hostAccount: 'local' } });
  });
});

describe('the lists handed to the server', () => {
  it('are computed from the stored log when hosting starts and on every change while hosted', async () => {
    vault.logs.set('c1', fixture_register().entries as never);
    const ctx = create_organizer_context({ translator: () => tr, goto: () => {} });
    const running: LocalServerStatus = { running: true, competitionId: 'c1', port: 50180, hostToken: 'h', hostDevicePrefix: 'host' };
    vault.answers.set('local_server_start', () => running);
    vault.answers.set('local_server_status', () => running);
    const data = {
      competitionId: 'c1',
      accountId: null,
      competition: { id: 'c1' },
      events: EVENTS.map((e) => ({ id: e.id })),
      organisers: [],
      referees: [{ id: 'r1', label: 'Rita Ref' }, { id: 'r9' }],
      screens: [],
    };
    await start_hosting(ctx, data);
    type Meta = { refereePermissions: Record<string, { exact: string[]; prefixes: string[] }>; captainPermissions: Record<string, { exact: string[] }> };
    const started = (vault.calls.find((c) => c.command === 'local_server_start')?.args as { args: { meta: Meta } }).args.meta;
    expect(started.refereePermissions.r1.prefixes).toContain(card_prefix(POOLS_EVENT));
    expect(started.refereePermissions.r9).toEqual({ exact: [], prefixes: [] });
    expect(Object.keys(started.captainPermissions).some((k) => k.startsWith(`${RELAY_EVENT}:`))).toBe(true);

    await sync_competition_meta(ctx, data);
    const synced = vault.calls.find((c) => c.command === 'local_server_sync_meta')?.args as { meta: Meta };
    expect(synced.meta.refereePermissions).toEqual(started.refereePermissions);
    expect(synced.meta.captainPermissions).toEqual(started.captainPermissions);
  });
});
