import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { EnteredFencer } from '../entries/entries';
import { bf_candidates, bf_mark } from './bf_marks';
import { check_in_rows, everyone_writes, filter_fencers, hidden_writes, sort_fencers, tick_writes } from './check_in';

const tr = make_translator('en', 'en-GB', null, ENGLISH);
const fencer = (id: string, more: Partial<EnteredFencer> = {}): EnteredFencer => ({
  id,
  given: 'Ann',
  family: id.toUpperCase(),
  club: '',
  nation: '',
  licence: '',
  rank: null,
  name: `Ann ${id.toUpperCase()}`,
  present: false,
  ...more,
});

describe('check-in', () => {
  const a = fencer('a', { present: true, rank: 3, club: 'Salle', nation: 'FRA', hidden: true });
  const b = fencer('b', { second: 7, licence: 'L-99' });
  const c = fencer('c', { rating: 'B25', division: 'London' });
  const d = fencer('d');
  const inDraw = new Set(['b']);

  it('shows each fencer’s row, ticked while in the draw', () => {
    const rows = check_in_rows([a, b, c, d], inDraw, new Map([['a', 1]]));
    expect(rows.map((r) => [r.clubNation, r.here, r.inDraw, r.hidden, r.seed, r.ranking])).toEqual([
      ['Salle · FRA', true, false, true, 1, '3'],
      ['', true, true, false, null, '(7)'],
      ['', false, false, false, null, 'B25'],
      ['', false, false, false, null, '—'],
    ]);
    expect(check_in_rows([d], new Set(), new Map())[0].ranking).toBeNull();
  });

  it('never unticks a fencer in the draw, and ticks everyone else in one batch', () => {
    expect(tick_writes('e', b, false, inDraw)).toEqual([]);
    expect(tick_writes('e', d, true, inDraw)).toEqual([['event/e/present/d', true]]);
    expect(everyone_writes('e', [a, b, c, d], true, inDraw)).toEqual([
      ['event/e/present/c', true],
      ['event/e/present/d', true],
    ]);
    expect(everyone_writes('e', [a, b, c, d], false, inDraw)).toEqual([['event/e/present/a', false]]);
    expect(hidden_writes('e', [a, b], true).map(([k]) => k)).toEqual(['event/e/fencer/b']);
    expect(hidden_writes('e', [a, b], false)[0][1]).not.toHaveProperty('hidden');
  });

  it('finds by name, club, division, licence or rating, and sorts by seed', () => {
    expect(filter_fencers([a, b, c, d], 'l-9').map((f) => f.id)).toEqual(['b']);
    expect(filter_fencers([a, b, c, d], 'lond').map((f) => f.id)).toEqual(['c']);
    expect(filter_fencers([a, b, c, d], 'SALLE').map((f) => f.id)).toEqual(['a']);
    const seeds = new Map([
      ['c', 1],
      ['a', 2],
    ]);
    expect(sort_fencers([a, b, c, d], 'seeding', seeds, { order: 'rank-first', protect: 0 }).map((f) => f.id)).toEqual(['c', 'a', 'b', 'd']);
  });
});

describe('British Fencing marks', () => {
  const f = fencer('x', { given: 'Ann', family: 'Lee', club: 'Salle Paul', licence: '123456' });
  it('looks up licences of up to nine digits of British or unknown nation', () => {
    expect(
      bf_candidates([f, { ...f, id: 'y', nation: 'FRA' }, { ...f, id: 'z', licence: 'A123' }, { ...f, id: 'w', nation: 'GBR', licence: '1234567890' }]).map(
        (x) => x.id,
      ),
    ).toEqual(['x']);
  });

  it.each([
    [null, 'unranked', []],
    [{ name: 'Ann Lee', expires: '2026-01-31' }, 'expired', []],
    [{ name: 'ann  LEE', club: 'salle paul', expires: '2026-12-31' }, 'verified', []],
    [{ name: 'Anne Lee', club: 'Other' }, 'check', ['BF name: Anne Lee', 'BF club: Other']],
  ])('%j gives %s', (member, kind, notes) => {
    const mark = bf_mark(tr, f, member, '2026-06-06');
    expect([mark.kind, mark.notes]).toEqual([kind, notes]);
  });
});
