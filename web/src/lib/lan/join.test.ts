import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage } from '../../../test/memory_storage';
import { join_url } from './addresses';
import { address_to_base, fields_from_query, format_join_code, join_lan, lan_base_of, submit_join, UNREACHABLE } from './join';
import { lan_page_redirect, load_lan_session, type LanSession } from './session';

beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));
afterEach(() => vi.unstubAllGlobals());

const session: LanSession = {
  base: 'http://192.168.1.10:50180',
  token: 't',
  peerId: 'p',
  role: 'referee',
  competitionId: 'c1',
  competitionName: 'Open',
  devicePrefix: 'ref-1',
  official: { id: 'o1', label: 'Ref' },
};

describe('the join form', () => {
  it.each([
    ['k7m 4np', 'K7M-4NP'],
    ['k7-m4', 'K7M4'],
    ['K7M4NPX', 'K7M4NPX'],
  ])('format_join_code(%s) = %s', (typed, shown) => expect(format_join_code(typed)).toBe(shown));

  it.each([
    ['192.168.1.10', 'http://192.168.1.10:50180', true],
    ['192.168.1.10:8080', 'http://192.168.1.10:8080', true],
    ['http://hall.local:50180/', 'http://hall.local:50180', true],
    ['https://192.168.1.10', 'https://192.168.1.10', false],
    ['evil.example.com', 'http://evil.example.com:50180', false],
    ['192.168.1.10:50180/admin', 'http://192.168.1.10:50180/admin', false],
  ])('address %s becomes %s, joinable: %s', (typed, base, ok) => {
    expect(address_to_base(typed)).toBe(base);
    expect(lan_base_of(typed) !== null).toBe(ok);
  });

  it('fills empty fields from the query, and a host only when it is on the LAN', () => {
    const empty = { address: '', code: '', label: '' };
    expect(fields_from_query(empty, new URLSearchParams('code=k7m4np&host=192.168.1.9'))).toEqual({ address: '192.168.1.9', code: 'K7M-4NP', label: '' });
    expect(fields_from_query(empty, new URLSearchParams('host=phish.example.com')).address).toBe('');
    expect(fields_from_query({ ...empty, code: 'ABC' }, new URLSearchParams('code=zzz')).code).toBe('ABC');
  });

  it('refuses to send a code to an address outside the LAN, and goes by role after a join', async () => {
    const fetcher = vi.fn(async () => Response.json({ ...session, role: 'display' }));
    const deps = { servedFromLan: false, translate: (k: string) => k, fetcher: fetcher as unknown as typeof fetch };
    expect(await submit_join({ address: 'phish.example.com', code: 'K7M-4NP', label: '' }, deps)).toEqual({ ok: false, problem: 'join_address_not_lan' });
    expect(fetcher).not.toHaveBeenCalled();
    expect(await submit_join({ address: '192.168.1.10', code: ' K7M-4NP ', label: ' iPad ' }, deps)).toEqual({ ok: true, goto: '/pistes/c1?kiosk=1' });
    expect(fetcher).toHaveBeenCalledWith('http://192.168.1.10:50180/api/lan/join', expect.objectContaining({ body: '{"code":"K7M-4NP","label":"iPad"}' }));
    expect(load_lan_session()?.base).toBe('http://192.168.1.10:50180');
  });
});

describe('joining', () => {
  it.each([
    [() => Response.json({ problem: 'Invalid or expired join code' }, { status: 401 }), 'Invalid or expired join code'],
    [() => new Response('oops', { status: 502 }), 'Local server answered 502'],
    [() => Response.json({ token: 't', role: 'organizer' }), 'Local server answered 200'],
    [() => Promise.reject(new TypeError('fetch failed')), UNREACHABLE],
  ])('a failure gives its problem (%#)', async (answer, problem) => {
    expect(await join_lan('http://hall.local/', 'X', '', answer as unknown as typeof fetch)).toEqual({ ok: false, problem });
  });

  it('stores sessions only with the four roles and fills what is missing', () => {
    localStorage.setItem('vanto-lan-session', JSON.stringify({ ...session, role: 'captain' }));
    expect(load_lan_session()).toBeNull();
    localStorage.setItem('vanto-lan-session', JSON.stringify({ token: 't', role: 'desk', competitionId: 'c1', devicePrefix: 'd', official: { id: 1 } }));
    expect(load_lan_session()).toEqual({
      base: '',
      token: 't',
      peerId: '',
      role: 'desk',
      competitionId: 'c1',
      competitionName: '',
      devicePrefix: 'd',
      official: null,
    });
    expect(join_url({ port: 50180, addresses: [{ kind: 'cable', network: 'eth0', ip: '10.0.0.2' }] })).toBe('http://10.0.0.2:50180');
    expect(join_url({ port: 50180, addresses: [] })).toBeNull();
  });

  it.each([
    [null, '/join'],
    [{ ...session, role: 'organizer' as const }, null],
    [session, '/referee/c1'],
    [{ ...session, role: 'display' as const }, '/pistes/c1?kiosk=1'],
  ])('a LAN-served organiser page with session %# goes to %s', (s, to) => expect(lan_page_redirect(s)).toBe(to));
});
