// Team lists read from files and pasted text, merged into the event's teams
// and entered in one batch.
import { describe, expect, it } from 'vitest';

import english from '../../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { LogRegister } from '../../log/register';
import { bytes_to_text } from '../entries/decode';
import type { EnteredFencer } from '../entries/entries';
import { say } from '../pools/texts';
import { used_codes } from './captain_access';
import { compare_team_import, import_done, read_team_text, team_import_writes, teams_from_event, type ImportTeam } from './team_import';
import { member_ids, members_by_team, team_ids, team_list } from './teams';
import { counting } from '../../../../test/random_sources';
import { member_key, team_key } from './keys';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);

const xml = (root: string, version: string, body: string) => `<?xml version="1.0"?>\n<${root} Version="${version}">\n${body}\n</${root}>`;
const EQUIPES = `<Equipes>
  <Equipe ID="1" Nom="Cercle d&apos;Escrime" Club=" CE " Nation="fra" RangInitial="3" Classement="1">
    <Tireur ID="1" Nom="DUPRÉ" Prenom="H&#233;l&#xE8;ne" Licence="12 34"/>
    <Tireur ID="2" Nom="LEE" Prenom="Ann" Club="Other" Nation="gbr" LicenceNat="9" DateNaissance="2001-02-03" Classement="7"/>
  </Equipe>
  <Equipe ID="2" Nom="" Nation="ITA"/>
  <Equipe ID="3" Nom="Lund" Nation="SWE" RangInitial="2"/>
</Equipes>`;

const summary = (teams: readonly ImportTeam[]) =>
  teams.map((t) => [t.name, t.club, t.nation, t.rank, t.members.map((m) => [m.given, m.family, m.club, m.nation, m.licence, m.rank, m.dob ?? ''])]);

describe('reading a team list', () => {
  it.each<[string, string, unknown]>([
    [
      'FIE XML before 3.3 seeds by the initial rank',
      xml('BaseCompetitionParEquipes', '3.2', EQUIPES),
      [
        [
          "Cercle d'Escrime",
          'CE',
          'FRA',
          3,
          [
            ['Hélène', 'DUPRÉ', 'CE', 'FRA', '1234', null, ''],
            ['Ann', 'LEE', 'Other', 'GBR', '9', 7, '2001-02-03'],
          ],
        ],
        ['Lund', '', 'SWE', 2, []],
      ],
    ],
    ['FIE XML from 3.3 seeds by the ranking', xml('CompetitionParEquipes', '3.3', EQUIPES), [1, 2]],
    [
      'FIE XML with a final rank seeds by the ranking',
      xml('CompetitionParEquipes', '3.2', EQUIPES.replace('Classement="1"', 'Classement="1" RangFinal="4"')),
      [1, 2],
    ],
    [
      'a grouped CSV with a quoted separator',
      'Team,Last name,First name,Club,Country,Team seed\n"Lagos, Nigeria",OKAFOR,Ada,Lagos FC,ngr,2\n"lagos,  nigeria",OBI,Ben,,,\n',
      [
        [
          'Lagos, Nigeria',
          'Lagos FC',
          'NGR',
          2,
          [
            ['Ada', 'OKAFOR', 'Lagos FC', 'NGR', '', null, ''],
            ['Ben', 'OBI', '', '', '', null, ''],
          ],
        ],
      ],
    ],
    [
      'a tab-separated list with full names',
      'Squad\tFencer\tRank\nBlue\tDUPONT Marie\t4\nBlue\tJean Martin\t\n',
      [
        [
          'Blue',
          '',
          '',
          null,
          [
            ['Marie', 'DUPONT', '', '', '', 4, ''],
            ['Jean', 'Martin', '', '', '', null, ''],
          ],
        ],
      ],
    ],
    [
      'one team per line, with details and numbering',
      '1. Salle Paul (London / GBR / #3): Ann LEE, Bo Lind\n- Lund (SWE)\n3) Cercle, Paris, fra, 7\nSalle Paul: Cy Moor',
      [
        [
          'Salle Paul',
          'London',
          'GBR',
          3,
          [
            ['Ann', 'LEE', 'London', 'GBR', '', null, ''],
            ['Bo', 'Lind', 'London', 'GBR', '', null, ''],
            ['Cy', 'Moor', '', '', '', null, ''],
          ],
        ],
        ['Lund', '', 'SWE', null, []],
        ['Cercle', 'Paris', 'FRA', 7, []],
      ],
    ],
  ])('%s', (_name, text, expected) => {
    const read = read_team_text(text);
    if (!read.ok) throw new Error(say(tr, read.problem));
    const got = summary(read.teams);
    if (Array.isArray(expected) && typeof expected[0] === 'number') expect(read.teams.map((t) => t.rank)).toEqual(expected);
    else expect(got).toEqual(expected);
  });

  it.each([
    ['not a team file', '<BaseCompetitionIndividuelle><Tireurs/></BaseCompetitionIndividuelle>', 'Not an FIE team competition XML file'],
    ['no Equipes section', xml('CompetitionParEquipes', '3.3', '<Tireurs/>'), 'Missing “Equipes” section'],
    ['no Equipe in it', xml('CompetitionParEquipes', '3.3', '<Equipes></Equipes>'), 'No “Equipe” entries found'],
    ['only nameless teams', xml('CompetitionParEquipes', '3.3', '<Equipes><Equipe Nom=" "/></Equipes>'), 'No teams found in that list.'],
    ['empty text', '\uFEFF \n', 'No teams found in that list.'],
  ])('refuses %s', (_name, text, problem) => {
    const read = read_team_text(text);
    expect(read.ok ? 'read' : say(tr, read.problem)).toBe(problem);
  });

  it('keeps the accents of an ISO-8859-1 file', () => {
    const latin = xml('CompetitionParEquipes', '3.3', '<Equipes><Equipe Nom="Équipe Zoë"><Tireur Nom="MÜLLER" Prenom="Jürgen"/></Equipe></Equipes>').replace(
      '<?xml version="1.0"?>',
      '<?xml version="1.0" encoding="ISO-8859-1"?>',
    );
    const read = read_team_text(bytes_to_text(Uint8Array.from([...latin].map((c) => c.charCodeAt(0)))));
    expect(read.ok && summary(read.teams)).toEqual([['Équipe Zoë', '', '', null, [['Jürgen', 'MÜLLER', '', '', '', null, '']]]]);
  });
});

describe('teams from another event', () => {
  const fencer = (i: number, club: string): EnteredFencer => ({
    id: `f${i}`,
    given: 'A',
    family: `F${i}`,
    club,
    nation: '',
    licence: '',
    rank: i,
    name: '',
    present: true,
  });
  it('splits a club of six or more into teams of as equal size as can be, in ranking order, larger first', () => {
    const list = [...Array.from({ length: 9 }, (_, i) => fencer(9 - i, 'Salle  Paul')), fencer(20, 'salle paul'), fencer(30, 'Blades'), fencer(31, '')];
    const teams = teams_from_event(list, 'club');
    expect(teams.map((t) => [t.name, t.club, t.members.map((m) => m.family).join(' ')])).toEqual([
      ['Blades 1', 'Blades', 'F30'],
      ['Salle Paul 1', 'Salle Paul', 'F1 F2 F3 F4'],
      ['Salle Paul 2', 'Salle Paul', 'F5 F6 F7'],
      ['Salle Paul 3', 'Salle Paul', 'F8 F9 F20'],
    ]);
  });
});

describe('merging into the event', () => {
  it('adds new teams with codes and checked-in members, only missing members to a team of the same name, and nothing the second time', () => {
    const r = new LogRegister('d.1');
    r.write(team_key('e', 't1'), { name: 'Salle Paul', club: '', nation: '', rank: null, captainCode: 'ABCD' });
    r.write(member_key('e', 't1', 'm1'), { given: 'Ann', family: 'Lee', club: '', nation: '', licence: '', rank: null });
    const text = 'salle  PAUL: ann LÉE, Bo Lind\nLund: Cy Moor, Cy Moor';
    const once = () => {
      const read = read_team_text(text);
      if (!read.ok) throw new Error('unread');
      const log = r.read();
      const c = compare_team_import(team_list(log, 'e'), members_by_team(log, 'e'), read.teams);
      const source = counting(7);
      const writes = team_import_writes('e', c, { team: team_ids(log, 'e', source), member: member_ids(log, 'e', source) }, used_codes(log, 'e'), source);
      for (const [k, v] of writes) r.write(k, v as Json);
      return [say(tr, import_done(c)), writes.length];
    };
    expect(once()).toEqual(['Imported 1 teams and 2 fencers.', 5]);
    const log = r.read();
    expect(
      team_list(log, 'e').map((t) => [
        t.name,
        members_by_team(log, 'e')
          .get(t.id)!
          .map((m) => `${m.name}${m.present ? ' (here)' : ''}`),
      ]),
    ).toEqual([
      ['Lund', ['Cy MOOR (here)']],
      ['Salle Paul', ['Ann LEE', 'Bo LIND (here)']],
    ]);
    expect(team_list(log, 'e').every((t) => /^[A-Z2-9]{4}$/.test(t.captainCode ?? ''))).toBe(true);
    expect(once()).toEqual(['No new teams or fencers found to import.', 0]);
  });
});
