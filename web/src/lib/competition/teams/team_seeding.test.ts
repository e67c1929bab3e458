// Seeding teams three ways, and the rewrites of their records.
import { describe, expect, it } from 'vitest';

import english from '../../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../../i18n/translator';
import { LogRegister } from '../../log/register';
import { say } from '../pools/texts';
import { team_key } from './keys';
import { crypto_source } from './random';
import { draw_seeded_pairs, rank_writes, seed_from_event, seed_from_rankings, type PlacedRow } from './team_seeding';
import type { MemberRow, TeamRow } from './teams';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const team = (id: string, rank: number | null = null, more: Partial<TeamRow> = {}): TeamRow => ({
  id,
  name: `Team ${id}`,
  club: '',
  nation: '',
  rank,
  present: true,
  ...more,
});
const member = (id: string, teamId: string, rank: number | null, more: Partial<MemberRow> = {}): MemberRow => ({
  id,
  teamId,
  given: 'Ann',
  family: `Fam ${id}`,
  club: '',
  nation: '',
  licence: '',
  rank,
  name: '',
  present: true,
  ...more,
});
const squads = (...list: MemberRow[]) => {
  const out = new Map<string, MemberRow[]>();
  for (const m of list) out.set(m.teamId, [...(out.get(m.teamId) ?? []), m]);
  return out;
};

describe('seeding from the members’ rankings', () => {
  it('puts ranked teams first, then sums the three best members with one past the highest rank for the unranked', () => {
    const teams = [team('own2', 2), team('a'), team('b'), team('c'), team('none'), team('own1', 1)];
    const members = squads(
      // a: 1 + 10 + (M + 1 = 31) = 42, best 1
      member('a1', 'a', 1),
      member('a2', 'a', 10),
      member('a3', 'a', null),
      // b: 2 + 9 + 31 = 42, best 2
      member('b1', 'b', 9),
      member('b2', 'b', 2),
      // c: 30 + 31 + 31 = 92; its fourth member does not count
      member('c1', 'c', 30),
      member('c2', 'c', null),
      member('c3', 'c', null),
      member('c4', 'c', null),
      member('n1', 'none', null),
    );
    expect(Object.fromEntries(seed_from_rankings(teams, members))).toEqual({ own1: 1, own2: 2, a: 3, b: 4, c: 5, none: null });
  });

  it('shares a place when team ranks, or sum, best and count, are equal', () => {
    const teams = [team('x', 3), team('y', 3), team('a'), team('b')];
    const members = squads(member('a1', 'a', 4), member('b1', 'b', 4));
    expect(Object.fromEntries(seed_from_rankings(teams, members))).toEqual({ x: 1, y: 1, a: 3, b: 3 });
  });
});

describe('seeding from an individual event', () => {
  const placed: PlacedRow[] = [
    { id: 'f1', place: 1, licence: '', given: 'Zoë', family: 'Ångström' },
    { id: 'f2', place: 2, licence: 'L-77', given: 'Bo', family: 'Lind' },
    { id: 'f3', place: 3, licence: '', given: 'Cy', family: 'Moor' },
    { id: 'f4', place: 3, licence: '', given: 'Di', family: 'Noor' },
  ];
  it('matches members by entry id, licence or name; missing places count one past the last', () => {
    const teams = [team('a'), team('b'), team('c'), team('d')];
    const members = squads(
      member('f3', 'a', null, { given: 'X', family: 'Y' }),
      member('m2', 'b', null, { licence: ' l-77 ' }),
      member('m3', 'b', null, { given: 'zoe', family: 'ANGSTROM' }),
      member('m4', 'c', null, { given: 'Di', family: 'Noor!' }),
      member('m5', 'd', null, { given: 'No', family: 'Body' }),
    );
    // a: 3 + 2 × 5 = 13; b: 1 + 2 + 5 = 8; c: 3 + 10 = 13, both best 3, one match each: level.
    expect(Object.fromEntries(seed_from_event(teams, members, placed))).toEqual({ b: 1, a: 2, c: 2, d: null });
  });
});

describe('seeded pairs', () => {
  const teams = [
    team('t1', 1),
    team('t2', 2),
    team('t3', 3),
    team('t4', 4),
    team('t5', 5),
    team('t6', 6),
    team('t7', 7),
    team('t8', 8),
    team('t9', 9),
    team('u1'),
    team('u2'),
    team('u3'),
  ];

  it('keeps 1-4, draws each pair after them in either order and the unranked as one band', () => {
    const seen = new Set<string>();
    const source = crypto_source();
    for (let i = 0; i < 200; i++) {
      const drawn = draw_seeded_pairs(teams, source)!;
      const order = [...drawn.ranks.entries()].sort((a, b) => a[1]! - b[1]!).map(([id]) => id);
      expect(order.slice(0, 4)).toEqual(['t1', 't2', 't3', 't4']);
      expect(new Set(order.slice(4, 6))).toEqual(new Set(['t5', 't6']));
      expect(new Set(order.slice(6, 8))).toEqual(new Set(['t7', 't8']));
      expect(order[8]).toBe('t9');
      expect(new Set(order.slice(9))).toEqual(new Set(['u1', 'u2', 'u3']));
      seen.add(order.slice(4, 6).join());
    }
    expect(seen).toEqual(new Set(['t5,t6', 't6,t5']));
  });

  it('reports each drawn band by its seeds and the teams’ nations, else names', () => {
    const named = [...teams.slice(0, 6).map((t, i) => ({ ...t, nation: i === 4 ? 'FRA' : '' }))];
    const source = { getRandomValues: <T extends Uint8Array | Uint32Array>(a: T): T => a.fill(0) as T };
    expect(say(tr, draw_seeded_pairs(named, source)!.report)).toBe('Seeded pairs drawn (5-6: Team t6, FRA).');
  });

  it('draws nothing below five teams', () => {
    expect(draw_seeded_pairs(teams.slice(0, 4), crypto_source())).toBeNull();
  });
});

describe('the rank rewrites', () => {
  it('rewrites each changed team keeping its other fields; unreadable and unchanged records are left alone', () => {
    const r = new LogRegister('d.1');
    r.write(team_key('e', 'a'), { name: 'A', club: 'C', nation: '', rank: 5, captainCode: 'ABCD' });
    r.write(team_key('e', 'b'), { name: 'B', club: '', nation: '', rank: 2 });
    r.write(team_key('e', 'c'), { club: 'no name' });
    expect(
      rank_writes(
        r.read(),
        'e',
        new Map([
          ['a', 1],
          ['b', 2],
          ['c', 3],
        ]),
      ),
    ).toEqual([[team_key('e', 'a'), { name: 'A', club: 'C', nation: '', rank: 1, captainCode: 'ABCD' }]]);
  });
});
