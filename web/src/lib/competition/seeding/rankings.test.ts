import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import ZH from '../../i18n/catalogues/zh.json';
import { make_translator } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { entered_fencers, type FencerValue } from '../entries/entries';
import {
  add_source,
  auto_fill_writes,
  choose_source,
  event_rankings,
  move_source,
  name_key,
  ranking_status,
  ranking_status_line,
  read_ranking_answer,
  refresh_writes,
  seeding_bar,
  StandingIndex,
  type Ranking,
} from './rankings';

const E = 'ev';
const tr = make_translator('en', 'en-GB', null, ENGLISH);
const f = (given: string, family: string, more: Partial<FencerValue> = {}): FencerValue => ({
  given,
  family,
  club: '',
  nation: '',
  licence: '',
  rank: null,
  ...more,
});
const fencer = (id: string, value: FencerValue) => key_value_pair('fencer', E, id, value as unknown as Json);
const log_of = (pairs: [string, Json][]) => {
  const r = new LogRegister('t.1');
  for (const p of pairs) r.write(...p);
  return r.read();
};

describe('matching a ranking', () => {
  const index = new StandingIndex([
    { name: 'SÚILLEABHÁIN Ó, Aoife', club: 'Dublin', rank: 4 },
    { name: 'Lee Ann', club: 'North', rank: 7 },
    { name: 'Ann LEE', club: 'South', rank: 9 },
    { name: 'Kim Park', club: 'Seoul', rank: 1 },
    { name: 'Park Kim', club: 'Seoul', rank: 2 },
  ]);

  it('matches names whatever their word order and accents', () => {
    expect(name_key('Aoife Ó Súilleabháin')).toBe(name_key('súilleabháin, AOIFE o'));
    expect(index.match({ given: 'Aoife', family: 'Ó Súilleabháin', club: '' })).toEqual({ kind: 'match', rank: 4 });
  });

  it('uses the club between namesakes, and tells ambiguous from missing', () => {
    expect(index.match({ given: 'Ann', family: 'Lee', club: 'south' })).toEqual({ kind: 'match', rank: 9 });
    expect(index.match({ given: 'Ann', family: 'Lee', club: 'East' })).toEqual({ kind: 'ambiguous' });
    expect(index.match({ given: 'Kim', family: 'Park', club: 'Seoul' })).toEqual({ kind: 'ambiguous' });
    expect(index.match({ given: 'Ben', family: 'Lee', club: '' })).toEqual({ kind: 'missing' });
  });
});

describe('writing ranks', () => {
  const ranking: Ranking = {
    name: 'Senior ranking',
    standings: [
      { name: 'Ada Okafor', club: '', rank: 3 },
      { name: 'Ben Lee', club: '', rank: 8 },
    ],
  };
  const fencers = () =>
    entered_fencers(
      log_of([fencer('a', f('Ada', 'Okafor')), fencer('b', f('Ben', 'Lee', { rank: 5 })), fencer('c', f('Cy', 'Nobody', { rank: 2, second: 4 }))]),
      E,
    );

  it('fills empty fields of fencers new to the slot, once', () => {
    const first = auto_fill_writes(E, fencers(), ['fie', 'GBR'], [ranking, { name: '', standings: [{ name: 'Cy Nobody', club: '', rank: 6 }] }], new Map());
    expect(first.writes).toEqual([[`event/${E}/fencer/a`, f('Ada', 'Okafor', { rank: 3 })]]);
    expect(first.outcomes[0]).toMatchObject({ found: 2, total: 3, missing: ['Cy NOBODY'] });
    const again = auto_fill_writes(E, fencers(), ['fie', 'GBR'], [ranking, null], first.memory);
    expect(again.writes).toEqual([]);
    const changedSource = auto_fill_writes(E, fencers(), ['elo'], [ranking], first.memory);
    expect(changedSource.writes).toHaveLength(1);
  });

  it('refreshes empty fields, or overwrites every one and clears the missing', () => {
    expect(refresh_writes(E, fencers(), 0, ranking, false).writes.map(([k]) => k)).toEqual([`event/${E}/fencer/a`]);
    const over = refresh_writes(E, fencers(), 0, ranking, true);
    expect(over.writes).toEqual([
      [`event/${E}/fencer/b`, f('Ben', 'Lee', { rank: 8 })],
      [`event/${E}/fencer/c`, f('Cy', 'Nobody', { second: 4 })],
      [`event/${E}/fencer/a`, f('Ada', 'Okafor', { rank: 3 })],
    ]);
    expect(over.outcome.replaced).toBe(1);
    expect(ranking_status(tr, ranking, over.outcome)).toEqual({
      title: 'Senior ranking',
      text: 'Found 2 of 3 fencers. Not on it: Cy NOBODY. It replaced the ranks your list gave 1 of them.',
    });
    // The title's full stop is the language's own.
    const zh = make_translator('zh', 'zh-CN', null, ZH);
    expect(ranking_status_line(tr, ranking, null)).toBe('Senior ranking.');
    expect(ranking_status_line(zh, null, over.outcome)).toMatch(/^就绪。找到 3 名运动员中的 2 名。/);
  });

  it('reads the service’s answer', () => {
    expect(read_ranking_answer({ ranking: null })).toBeNull();
    expect(read_ranking_answer({ ranking: { name: 'R', standings: [{ name: 'A', rank: 1 }, { rank: 2 }] } })).toEqual({
      name: 'R',
      standings: [{ name: 'A', club: '', rank: 1 }],
    });
    expect(typeof read_ranking_answer({ fencers: [] })).toBe('symbol');
  });
});

describe('the list of sources', () => {
  it('defaults to the competition’s country and keeps known sources once', () => {
    expect(event_rankings(log_of([]), E, 'gbr')).toEqual(['GBR']);
    expect(event_rankings(log_of([]), E, 'XYZ')).toEqual([]);
    expect(event_rankings(log_of([key_value_pair('rankings', E, ['fie', 'nope', 'fie', 'elo'])]), E, 'GBR')).toEqual(['fie', 'elo']);
  });

  it('swaps on a repeated choice, moves and adds the next unused source', () => {
    expect(choose_source(['fie', 'GBR', 'elo'], 0, 'elo')).toEqual(['elo', 'GBR', 'fie']);
    expect(move_source(['fie', 'GBR'], 1, -1)).toEqual(['GBR', 'fie']);
    expect(add_source(['elo', 'GBR'])).toEqual(['elo', 'GBR', 'fie']);
  });

  it('says how the pools are seeded', () => {
    const here = entered_fencers(log_of([fencer('a', f('A', 'B', { second: 2 })), fencer('b', f('C', 'D'))]), E);
    expect(seeding_bar(tr, ['fie', 'elo'], here)).toBe('Seeding: FIE ranking, then vanto ratings. 1 of the 2 here are ranked.');
    expect(seeding_bar(tr, [], here)).toBe('Seeded by no ranking: the pools are drawn by lot.');
  });
});
