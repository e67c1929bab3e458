import { describe, expect, it } from 'vitest';

import { console_events, open_item, open_name, window_title } from './shell';

const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
const lists = { competitions: [{ id: C, name: 'Hall Open' }], venues: [], payouts: [], events: [] };

describe('shell', () => {
  it.each([
    [`/competitions/${C}`, 'Hall Open · vanto'],
    [`/competitions/${C}/events/${C}`, 'Hall Open · vanto'],
    [`/competitions/${C.toUpperCase()}`, 'vanto'],
    ['/competitions/new', 'vanto'],
    [`/venues/${C}`, 'vanto'],
  ])('titles the window for %s', (path, title) => {
    expect(window_title(open_name(path, lists))).toBe(title);
  });

  it('names the open item and lists only events without uploaded results', () => {
    expect(open_item(`/payouts/${C}`)).toEqual({ kind: 'payouts', id: C });
    const e = (id: string, uploaded?: boolean) => ({ id, category: 'Senior', gender: 'men', weapon: 'foil', uploaded });
    expect(console_events([e('a'), e('b', true)]).map((x) => x.id)).toEqual(['a']);
  });
});
