// Every kind of the key grammar belongs to exactly one concept, whose keys.ts
// spells its keys the grammar's way.
import { expect, it } from 'vitest';

import { KINDS } from '../log/keys';
import { pool_bout_place, pool_second_place, where_key } from './dispatch/keys';
import { rounds_key } from './event/keys';
import { bout_key, pools_key } from './pools/keys';
import { tableau_key } from './tableau/keys';
import { lineup_key } from './teams/keys';

const concepts = import.meta.glob<{ OWNED_KINDS: readonly string[] }>('./*/keys.ts', { eager: true });

it('gives every kind of the log exactly one owning concept', () => {
  const owners = new Map<string, string[]>();
  for (const [file, module] of Object.entries(concepts)) {
    for (const kind of module.OWNED_KINDS) owners.set(kind, [...(owners.get(kind) ?? []), file]);
  }
  expect(KINDS.filter((kind) => owners.get(kind)?.length !== 1)).toEqual([]);
  expect([...owners.keys()].filter((kind) => !(KINDS as readonly string[]).includes(kind))).toEqual([]);
});

it.each([
  [pools_key('e1', 1), 'event/e1/pools'],
  [pools_key('e1', 2), 'event/e1/pools/2'],
  [bout_key('e1', 'd1', 'b2', 'a1'), 'event/e1/bout/d1/a1:b2'],
  [tableau_key('e1', 1), 'event/e1/tableau'],
  [tableau_key('e1', 3), 'event/e1/tableau/3'],
  [where_key('e1', pool_bout_place('d1', 2, 'z', 'y')), 'event/e1/where/pool/d1/2/y:z'],
  [where_key('e1', pool_second_place('d1', 2)), 'event/e1/where/pool/d1/2/2'],
  [lineup_key('e1', 'de/t1/r8-1', 0), 'event/e1/lineup/de/t1/r8-1/0'],
  [rounds_key('e1'), 'event/e1/rounds'],
])('spells %s', (key, expected) => {
  expect(key).toBe(expected);
});
