import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { afterAll, describe, expect, it } from 'vitest';

import { finished_event, finished_export, export_input, POOL_REFEREE } from '../../../../test/finished_event';
import { TestEvent, lcg } from '../../../../test/competition_event';
import type { FencerValue } from '../entries/entries';
import { audit_report } from './audit_report';
import { csv_field } from './csv';
import { export_file, NO_POOLS, NO_RESULT, type ExportFile } from './download';
import { export_event } from './export_event';
import { export_file_name, title_slug, type ExportKind } from './file_names';
import { birth_date, category_code, season } from './fie_xml';
import { xml_attribute } from './xml_writer';

const GOLDEN = fileURLToPath(new URL('./golden/', import.meta.url));
const READER = fileURLToPath(new URL('../../../../test/read_exports.py', import.meta.url));
const scratch = mkdtempSync(path.join(tmpdir(), 'vanto-exports-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

function file_of(kind: ExportKind, ev = finished_export(), round = 1): ExportFile {
  const made = export_file(kind, ev, round);
  if (!('file' in made)) throw new Error(`no ${kind} file: ${made.problem.key}`);
  return made.file;
}

/** Writes the files and reads them back with python3 (csv, xml.etree) and xmllint. */
function read_back(
  files: readonly ExportFile[],
  dir = mkdtempSync(path.join(scratch, 'run-')),
): Record<string, { rows?: string[][]; root?: string; elements?: string[]; attributes?: string[] }> {
  const paths = files.map((f, i) => {
    const p = path.join(dir, `${i}-${f.name}`);
    writeFileSync(p, f.text);
    return p;
  });
  const xmls = paths.filter((p) => p.endsWith('.xml'));
  if (xmls.length > 0) execFileSync('xmllint', ['--noout', ...xmls], { stdio: ['ignore', 'ignore', 'pipe'] });
  const read = JSON.parse(execFileSync('python3', [READER, ...paths], { encoding: 'utf8' }));
  return Object.fromEntries(files.map((f, i) => [f.name + (files.length > 6 ? `#${i}` : ''), read[paths[i]]]));
}

// The element and attribute names of the public FIE results format.
const FIE_ELEMENTS = [
  'CompetitionIndividuelle',
  'CompetitionParEquipes',
  'Tireurs',
  'Equipes',
  'Equipe',
  'Tireur',
  'Arbitres',
  'Arbitre',
  'Phases',
  'TourDePoules',
  'Poule',
  'Match',
  'PhaseDeTableaux',
  'SuiteDeTableaux',
  'Tableau',
  'Assaut',
];
// prettier-ignore
const FIE_ATTRIBUTES = [
  'ID', 'Version', 'Annee', 'Arme', 'Sexe', 'Categorie', 'Date', 'TitreLong', 'Lieu', 'Nom', 'Prenom', 'DateNaissance',
  'Nation', 'Club', 'Licence', 'Classement', 'RangInitial', 'RangFinal', 'Statut', 'PhaseID', 'NbDePoules',
  'NbQualifiesParPoule', 'NbQualifiesParIndice', 'PhaseSuivanteDesQualifies', 'Piste', 'Heure', 'REF', 'NoDansLaPoule',
  'NbVictoires', 'NbMatches', 'TD', 'TR', 'RangPoule', 'Role', 'Score', 'Lettre', 'Titre', 'NbDeTableaux', 'Taille',
  'DestinationDesElimines',
];
const foreign_names = (r: { elements?: string[]; attributes?: string[] }) => [
  ...(r.elements ?? []).filter((e) => !FIE_ELEMENTS.includes(e)),
  ...(r.attributes ?? []).map((a) => a.split('@')[1]).filter((a) => !FIE_ATTRIBUTES.includes(a)),
];

describe('the files of a finished event', () => {
  const ev = finished_export();
  const kinds: ExportKind[] = ['csv', 'sport80', 'usa_fencing', 'fie_xml', 'audit', 'pool_layout'];

  it.each(kinds)('%s matches its golden file', (kind) => {
    const file = file_of(kind, ev);
    const golden = path.join(GOLDEN, file.name);
    // VANTO_UPDATE_GOLDEN=1 writes them afresh after an intended change.
    if (process.env.VANTO_UPDATE_GOLDEN === '1') writeFileSync(golden, file.text);
    expect(file.text).toBe(readFileSync(golden, 'utf8'));
  });

  it('reads back in other tools: the CSVs to the original fields, the XML with only FIE names and no e-mail referee', () => {
    const files = (['csv', 'sport80', 'usa_fencing', 'fie_xml'] as const).map((k) => file_of(k, ev));
    const read = read_back(files);
    const result = ev.result!;
    expect(read['senior-mens-epee.csv'].rows).toEqual([
      ['Place', 'Family name', 'Given name', 'Club', 'Nation', 'Licence', 'Note'],
      ...result.places.map((r) => [
        String(r.place),
        r.fencer.family,
        r.fencer.given,
        r.fencer.club,
        r.fencer.nation,
        r.fencer.licence,
        r.note === 'withdrew' ? 'Withdrew' : '',
      ]),
    ]);
    // The Sport:80 file has no unplaced rows, and an unknown birth date is an empty field.
    expect(read['senior-mens-epee-sport80.csv'].rows!.map((r) => r.length)).toEqual(Array(result.places.length + 1).fill(5));
    expect(read['senior-mens-epee-usafencing.csv'].rows![1]).toEqual(['1', 'Okafor', 'Ada', 'Salle "Nord"', '100201', 'A25', '', 'E1']);
    const xml = read['senior-mens-epee.xml'];
    expect(xml.root).toBe('CompetitionIndividuelle');
    expect(foreign_names(xml)).toEqual([]);
    expect(files[3].text).not.toContain(POOL_REFEREE);
    expect(files[3].text).not.toContain('bob@');
  });

  it('refuses a results file without a result, and a layout report without a drawn round', () => {
    const none = { ...ev, result: null };
    for (const kind of ['csv', 'sport80', 'usa_fencing', 'fie_xml'] as const) expect(export_file(kind, none)).toEqual({ problem: NO_RESULT });
    expect('file' in export_file('audit', none)).toBe(true);
    expect(export_file('pool_layout', ev, 2)).toEqual({ problem: NO_POOLS });
  });

  it('writes a referee of the list with the list’s details, and one entered as an address nowhere', () => {
    const xml = file_of('fie_xml', ev).text;
    expect(xml).toContain('<Arbitre ID="1" Nom="CURIE" Prenom="Marie" Nation="FRA" Club="Paris" Licence="L-7" Categorie="A"/>');
    expect(xml.match(/<Arbitre ID=/g)).toHaveLength(1);
    const audit = audit_report({ ...ev, cards: [{ ...ev.cards[0], by: 'someone@example.org' }] });
    expect(audit).toContain('[YELLOW] Mia SCHMIDT (GER) | Pool 1, bout 4 | Referee: Referee\n');
    const layout = file_of('pool_layout', ev).text;
    expect(layout).toContain('Pool 1 (6 fencers) [Piste 1 | @ 09:00]');
    expect(layout).not.toContain('Ref:');
  });
});

describe('common values', () => {
  it.each([
    ['2026-09-05', '2026/2027'],
    ['2027-03-01', '2026/2027'],
    ['2026-08-31', '2025/2026'],
    ['2026-12-31', '2026/2027'],
    [null, null],
    ['next spring', null],
  ])('a competition starting %s is in the season %s', (start, want) => expect(season(start)).toBe(want));

  it.each([
    ['2001-04-09', '09.04.2001'],
    ['9/3/1999', '09.03.1999'],
    ['31.12.2003', '31.12.2003'],
    ['1-2-2004', '01.02.2004'],
    [' 29/2/2024 ', '29.02.2024'],
    ['29/2/2023', null],
    ['2000-02-30', null],
    ['12/31/2000', null],
    ['9/3/99', null],
    ['1/2.2004', null],
    ['2004/01/02', null],
    ['', null],
  ])('the date of birth %j is written %j', (text, want) => expect(birth_date(text)).toBe(want));

  it.each([
    ['Senior', 'S'],
    ['junior', 'J'],
    [' Cadet ', 'C'],
    ['Veteran', 'V'],
    ['Veteran 40', 'Veteran 40'],
    ['Under 14', 'Under 14'],
  ])('the category %j is %j', (category, want) => expect(category_code(category)).toBe(want));
});

describe('file names', () => {
  it.each([
    ['csv', 'Senior Men’s Épée', 1, 'senior-mens-epee.csv', 'text/csv'],
    ['sport80', 'Senior Men’s Épée', 1, 'senior-mens-epee-sport80.csv', 'text/csv'],
    ['usa_fencing', 'Senior Men’s Épée', 1, 'senior-mens-epee-usafencing.csv', 'text/csv'],
    ['fie_xml', 'Senior Men’s Épée', 1, 'senior-mens-epee.xml', 'application/xml'],
    ['audit', 'Senior Men’s Épée', 1, 'senior-mens-epee.dt-audit.txt', 'text/plain'],
    ['pool_layout', 'Senior Men’s Épée', 1, 'senior-mens-epee-pool-layout.txt', 'text/plain;charset=utf-8'],
    ['pool_layout', "Under 14 Women's Sabre", 3, 'under-14-womens-sabre-r3-pool-layout.txt', 'text/plain;charset=utf-8'],
    ['csv', '  Ça — Œuvre  ', 1, 'ca-uvre.csv', 'text/csv'],
    ['csv', '***', 1, 'event.csv', 'text/csv'],
  ] as const)('%s of %j round %d is %s (%s)', (kind, title, round, name, type) => expect(export_file_name(kind, title, round)).toEqual({ name, type }));

  it('keeps at most 60 characters and never ends on a hyphen', () => {
    const slug = title_slug(`${'a'.repeat(59)} b`);
    expect(slug).toBe('a'.repeat(59));
    expect(title_slug('x'.repeat(80))).toHaveLength(60);
  });
});

describe('writers', () => {
  it.each([
    ['plain', 'plain'],
    ['a,b', '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ['line\nbreak', '"line\nbreak"'],
    ['lone\rcarriage return', '"lone\rcarriage return"'],
    ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'],
    ['+44 1234', "'+44 1234"],
    ['-2', "'-2"],
    ['@home', "'@home"],
    ['\tindented', "'\tindented"],
    ['\rstart', '"\'\rstart"'],
    [-2, '-2'],
    [null, ''],
  ])('the CSV field %j is written %j', (value, want) => expect(csv_field(value)).toBe(want));

  it.each([
    ['Tom & "Jerry" <x>', 'Tom &amp; &quot;Jerry&quot; &lt;x&gt;'],
    ['tab\tline\nreturn\r', 'tab&#9;line&#10;return&#13;'],
    ['bell\u0007null\u0000esc\u001b end\uffff', 'bellnullesc end'],
    ['Élodie’s', 'Élodie’s'],
  ])('the XML attribute %j is written %j', (value, want) => expect(xml_attribute(value)).toBe(want));
});

describe('a team event', () => {
  function team_event(): TestEvent {
    const names = ['Lions', 'Tigers', 'Bears', 'Wolves'];
    const ev = new TestEvent([{ kind: 'de', hits: 45, third: true }], 4, {
      fencer: (i) => ({ given: '', family: names[i - 1], club: `Club ${i}`, nation: 'GBR', licence: '', rank: i }),
    });
    names.forEach((name, t) => {
      const team = `f00${t + 1}`;
      ev.write([[`event/ev/team/${team}`, { name, club: `Club ${t + 1}`, nation: 'GBR', rank: t + 1 }]]);
      for (let m = 1; m <= 3; m++)
        ev.write([
          [
            `event/ev/member/${team}/m${t + 1}${m}`,
            { given: `G${m}`, family: `${name}${m}`, club: '', nation: 'GBR', licence: '', rank: null, gender: 'women' },
          ],
        ]);
    });
    return ev;
  }

  it('lists teams and members, each stage’s matches with the legs of a relay, and the third-place suite', () => {
    const ev = team_event();
    const table = ev.make_table(1, 'tt');
    const semi = table.tables[0].bouts[0];
    const match = `tt/${semi.key}`;
    ev.write([
      [`event/ev/lineup/${match}/0`, { starters: ['m11', 'm12', 'm13'], reserve: null }],
      [`event/ev/lineup/${match}/1`, { starters: ['m41', 'm42', 'm43'], reserve: null }],
      [`event/ev/matchMeta/${match}`, { slots123: 1, pBlackAdvantage: 0 }],
      ...[1, 2, 3].map((n): [string, { cumulative: number[]; endedBy: string }] => [
        `event/ev/leg/${match}/${n}`,
        { cumulative: [5 * n, 5 * n - 2], endedBy: 'target' },
      ]),
    ]);
    ev.play(1);
    const xml = file_of(
      'fie_xml',
      export_event(ev.log, ev.eventId, { ...export_input, event: { ...export_input.event, participants: 'team', format: 'relay' } }),
    ).text;
    const read = Object.values(read_back([{ name: 'team.xml', type: 'application/xml', text: xml }]))[0];
    expect(read.root).toBe('CompetitionParEquipes');
    expect(foreign_names(read)).toEqual([]);
    expect(xml).toContain('<CompetitionParEquipes ID="ev" Version="3.3" Annee="2026/2027"');
    expect(xml.match(/<Equipe ID=/g)).toHaveLength(4);
    expect(xml).toContain('<Tireur ID="10" Nom="WOLVES1" Prenom="G1" Sexe="F" Nation="GBR"');
    // Teams and members are numbered by team name (Bears, Lions, Tigers, Wolves). Wolves fence 1-2-3
    // here, so the first leg (3-6) is the third starter of each: Lions' m13, Wolves' m43.
    expect(xml).toContain('<Assaut ID="1">\n\t\t\t\t\t\t\t<Tireur REF="6" Score="5"/>\n\t\t\t\t\t\t\t<Tireur REF="12" Score="3"/>');
    expect(xml.match(/<Assaut /g)).toHaveLength(3);
    expect(xml).toContain('<SuiteDeTableaux ID="P1-1" Lettre="B" Titre="Third place" NbDeTableaux="1">');
    expect(xml).toContain('<Tableau ID="B2" Titre="Third place" Taille="2">');
  });
});

describe('names from anywhere', () => {
  const PIECES = ['"', ',', '\r', '\n', '\r\n', '\t', '\u0001', '\u001f', '=', '@', '+', '-', 'é', '’', '<&>', ' ', 'a', 'Z', '7', '\uffff'];
  const word = (r: () => number, n: number) => Array.from({ length: n }, () => PIECES[Math.floor(r() * PIECES.length)]).join('');
  const guarded = (s: string) => (/^[=+\-@\t\r]/.test(s) ? `'${s}` : s);

  it('every CSV reads back to its fields and every XML parses', () => {
    const r = lcg(2026);
    const files: ExportFile[] = [];
    const wanted: string[][][] = [];
    for (let run = 0; run < 24; run++) {
      const people: FencerValue[] = Array.from({ length: 5 }, (_, i) => ({
        given: word(r, 6),
        family: `F${i}${word(r, 8)}`,
        club: word(r, 7),
        nation: word(r, 3),
        licence: word(r, 4),
        rank: i + 1,
      }));
      const ev = new TestEvent([{ kind: 'pools', hits: 5 }], 5, { fencer: (i) => people[i - 1], seed: run + 1 });
      ev.draw_pools(1, [5]);
      ev.score_pools(1);
      const exported = export_event(ev.log, ev.eventId, {
        ...export_input,
        competition: { ...export_input.competition, name: word(r, 10), venue: word(r, 10) },
      });
      files.push(file_of('csv', exported), file_of('fie_xml', exported));
      wanted.push(
        exported.result!.places.map((p) => [
          String(p.place),
          ...[p.fencer.family, p.fencer.given, p.fencer.club, p.fencer.nation, p.fencer.licence].map(guarded),
          '',
        ]),
      );
    }
    const read = read_back(files);
    const csvs = Object.entries(read).filter(([name]) => name.includes('.csv'));
    expect(csvs.map(([, v]) => v.rows!.slice(1))).toEqual(wanted);
    expect(Object.values(read).filter((v) => v.root !== undefined && v.root !== 'CompetitionIndividuelle')).toEqual([]);
  });
});

it('the finished event fixture is deterministic', () => {
  expect(file_of('fie_xml', finished_export(finished_event()))).toEqual(file_of('fie_xml'));
});
