// Over random results: every table finishes once all its bouts are in, and
// its places and advancing fencers rank everybody in it exactly once.
import { describe, expect, it } from 'vitest';

import { lcg } from '../../../../test/competition_event';
import { bracket_size } from './bracket';
import type { DeBoutValue } from './kinds';
import { Resolution, is_fencer } from './resolution';
import { resolve_table, type ResolvedTable } from './resolve';
import { effective_settings } from './settings';

interface Case {
  to?: number;
  repechage?: number;
  placement?: number;
}
const CASES: Case[] = [
  {},
  { placement: 4 },
  { placement: 8 },
  { placement: 16 },
  { placement: 32 },
  { repechage: 16 },
  { repechage: 32 },
  { repechage: 64 },
  { repechage: 32, placement: 8 },
  { to: 8, repechage: 32 },
  { to: 32, repechage: 64 },
  { to: 2 },
  { to: 16 },
];

/** Plays the table out with random winners (and random tie ranks); `holes` seeds are left empty. */
function fence(n: number, c: Case, seed: number, holes: number): { table: ResolvedTable; fencers: string[]; passes: number } {
  const random = lcg(seed);
  const seeds = Array.from({ length: n }, (_, i) => `s${i + 1}`);
  for (let h = 0; h < holes; h++) seeds[Math.floor(random() * Math.min(n, 16))] = '';
  const ranks = new Map(seeds.map((id) => [id, 1 + Math.floor(random() * 4)]));
  const position = new Map(seeds.map((id, i) => [id, i]));
  const settings = effective_settings(null, { third: false, ...c }, bracket_size(n));
  const records = new Map<string, DeBoutValue>();
  for (let passes = 0; ; passes++) {
    const res = new Resolution(
      (key) => records.get(key) ?? null,
      position,
      (id) => ranks.get(id),
    );
    const table = resolve_table(res, seeds, settings);
    const ready = res.bouts.filter((b) => is_fencer(b.top) && is_fencer(b.bottom) && b.winner === null);
    if (ready.length === 0) return { table, fencers: seeds.filter(is_fencer), passes };
    for (const b of ready) records.set(b.key, { fencers: [b.top!, b.bottom!], hits: [15, 9], winner: random() < 0.5 ? 0 : 1 });
  }
}

describe('tables over random results', () => {
  it.each(CASES)('finish and rank every fencer once: %o', (c) => {
    for (let n = 2; n <= 70; n++) {
      for (const holes of [0, 2]) {
        const { table, fencers } = fence(n, c, n * 31 + holes, holes);
        const where = `${n} fencers, ${holes} empty: ${JSON.stringify(c)}`;
        expect(table.finished, where).toBe(true);
        const ranked = [...table.advancing, ...table.places.keys()];
        expect([...ranked].sort(), where).toEqual([...fencers].sort());
        // A shared ranking: each place is one more than the number of fencers above it.
        const places = [...table.places.values()].sort((a, b) => a - b);
        const above = table.advancing.length;
        expect(
          places.every((p, i) => p === (i > 0 && places[i - 1] === p ? places[i - 1] : above + i + 1)),
          `${where}: ${places.join(' ')}`,
        ).toBe(true);
      }
    }
  });
});
