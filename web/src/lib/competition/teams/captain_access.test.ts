// Captain codes and the addresses of the captain portal.
import { describe, expect, it } from 'vitest';

import type { Json } from '../../log/entry';
import { LogRegister } from '../../log/register';
import { counting, scripted } from '../../../../test/random_sources';
import {
  captain_base,
  CODE_ALPHABET,
  local_links,
  missing_code_writes,
  new_captain_code,
  normalize_captain_code,
  rotate_code_writes,
  team_link,
  used_codes,
} from './captain_access';
import { team_key } from './keys';
import { crypto_source } from './random';

describe('captain codes', () => {
  it('draws four letters of the alphabet without 0, O, 1 or I, each letter as often as the others', () => {
    expect(CODE_ALPHABET).toHaveLength(32);
    expect(CODE_ALPHABET).not.toMatch(/[01OI]/);
    const counts = new Map<string, number>();
    const source = crypto_source();
    for (let i = 0; i < 8000; i++) {
      const code = new_captain_code(new Set(), source);
      expect(code).toMatch(/^[A-HJ-NP-Z2-9]{4}$/);
      for (const ch of code) counts.set(ch, (counts.get(ch) ?? 0) + 1);
    }
    // 32,000 letters: 1,000 each expected; a fair draw stays well inside ±20 %.
    expect(counts.size).toBe(32);
    for (const n of counts.values()) expect(Math.abs(n - 1000)).toBeLessThan(200);
  });

  it('avoids codes in use, and falls back to a random eight-letter code when every draw collides', () => {
    expect(new_captain_code(new Set(['AAAA']), scripted([0, 0, 0, 0, 1 / 256, 1 / 256, 1 / 256, 1 / 256]))).toBe('BBBB');
    const first = new_captain_code(new Set(), scripted([0]));
    const fallback = new_captain_code(new Set([first]), scripted([0]));
    expect(fallback).toBe('AAAAAAAA');
    const random = new_captain_code(new Set([first]), { getRandomValues: (a) => (a.length === 4 ? a.fill(0) : a.map((_, i) => i * 9)) as typeof a });
    expect(random).toMatch(/^[A-Z2-9]{8}$/);
    expect(random).not.toBe('AAAAAAAA');
  });

  it.each([
    ['ab-c d', 'ABCD'],
    [' x7y8z9w0q ', 'X7Y8Z9W0'],
    ['çé', ''],
  ])('normalises a typed code %j', (typed, code) => {
    expect(normalize_captain_code(typed)).toBe(code);
  });

  it('gives every team without a code one in one batch, rotates one, and leaves unreadable records alone', () => {
    const r = new LogRegister('d.1');
    r.write(team_key('e', 'a'), { name: 'A', club: '', nation: '', rank: null, captainCode: 'AAAA', note: 'kept' });
    r.write(team_key('e', 'b'), { name: 'B', club: '', nation: '', rank: null });
    r.write(team_key('e', 'c'), { name: 7 } as Json);
    const writes = missing_code_writes(r.read(), 'e', ['a', 'b', 'c'], counting());
    expect(writes.map(([k]) => k)).toEqual([team_key('e', 'b')]);
    for (const [k, v] of writes) r.write(k, v);
    for (const [k, v] of rotate_code_writes(r.read(), 'e', 'a', counting(40))) r.write(k, v);
    expect(r.heads(team_key('e', 'a'))[0].value).toMatchObject({ name: 'A', note: 'kept' });
    const codes = used_codes(r.read(), 'e');
    expect(codes.size).toBe(2);
    expect(codes.has('AAAA')).toBe(false);
    expect(rotate_code_writes(r.read(), 'e', 'c', counting())).toEqual([]);
  });
});

describe('the portal’s address', () => {
  it.each<[string, Parameters<typeof captain_base>[0], string]>([
    [
      'hosting: the first address and the port',
      {
        lan: { mode: 'host', base: 'http://127.0.0.1:8780' },
        status: { addresses: [{ ip: '192.168.1.20' }, { ip: '10.0.0.2' }], port: 8780 },
        origin: 'app://x',
      },
      'http://192.168.1.20:8780',
    ],
    [
      'hosting on an IPv6 address',
      { lan: { mode: 'host', base: '' }, status: { addresses: [{ ip: 'fe80::1' }], port: 8780 }, origin: '' },
      'http://[fe80::1]:8780',
    ],
    ['hosting with no address', { lan: { mode: 'host', base: '' }, status: { addresses: [], port: 8780 }, origin: 'http://x' }, ''],
    [
      'a LAN client: the session’s base',
      { lan: { mode: 'client', base: 'http://192.168.1.20:8780/' }, status: null, origin: 'http://x' },
      'http://192.168.1.20:8780',
    ],
    ['otherwise the page’s origin', { lan: null, status: null, origin: 'https://vanto.test/' }, 'https://vanto.test'],
  ])('%s', (_name, input, base) => {
    expect(captain_base(input)).toBe(base);
  });

  it('links a team with event, team and code in that order', () => {
    expect(team_link('http://h:1', 'c1', 'e 1', 't&1', 'AB2C')).toBe('http://h:1/captain/c1?event=e+1&team=t%261&code=AB2C');
    expect(local_links('http://h:1', 'c1', 'e1', [{ id: 't1', code: 'ABCD' }])).toEqual({
      portal: 'http://h:1/captain/c1?event=e1',
      teams: new Map([['t1', { link: 'http://h:1/captain/c1?event=e1&team=t1&code=ABCD', code: 'ABCD' }]]),
    });
  });
});
