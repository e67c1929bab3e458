import { describe, expect, it, vi } from 'vitest';

import type { Json } from '../../log/entry';
import { key_value_pair, type Kind } from '../../log/keys';
import { NOTHING, read_key_value, read_value } from '../../log/readers';
import { LogRegister } from '../../log/register';
import './kinds';

const E = 'e1';
// [kind, key parts, stored value, value read back (NOTHING: no value)]
const CASES: [Kind, string[], Json, unknown][] = [
  [
    'fencer',
    ['f1'],
    { given: 'Ada', family: 'Okafor', club: 'Salle', rank: 3, second: 0, rating: 7 },
    { given: 'Ada', family: 'Okafor', club: 'Salle', nation: '', licence: '', rank: 3 },
  ],
  [
    'fencer',
    ['f1'],
    { name: 'Jean de la Tour', family: 'DE LA TOUR', gender: 'x', hidden: true },
    { given: 'Jean', family: 'DE LA TOUR', club: '', nation: '', licence: '', rank: null, hidden: true },
  ],
  ['fencer', ['f1'], { club: 'No name' }, NOTHING],
  ['present', ['f1'], true, true],
  ['present', ['f1'], 'yes', NOTHING],
  ['format', [], { pools: 2, de: 'yes' }, { pools: 2 }],
  ['targets', [], { pool: 5, rounds: [5, -1] }, { pool: 5 }],
  [
    'rounds',
    [],
    [
      { kind: 'pools', hits: 5, alone: 'no' },
      { kind: 'de', hits: 15, third: false },
    ],
    [
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 15, third: false },
    ],
  ],
  [
    'rounds',
    [],
    [
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 15 },
    ],
    NOTHING,
  ],
  ['rankings', [], ['fie', 'GBR'], ['fie', 'GBR']],
  ['rankings', [], ['fie', 3], NOTHING],
  ['seeding', [], { order: 'rating-age', protect: -4 }, { order: 'rating-age' }],
  ['bout', ['d1', 'a:b'], { hits: [5, 3], winner: 0 }, { hits: [5, 3], winner: 0 }],
  ['bout', ['d1', 'a:b'], { hits: [5, 3, 1], winner: 0 }, NOTHING],
  ['move', ['d1', 'f1'], { pool: 2, reason: 7 }, { pool: 2 }],
  ['late', ['d1', 'f1'], { pool: 'one' }, NOTHING],
  ['out', ['d1', 'f1'], 'excluded', 'excluded'],
  ['out', ['d1', 'f1'], 'gone', NOTHING],
  ['source', [], { event: 'p', stage: 1, draw: 'd', slice: 'all', order: ['a', 'b'] }, { event: 'p', stage: 1, draw: 'd', slice: 'all', order: ['a', 'b'] }],
  ['source', [], { event: 'p', stage: 0, draw: 'd', slice: 'all', order: [] }, NOTHING],
];

describe('the kinds of entries, formats and pools', () => {
  it.each(CASES)('%s %j reads back', (kind, parts, value, expected) => {
    const register = new LogRegister('t.1');
    const [key, stored] = key_value_pair(kind, E, ...parts, value);
    register.write(key, stored);
    expect(read_value(register.read(), kind, E, ...parts)).toEqual(expected);
    expect(read_key_value(key, null)).toBeNull();
  });

  it('registers the readers whichever reading module a page loads first', async () => {
    const modules = [
      () => import('../entries/entries'),
      () => import('../seeding/seeding'),
      () => import('./stages'),
      () => import('./rounds'),
      () => import('../seeding/check_in'),
      () => import('../seeding/rankings'),
    ];
    for (const load of modules) {
      vi.resetModules();
      const readers = await import('../../log/readers');
      expect(readers.reader_of('fencer')({ club: 'No name' })).toEqual({ club: 'No name' });
      await load();
      const again = await import('../../log/readers');
      expect(again.reader_of('fencer')({ club: 'No name' })).toBe(again.NOTHING);
      expect(again.reader_of('rounds')([{ kind: 'cut' }])).toBe(again.NOTHING);
    }
  });
});
