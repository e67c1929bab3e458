// Teams and squads through the real register: the lists, the entries of an
// event without fencers, and the batches of the Teams tab.
import { describe, expect, it } from 'vitest';

import english from '../../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { entered_fencers } from '../entries/entries';
import { present_key } from '../entries/keys';
import { member_key, member_present_key, team_key } from './keys';
import { counting } from '../../../../test/random_sources';
import {
  add_member_writes,
  add_team_writes,
  all_teams_here_writes,
  edit_team_writes,
  filter_teams,
  member_list,
  members_by_team,
  paste_members_writes,
  remove_team_writes,
  sort_teams,
  split_member_name,
  team_list,
} from './teams';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const E = 'ev';

function log_with(...pairs: [string, Json][]): LogRegister {
  const r = new LogRegister('d.1');
  for (const [k, v] of pairs) r.write(k, v);
  return r;
}
const apply = (r: LogRegister, writes: [string, Json][]) => writes.forEach(([k, v]) => r.write(k, v));
const team = (name: string, more: Record<string, Json> = {}): Json => ({ name, club: '', nation: '', rank: null, ...more });
const member = (given: string, family: string, more: Record<string, Json> = {}): Json => ({
  given,
  family,
  club: '',
  nation: '',
  licence: '',
  rank: null,
  ...more,
});

describe('the teams of an event', () => {
  const r = log_with(
    [team_key(E, 't2'), team('Émeraude')],
    [team_key(E, 't1'), team('emeraude', { nation: 'FRA' })],
    [team_key(E, 't3'), team('Blades')],
    [team_key(E, 't4'), { club: 'no name' }],
    key_value_pair('present', E, 't3', true),
    [member_key(E, 't3', 'm2'), member('Zoë', 'Ångström')],
    [member_key(E, 't3', 'm1'), member('ada', 'OKAFOR', { licence: 'L9' })],
    [member_present_key(E, 't3', 'm1'), true],
    [member_key(E, 'gone', 'm9'), member('Old', 'Member')],
  );

  it('lists readable teams by name ignoring case and accents, then id; members by family name', () => {
    expect(team_list(r.read(), E).map((t) => [t.id, t.present])).toEqual([
      ['t3', true],
      ['t1', false],
      ['t2', false],
    ]);
    expect(member_list(r.read(), E).map((m) => [m.id, m.teamId, m.name, m.present])).toEqual([
      ['m2', 't3', 'Zoë ÅNGSTRÖM', false],
      ['m1', 't3', 'Ada OKAFOR', true],
    ]);
    // One reading per log state.
    const log = r.read();
    expect(team_list(log, E)).toBe(team_list(log, E));
  });

  it('enters the teams of an event that has no fencers, and the fencers once it has one', () => {
    expect(entered_fencers(r.read(), E).map((f) => [f.id, f.name, f.family, f.given, f.present])).toEqual([
      ['t3', 'Blades', 'Blades', '', true],
      ['t1', 'emeraude', 'emeraude', '', false],
      ['t2', 'Émeraude', 'Émeraude', '', false],
    ]);
    const withFencer = log_with(...[...r.read()].map(([k, h]): [string, Json] => [k, h[0].value]), key_value_pair('fencer', E, 'f1', member('Ann', 'Lee')));
    expect(entered_fencers(withFencer.read(), E).map((f) => f.id)).toEqual(['f1']);
  });

  it('filters on a team’s name, club or nation, or a member’s name, club or licence, ignoring accents', () => {
    const log = r.read();
    const filter = (q: string) => filter_teams(team_list(log, E), members_by_team(log, E), q).map((t) => t.id);
    expect(filter('emer')).toEqual(['t1', 't2']);
    expect(filter('fra')).toEqual(['t1']);
    expect(filter('angstr')).toEqual(['t3']);
    expect(filter('l9')).toEqual(['t3']);
    expect(filter(' ')).toEqual(['t3', 't1', 't2']);
  });

  it('sorts by seeding: ranked teams by rank, then the rest as listed', () => {
    const rows = [
      { id: 'a', rank: null },
      { id: 'b', rank: 2 },
      { id: 'c', rank: 1 },
      { id: 'd', rank: null },
    ] as unknown as Parameters<typeof sort_teams>[0];
    expect(sort_teams(rows, 'seeding').map((t) => t.id)).toEqual(['c', 'b', 'a', 'd']);
  });
});

describe('the Teams tab’s batches', () => {
  it('adds a team with a new id and code, and refuses a form without a name', () => {
    const r = log_with([team_key(E, '00010203'), team('Taken')]);
    const writes = add_team_writes(tr, r.read(), E, { name: '  Salle  Paul ', club: 'SP', nation: 'gb-r', rank: '0' }, counting());
    expect(writes).toHaveLength(1);
    const [key, value] = writes[0];
    expect(key).not.toBe(team_key(E, '00010203'));
    expect(value).toMatchObject({ name: 'Salle Paul', club: 'SP', nation: 'GBR', rank: null });
    expect((value as { captainCode: string }).captainCode).toMatch(/^[A-Z2-9]{4}$/);
    expect(() => add_team_writes(tr, r.read(), E, { name: ' ', club: '', nation: '', rank: '' }, counting())).toThrow(
      'Give the team a name, up to 100 characters.',
    );
    expect(() => add_team_writes(tr, r.read(), E, { name: 'x'.repeat(101), club: '', nation: '', rank: '' }, counting())).toThrow();
  });

  it('edits a team keeping its id, code, captain and every other field', () => {
    const r = log_with([team_key(E, 't1'), team('Old', { captainCode: 'ABCD', captainMemberId: 'm1', hidden: true, second: 4, extra: 'kept' })]);
    apply(r, edit_team_writes(tr, r.read(), E, 't1', { name: 'New', club: 'C', nation: 'ita', rank: '3' }));
    expect(r.heads(team_key(E, 't1'))[0].value).toEqual({
      name: 'New',
      club: 'C',
      nation: 'ITA',
      rank: 3,
      captainCode: 'ABCD',
      captainMemberId: 'm1',
      hidden: true,
      second: 4,
      extra: 'kept',
    });
  });

  it('removes a team with its check-in, members and member check-ins in one batch', () => {
    const r = log_with(
      [team_key(E, 't1'), team('A')],
      key_value_pair('present', E, 't1', true),
      [member_key(E, 't1', 'm1'), member('A', 'B')],
      [member_present_key(E, 't1', 'm1'), true],
      [member_key(E, 't10', 'm2'), member('C', 'D')],
    );
    expect(remove_team_writes(r.read(), E, 't1').map(([k, v]) => [k, v])).toEqual([
      [team_key(E, 't1'), null],
      [present_key(E, 't1'), null],
      [member_key(E, 't1', 'm1'), null],
      [member_present_key(E, 't1', 'm1'), null],
    ]);
  });

  it('adds squad members from the form and from a pasted list, checked in with the team’s club and nation', () => {
    const r = log_with([team_key(E, 't1'), team('A', { club: 'Salle', nation: 'FRA' })]);
    const t = team_list(r.read(), E)[0];
    apply(r, add_member_writes(tr, r.read(), E, 't1', { family: 'Lee', given: 'Ann', club: 'Salle', nation: 'fra', licence: ' 12 ', rank: '5' }, counting()));
    expect(() => add_member_writes(tr, r.read(), E, 't1', { family: ' ', given: '', club: '', nation: '', licence: '', rank: '' }, counting())).toThrow(
      'Give the fencer a family or given name.',
    );
    apply(r, paste_members_writes(r.read(), E, t, '1. DUPONT Marie, Jean Martin; \n• Okafor\n', counting(100)));
    const members = member_list(r.read(), E, 't1');
    expect(members.map((m) => [m.given, m.family, m.club, m.nation, m.licence, m.rank, m.present])).toEqual([
      ['Marie', 'DUPONT', 'Salle', 'FRA', '', null, true],
      ['Ann', 'Lee', 'Salle', 'FRA', '12', 5, true],
      ['Jean', 'Martin', 'Salle', 'FRA', '', null, true],
      ['', 'Okafor', 'Salle', 'FRA', '', null, true],
    ]);
  });

  it.each([
    ['OKAFOR Ada', 'OKAFOR', 'Ada'],
    ['Okafor, Ada Ngozi', 'Okafor', 'Ada Ngozi'],
    ['Jean de la Tour', 'Tour', 'Jean de la'],
    ['- 2) Ann   Lee', 'Lee', 'Ann'],
    ['LEE', 'LEE', ''],
  ])('splits a listed name %j', (text, family, given) => {
    expect(split_member_name(text)).toEqual({ family, given });
  });

  it('checks everyone in or out, leaving teams in a draw and those already so', () => {
    const rows = [
      { id: 'a', present: false },
      { id: 'b', present: true },
      { id: 'c', present: false },
    ] as unknown as Parameters<typeof all_teams_here_writes>[1];
    expect(all_teams_here_writes(E, rows, new Set(['c']), true)).toEqual([[present_key(E, 'a'), true]]);
    expect(all_teams_here_writes(E, rows, new Set(), false)).toEqual([[present_key(E, 'b'), false]]);
  });
});
