import { describe, expect, it } from 'vitest';

import {
  board_feed,
  board_options,
  board_search,
  board_source,
  page_count,
  page_layout,
  page_of,
  pcard_badge,
  strip_navigation,
  strip_payload,
  toggle_piste,
  type SourceContext,
} from './board_options';

const C = 'c0ffee00-0000-4000-8000-000000000001';
const options = (q: string) => board_options(new URLSearchParams(q));

describe('the board’s address options', () => {
  it('reads the selection, the older single piste, the flags, and only a valid LAN base', () => {
    expect(options('pistes= 1 ,,Finals&mirror&kiosk=1&token=t%2B1')).toEqual({
      pistes: ['1', 'Finals'],
      mirror: true,
      kiosk: true,
      direct: false,
      base: '',
      token: 't+1',
    });
    expect(options('piste=4').pistes).toEqual(['4']);
    expect(options('pistes=&piste=4').pistes).toEqual([]);
    expect(options('base=http://192.168.1.10:50180//').base).toBe('http://192.168.1.10:50180');
    expect(options('base=https://evil.example.com').base).toBe('');
    expect(options('base=http://192.168.1.10:50180/x').base).toBe('');
  });

  const session = { competitionId: C, base: 'http://10.0.0.5:50180', token: 'lan-token' };
  const desktop: SourceContext = { desktop: true, servedFromLan: false, session: null };
  const browser: SourceContext = { desktop: false, servedFromLan: false, session };
  const served: SourceContext = { desktop: false, servedFromLan: true, session: { ...session, base: '' } };
  const root = `/api/lan/competitions/${C}/pistes`;
  it.each([
    ['the desktop with direct', 'direct=1&base=http://10.0.0.9:50180', desktop, { mode: 'direct' }],
    ['the desktop with no usable base', '', desktop, { mode: 'direct' }],
    [
      'the desktop with a display session of its own',
      '',
      { ...desktop, session },
      { mode: 'feed', feedUrl: `http://10.0.0.5:50180${root}?token=lan-token`, streamUrl: `http://10.0.0.5:50180${root}/stream?token=lan-token` },
    ],
    [
      'a page a LAN server served: same origin, the session’s token',
      '',
      served,
      { mode: 'feed', feedUrl: `${root}?token=lan-token`, streamUrl: `${root}/stream?token=lan-token` },
    ],
    [
      'the address’s token before the session’s',
      'token=a%26b',
      served,
      { mode: 'feed', feedUrl: `${root}?token=a%26b`, streamUrl: `${root}/stream?token=a%26b` },
    ],
    // The session's token never goes to a base someone put in the link.
    [
      'a base from the address that is not the session’s',
      'base=http://10.0.0.66:50180',
      browser,
      { mode: 'feed', feedUrl: `http://10.0.0.66:50180${root}`, streamUrl: `http://10.0.0.66:50180${root}/stream` },
    ],
    [
      'the session’s own base named in the address',
      'base=http://10.0.0.5:50180/',
      browser,
      { mode: 'feed', feedUrl: `http://10.0.0.5:50180${root}?token=lan-token`, streamUrl: `http://10.0.0.5:50180${root}/stream?token=lan-token` },
    ],
    [
      'a session of another competition',
      '',
      { ...browser, session: { ...session, competitionId: 'other' } },
      { mode: 'feed', feedUrl: root, streamUrl: `${root}/stream` },
    ],
  ])('takes its data from the right place: %s', (_, query, context, expected) => {
    expect(board_source(C, options(query), context)).toEqual(expected);
  });

  it('rewrites the selection and mirror in place, dropping the older piste option', () => {
    expect(board_search('?piste=3&kiosk=1', ['1', 'Finals'], true)).toBe('?kiosk=1&pistes=1%2CFinals&mirror');
    expect(board_search('?pistes=1&mirror', [], false)).toBe('');
  });
});

describe('the feed and the strip-view payloads', () => {
  it('fills every field of a record, drops what is no piste, and counts an unreadable feed as none', () => {
    const feed = board_feed({ title: 'Hall', pistes: [{ piste: '2', right: { name: 'A', score: 3, light: 'yes' } }, { state: 'F' }, null] });
    expect(feed?.pistes).toHaveLength(1);
    expect(feed?.pistes[0]).toMatchObject({ piste: '2', state: '', source: 'log', right: { name: 'A', score: '3', light: false }, left: { name: '' } });
    expect(board_feed({ title: 'Hall' })).toBeNull();
    expect(board_feed('nope')).toBeNull();
  });

  it('takes a strip-view payload of this competition only, and moves the window only to a board path', () => {
    expect(strip_payload({ competitionId: C, title: 'T', pistes: [] }, C)).toEqual({ title: 'T', pistes: [] });
    expect(strip_payload({ competitionId: 'other', title: 'T', pistes: [] }, C)).toBeNull();
    expect([`/pistes/${C}?pistes=2`, '/competitions', `/pistes/../competitions/${C}`, 'https://evil.example.com/pistes/'].map(strip_navigation)).toEqual([
      true,
      false,
      false,
      false,
    ]);
  });
});

describe('the board’s pages', () => {
  it('gives nine records two pages of 8 and 1, the second in layout "1"', () => {
    const nine = Array.from({ length: 9 }, (_, i) => i);
    expect(page_count(nine.length)).toBe(2);
    expect(page_of(nine, 1)).toEqual([8]);
    expect([0, 1, 2, 3, 4, 5, 6, 7, 8].map(page_layout)).toEqual(['1', '1', '2', '4', '4', '6', '6', '8', '8']);
    expect(page_count(0)).toBe(1);
  });

  it('reads P-cards in both spellings and toggles a piste in any case', () => {
    expect(['', '1', 'y', '2', 'R', '3', 'B', 'x'].map(pcard_badge)).toEqual(['', 'P-Y', 'P-Y', 'P-R', 'P-R', 'P-B', 'P-B', '']);
    expect(toggle_piste(['Piste A', '2'], 'piste a')).toEqual(['2']);
    expect(toggle_piste(['2'], ' 3 ')).toEqual(['2', '3']);
  });
});
