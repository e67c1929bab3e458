import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage } from '../../../test/memory_storage';
import { fake_vault } from '../../../test/fake_vault';
import english from '../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../i18n/translator';
import { set_bridge } from '../host/bridge';
import { store_lan_session, type LanSession } from '../lan/session';
import type { LocalServerStatus } from '../lan/local_server';
import { cached_get } from './get_cache';
import { create_organizer_context, service_base, type OrganizerState } from './context';
import { route_of } from './routing';
import { sign_in_code, sign_in_email, sign_out } from './sign_in';

const C = '11111111-1111-4111-8111-111111111111';
const OTHER = '22222222-2222-4222-8222-222222222222';
const tr = make_translator('en', 'en-GB', null, english as Catalogue);

const hosting: LocalServerStatus = { running: true, competitionId: C, port: 50180, hostToken: 'host-tok', hostDevicePrefix: 'host-ab' };
const organiser: LanSession = {
  base: 'http://192.168.1.10:50180',
  token: 'lan-tok',
  peerId: 'p1',
  role: 'organizer',
  competitionId: C,
  competitionName: 'Open',
  devicePrefix: 'd-1',
  official: null,
};

type Call = { url: string; auth: string | null };

function context(
  setting: { signedIn: boolean; host?: boolean; client?: boolean },
  answer: (url: string) => Response | Promise<Response> = () => Response.json({ ok: 1 }),
) {
  const calls: Call[] = [];
  if (setting.signedIn) {
    localStorage.setItem('vanto-token', 'acct-tok');
    localStorage.setItem('vanto-account', JSON.stringify({ id: 'acct1', name: 'A' }));
  }
  if (setting.client) store_lan_session(organiser);
  const ctx = create_organizer_context({
    base: 'https://maker.example',
    translator: () => tr,
    fetcher: (async (url: string, init?: RequestInit) => {
      calls.push({ url, auth: new Headers(init?.headers).get('authorization') });
      return answer(url);
    }) as typeof fetch,
  });
  if (setting.host) ctx.setLocalServerStatus(hosting);
  return { ctx, calls };
}

const addForm = (action: string) => {
  const f = new FormData();
  f.set('action', action);
  return f;
};

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  set_bridge(null);
});
afterEach(() => {
  vi.unstubAllGlobals();
  set_bridge(undefined);
});

describe('the request router', () => {
  it.each([
    // setting, path, method, body, destination
    ['host, signed in', `/competitions/${C}/log`, 'POST', null, 'lan'],
    ['host, signed in', `/competitions/${C}`, 'GET', null, 'service'],
    ['host, signed in', `/competitions/${C}`, 'POST', 'add', 'service'],
    ['host, signed out', `/competitions/${C}`, 'GET', null, 'lan'],
    ['host, signed out', `/competitions/${C}/events/${OTHER}`, 'GET', null, 'lan'],
    ['host, signed out', `/competitions/${C}/events/${OTHER}/entries`, 'GET', null, 'local'],
    ['host, signed out', `/competitions/${C}`, 'post', 'rename', 'lan'],
    ['host, signed out', `/competitions/${C}`, 'POST', 'remove', 'local'],
    ['host, signed out', `/competitions/${OTHER}`, 'GET', null, 'local'],
    ['host, signed out', '/competitions', 'GET', null, 'local'],
    ['client', '/venues', 'GET', null, 'lan'],
    ['client', '/me', 'GET', null, 'lan'],
    ['signed out', '/venues/x', 'POST', 'details', 'local'],
    ['signed out', '/me', 'GET', null, 'service'],
    ['signed in', '/competitions', 'GET', null, 'service'],
  ] as const)('%s: %s %s %s → %s', (setting, path, method, action, destination) => {
    const { ctx } = context({ signedIn: setting.includes('signed in'), host: setting.startsWith('host'), client: setting === 'client' });
    expect(route_of(ctx, path, { method, body: action ? addForm(action) : undefined })).toBe(destination);
  });

  it('sends LAN requests with the LAN token and service requests with the account token', async () => {
    const { ctx, calls } = context({ signedIn: true, host: true });
    const { api_request } = await import('./routing');
    await api_request(ctx, `/competitions/${C}/log`, { method: 'POST', body: '{}' });
    await api_request(ctx, `/competitions/${C}`);
    await api_request(ctx, '/me', { headers: { authorization: 'Bearer mine' } });
    expect(calls).toEqual([
      { url: `http://127.0.0.1:50180/api/competitions/${C}/log`, auth: 'Bearer host-tok' },
      { url: `https://maker.example/api/competitions/${C}`, auth: 'Bearer acct-tok' },
      { url: 'https://maker.example/api/me', auth: 'Bearer mine' },
    ]);
  });

  it('hands a metadata action to the host’s LAN server when the service cannot be reached', async () => {
    const { ctx, calls } = context({ signedIn: true, host: true }, (url) => {
      if (url.startsWith('https://')) throw new TypeError('fetch failed');
      return Response.json({ done: 'added' });
    });
    const { api_request } = await import('./routing');
    const response = await api_request(ctx, `/competitions/${C}`, { method: 'POST', body: addForm('add') });
    expect(await response.json()).toEqual({ done: 'added' });
    expect(calls.map((c) => c.url)).toEqual([`https://maker.example/api/competitions/${C}`, `http://127.0.0.1:50180/api/competitions/${C}`]);
    await expect(api_request(ctx, `/competitions/${C}`, { method: 'POST', body: addForm('remove') })).rejects.toThrow('fetch failed');
  });
});

describe('joined roles and their log routes', () => {
  it.each([
    ['organizer', `http://192.168.1.10:50180/api/competitions/${C}/log`],
    ['desk', `http://192.168.1.10:50180/referee/${C}/log`],
    ['referee', `http://192.168.1.10:50180/referee/${C}/log`],
  ] as const)('a %s sends its entries to %s with its own token', async (role, url) => {
    store_lan_session({ ...organiser, role });
    const { ctx, calls } = context({ signedIn: false });
    expect(ctx.lan()).toMatchObject({ mode: 'client', role });
    await ctx.logPost(C)({ method: 'POST', headers: {}, body: '{}' });
    expect(calls).toEqual([{ url, auth: 'Bearer lan-tok' }]);
  });

  it('keeps an earlier session of the competition, with its token and route, when the device joins again', async () => {
    store_lan_session({ ...organiser, role: 'desk', token: 'old-tok', devicePrefix: 'acc.c-old111' });
    // Joined again, the laptop now reached under another address.
    store_lan_session({ ...organiser, base: 'http://10.0.0.7:50180', role: 'desk', token: 'new-tok', devicePrefix: 'acc.c-new222' });
    const { ctx, calls } = context({ signedIn: false });
    const earlier = ctx.earlierSessions(C);
    expect(earlier.map((e) => e.devicePrefix)).toEqual(['acc.c-old111']);
    await earlier[0].post({ method: 'POST', headers: {}, body: '{}' });
    expect(calls).toEqual([{ url: `http://10.0.0.7:50180/referee/${C}/log`, auth: 'Bearer old-tok' }]);
    // The server renamed its log: the stored prefixes follow.
    ctx.followRenames(C, [{ from: 'acc.', to: 'org.' }], null);
    expect(ctx.lan()?.devicePrefix).toBe('org.c-new222');
    expect(ctx.earlierSessions(C).map((e) => e.devicePrefix)).toEqual(['org.c-old111']);
  });
});

describe('cached GET', () => {
  const down = () => new Response('{}', { status: 503 });

  it.each([
    ['a copy in local storage', 'local', { from: 'local storage' }],
    ['a copy only in the vault cache', 'vault', { from: 'vault' }],
  ] as const)('answered 503 with %s returns the copy', async (_, where, expected) => {
    const vault = fake_vault();
    set_bridge(vault);
    const { ctx } = context({ signedIn: true }, down);
    const key = 'vanto-api:acct1:/competitions';
    if (where === 'local') localStorage.setItem(key, JSON.stringify(expected));
    else vault.cache.set(key, JSON.stringify(expected));
    expect(await cached_get(ctx, '/competitions')).toEqual(expected);
  });

  it('fails with the status when nothing is cached, and keeps a good answer for later', async () => {
    let up = false;
    const { ctx } = context({ signedIn: true }, () => (up ? Response.json({ n: 1 }) : down()));
    await expect(cached_get(ctx, '/competitions')).rejects.toThrow('vanto answered 503');
    up = true;
    expect(await cached_get(ctx, '/competitions')).toEqual({ n: 1 });
    up = false;
    expect(await cached_get(ctx, '/competitions')).toEqual({ n: 1 });
    expect(localStorage.getItem('vanto-api:acct1:/competitions')).toBe('{"n":1}');
  });

  it('reads the host’s competition page from its LAN server when the service fails', async () => {
    const { ctx, calls } = context({ signedIn: true, host: true }, (url) => (url.startsWith('http://127') ? Response.json({ lan: true }) : down()));
    expect(await cached_get(ctx, `/competitions/${C}`)).toEqual({ lan: true });
    expect(calls.map((c) => c.url)).toEqual([`https://maker.example/api/competitions/${C}`, `http://127.0.0.1:50180/api/competitions/${C}`]);
    await expect(cached_get(ctx, '/venues')).rejects.toThrow('vanto answered 503');
  });

  it('signed out, answers from the local mode without caching; a failure names this device', async () => {
    const { ctx } = context({ signedIn: false });
    expect(await cached_get(ctx, '/competitions')).toEqual({ competitions: [], refereeing: [] });
    await expect(cached_get(ctx, `/competitions/${C}`)).rejects.toThrow('This device answered 404');
    expect(localStorage.length).toBe(0);
  });

  it('caches LAN answers under the competition’s LAN scope', async () => {
    const { ctx } = context({ signedIn: false, client: true });
    await cached_get(ctx, '/venues');
    expect(localStorage.getItem(`vanto-api:lan:${C}:/venues`)).toBe('{"ok":1}');
  });
});

describe('sign-out and leaving the LAN', () => {
  it('removes the account’s cached answers and the LAN answers, and keeps other accounts’', async () => {
    const vault = fake_vault();
    set_bridge(vault);
    const { ctx } = context({ signedIn: true });
    localStorage.setItem('vanto-api:acct1:/competitions', '{}');
    localStorage.setItem(`vanto-api:lan:${C}:/competitions/${C}`, '{}');
    localStorage.setItem('vanto-api:acct2:/competitions', '{}');
    localStorage.setItem('vanto-machines-competition', C);
    vault.cache.set('vanto-api:acct1:/venues', '{}');
    const went: string[] = [];
    (ctx as { goto: (p: string) => void }).goto = (p) => went.push(p);
    await sign_out(ctx as OrganizerState);
    expect(ctx.token()).toBeNull();
    expect(ctx.account()).toBeNull();
    expect([...Array(localStorage.length).keys()].map((i) => localStorage.key(i))).toEqual(['vanto-api:acct2:/competitions']);
    expect(vault.cache.size).toBe(0);
  });

  it('leaving the LAN forgets the session and its cached answers', () => {
    const { ctx } = context({ signedIn: false, client: true });
    localStorage.setItem(`vanto-api:lan:${C}:/venues`, '{}');
    expect(ctx.lan()?.mode).toBe('client');
    ctx.leaveLan();
    expect(ctx.lan()).toBeNull();
    // Only what a later session needs to deliver this one's waiting entries stays.
    expect(Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i))).toEqual(['vanto-lan-earlier']);
    expect(JSON.parse(localStorage.getItem('vanto-lan-earlier')!)).toEqual([
      { competitionId: C, token: organiser.token, role: 'organizer', devicePrefix: organiser.devicePrefix },
    ]);
  });

  it('an account that is not JSON counts as signed out and is removed', () => {
    localStorage.setItem('vanto-token', 't');
    localStorage.setItem('vanto-account', '{not json');
    const ctx = create_organizer_context({ translator: () => tr });
    expect(ctx.account()).toBeNull();
    expect(localStorage.getItem('vanto-account')).toBeNull();
  });

  it.each(['[1]', '"acct1"', '{"id":7,"name":"A"}'])('a stored account %s that is not an account is removed', (stored) => {
    localStorage.setItem('vanto-token', 't');
    localStorage.setItem('vanto-account', stored);
    expect(create_organizer_context({ translator: () => tr }).account()).toBeNull();
    expect(localStorage.getItem('vanto-account')).toBeNull();
  });
});

describe('sign-in', () => {
  const page = () => new Response('<!doctype html><title>vanto</title>', { headers: { 'content-type': 'text/html' } });
  const BAD = 'vanto sent an answer this app can’t read. Try again in a moment.';

  it.each([
    // Nothing of the service's behind the origin: its page answers 200.
    ['a page answering the e-mail step', 'email', page, BAD],
    ['a page answering the code step', 'code', page, BAD],
    ['a code answer without a token', 'code', () => Response.json({ account: { id: 'a1', name: 'A' } }), BAD],
    ['a code answer whose account has no id', 'code', () => Response.json({ token: 't', account: { name: 'A' } }), BAD],
    ['a refusal with its problem', 'code', () => Response.json({ problem: 'That code has expired.' }, { status: 400 }), 'That code has expired.'],
    ['a refusal without one', 'email', () => new Response('', { status: 502 }), 'vanto answered 502'],
  ] as const)('fails on %s', async (_, step, answer, problem) => {
    const { ctx } = context({ signedIn: false }, answer);
    const r = step === 'email' ? await sign_in_email(ctx, 'a@b.c') : await sign_in_code(ctx, 'a@b.c', '123456');
    expect(r).toEqual({ ok: false, problem });
  });

  it('goes through to the configured service origin with the code’s answer', async () => {
    set_bridge({ ...fake_vault(), serviceOrigin: 'http://127.0.0.1:5555/' });
    const calls: string[] = [];
    const ctx = create_organizer_context({
      base: service_base('https://build.example'),
      translator: () => tr,
      fetcher: (async (url: string) => {
        calls.push(url);
        return url.endsWith('/code') ? Response.json({ token: 'tok', account: { id: 'a1', name: '' } }) : Response.json({});
      }) as typeof fetch,
    });
    expect(await sign_in_email(ctx, 'a@b.c')).toEqual({ ok: true });
    expect(await sign_in_code(ctx, 'a@b.c', '123456')).toEqual({ ok: true, token: 'tok', account: { id: 'a1', name: '' }, needName: true });
    expect(calls).toEqual(['http://127.0.0.1:5555/api/sign-in', 'http://127.0.0.1:5555/api/sign-in/code']);
    set_bridge(null);
    expect(service_base('https://build.example')).toBe('https://build.example');
  });
});
