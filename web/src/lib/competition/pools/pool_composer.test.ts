import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import { compose_pools, draw_pools, serpentine_order, type ComposerFencer, type Criterion, type DrawFencer } from './pool_composer';
import { default_pool_sizes, pool_size_options, pool_sizes_label, preselected_pool_sizes } from './pool_sizes';

const tr = make_translator('en', 'en-GB', null, ENGLISH);

describe('pool sizes', () => {
  it.each([
    [6, [[6], [3, 3]], [6], [6]],
    [10, [[10], [5, 5], [4, 3, 3]], null, [5, 5]],
    [
      17,
      [
        [9, 8],
        [6, 6, 5],
        [5, 4, 4, 4],
        [4, 4, 3, 3, 3],
      ],
      null,
      [6, 6, 5],
    ],
    [5, [[5]], null, [5]],
    [2, [], null, null],
  ])('%i fencers: options %j, default %j, preselected %j', (n, options, def, chosen) => {
    expect(pool_size_options(n)).toEqual(options);
    expect(default_pool_sizes(n)).toEqual(def);
    expect(preselected_pool_sizes(n)).toEqual(chosen);
  });

  it('offers no pool above 16, prefers pools of seven, and keeps the organiser’s last choice', () => {
    expect(pool_size_options(20).map((o) => o.length)).toEqual([2, 3, 4, 5, 6]);
    expect(pool_size_options(40)[0]).toEqual([14, 13, 13]);
    expect(default_pool_sizes(49)).toEqual([7, 7, 7, 7, 7, 7, 7]);
    expect(default_pool_sizes(20)).toEqual([7, 7, 6]);
    expect(default_pool_sizes(13)).toEqual([7, 6]);
    expect(preselected_pool_sizes(20, [5, 5, 5, 5])).toEqual([5, 5, 5, 5]);
    expect(preselected_pool_sizes(20, [9, 9])).toEqual([7, 7, 6]);
  });

  it.each([
    [[7, 7, 6], '3 pools of 7 and 6'],
    [[5], 'One pool of 5'],
    [[4, 4], '2 pools of 4'],
  ])('labels %j as “%s”', (sizes, text) => {
    expect(pool_sizes_label(tr, sizes)).toBe(text);
  });
});

const fencer = (i: number, club = '', more: Partial<ComposerFencer> = {}): ComposerFencer => ({
  id: `s${i}`,
  rank: i,
  groups: { club: club === '' ? [] : [club] },
  ...more,
});
const seeds = (pools: string[][]) => pools.map((p) => p.map((id) => Number(id.slice(1))));

describe('composing pools', () => {
  it('deals in serpentine order', () => {
    expect(serpentine_order([7, 7, 6])).toEqual([0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0, 1]);
  });

  it('moves a clubmate off their serpentine place and reports who moved', () => {
    const fencers = Array.from({ length: 20 }, (_, i) => fencer(i + 1, i === 0 || i === 7 ? 'salle' : `club ${i}`));
    const got = compose_pools(fencers, [5, 5, 5, 5], ['club'], false);
    expect(got.moves.map((m) => [m.id, m.to + 1])).toEqual([
      ['s8', 2],
      ['s10', 1],
    ]);
    expect(seeds(got.pools)[0]).toEqual([1, 9, 10, 16, 17]);
    expect(got.clashes).toEqual([]);
  });

  it('leaves three clubmates of two pools of seven one and two, within the cap', () => {
    const fencers = Array.from({ length: 14 }, (_, i) => fencer(i + 1, i < 3 ? 'salle' : ''));
    const got = compose_pools(fencers, [7, 7], ['club'], false);
    expect(got.moves).toEqual([]);
    expect(got.clashes).toEqual([]);
    expect(seeds(got.pools)[1].slice(0, 2)).toEqual([2, 3]);
  });

  // Seeds 1 and 6 share a club in three pools of two; the dealing leaves them together.
  const six = (ranked: boolean, nations?: string[]) =>
    Array.from({ length: 6 }, (_, i) =>
      fencer(i + 1, i === 0 || i === 5 ? 'z' : '', {
        rank: ranked ? i + 1 : null,
        groups: { club: i === 0 || i === 5 ? ['z'] : [], nation: nations ? [nations[i]] : [] },
      }),
    );

  it.each([
    ['unranked fencers are exchanged across bands, the top seed too', six(false), ['club'], [2, 6], []],
    ['a ranked top seed is never exchanged; the next band fixes it', six(true), ['club'], [1, 5], []],
    ['an exchange that would make a nation clash is refused', six(true, ['N1', 'N2', 'N3', 'N1', 'N1', 'N4']), ['nation', 'club'], [1, 6], ['club']],
  ])('%s', (_, fencers, criteria, pool1, clashes) => {
    const got = compose_pools(fencers, [2, 2, 2], criteria as Criterion[], false);
    expect(seeds(got.pools)[0]).toEqual(pool1);
    expect(got.clashes.map((c) => c.criterion)).toEqual(clashes);
  });

  it('bands pools by seed when asked, without moves or clashes', () => {
    const fencers = Array.from({ length: 12 }, (_, i) => fencer(i + 1, 'same'));
    const got = compose_pools(fencers, [4, 4, 4], ['club'], true);
    expect(seeds(got.pools)).toEqual([
      [1, 2, 3, 4],
      [5, 6, 7, 8],
      [9, 10, 11, 12],
    ]);
    expect([got.moves, got.clashes]).toEqual([[], []]);
  });

  it('separates by nation first in nation-first draws, and by region when regions are given', () => {
    const field: DrawFencer[] = Array.from({ length: 8 }, (_, i) => ({
      id: `s${i + 1}`,
      seed: i + 1,
      rank: null,
      club: i % 2 === 0 ? ' Salle  PAUL ' : 'salle paul',
      nation: i < 4 ? 'fra' : 'ITA',
      division: '',
    }));
    const nationFirst = draw_pools(field, [4, 4], false, true, false);
    expect(nationFirst.clashes.map((c) => [c.criterion, c.value])).toEqual([]);
    expect(nationFirst.pools.map((p) => p.filter((id) => Number(id.slice(1)) <= 4).length)).toEqual([2, 2]);
    const clubs = draw_pools(field, [4, 4], false, false, false);
    expect(clubs.clashes.every((c) => c.criterion === 'club' && c.value === 'salle paul')).toBe(true);
  });

  // A seeded run over random fields: every fencer once in a pool of its size,
  // the top seeds heading the pools, and the clashes exactly those over cap.
  it('keeps its promises over random fields', () => {
    let s = 7;
    const random = () => (s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let run = 0; run < 60; run++) {
      const n = 6 + Math.floor(random() * 90);
      const options = pool_size_options(n);
      const sizes = options[Math.floor(random() * options.length)];
      const clubs = 1 + Math.floor(random() * 12);
      const criteria: Criterion[] = random() < 0.5 ? ['club'] : ['nation', 'club', 'division'];
      const fencers: ComposerFencer[] = Array.from({ length: n }, (_, i) => ({
        id: `s${i + 1}`,
        rank: i + 1,
        groups: {
          club: random() < 0.9 ? [`c${Math.floor(random() ** 2 * clubs)}`] : [],
          nation: [`n${Math.floor(random() * 3)}`],
          division: random() < 0.5 ? [`d${Math.floor(random() * 4)}`] : [],
        },
      }));
      const got = compose_pools(fencers, sizes, criteria, false);
      expect(got.pools.map((p) => p.length)).toEqual(sizes);
      expect(got.pools.flat().sort()).toEqual(fencers.map((f) => f.id).sort());
      expect(got.pools.map((p) => p[0])).toEqual(sizes.map((_, p) => `s${p + 1}`));
      const over: string[] = [];
      for (const c of criteria) {
        const values = [...new Set(fencers.flatMap((f) => f.groups[c] ?? []))];
        for (const v of values) {
          const cap = Math.ceil(fencers.filter((f) => f.groups[c]?.includes(v)).length / sizes.length);
          got.pools.forEach((p, i) => {
            if (p.filter((id) => fencers[Number(id.slice(1)) - 1].groups[c]?.includes(v)).length > cap) over.push(`${i}/${c}/${v}`);
          });
        }
      }
      expect(got.clashes.map((c) => `${c.pool}/${c.criterion}/${c.value}`).sort()).toEqual(over.sort());
    }
  });
});
