import { describe, expect, it } from 'vitest';

import { bytes_to_text, decode_table } from './decode';
import { import_entries, parse_import_text, type ImportEntry, type ImportFormat, type Role } from './import_text';

// Text as a Windows-1252 (or ISO-8859-1) file holds it.
const cp1252 = (s: string) => Uint8Array.from([...s], (c) => ({ '’': 0x92, Œ: 0x8c, '€': 0x80 })[c] ?? c.charCodeAt(0));
const utf8 = (s: string) => new TextEncoder().encode(s);
const e = (given: string, family: string, more: Partial<ImportEntry> = {}): ImportEntry => ({
  given,
  family,
  club: '',
  nation: '',
  licence: '',
  rank: null,
  ...more,
});

const FIE_XML = [
  '<?xml version="1.0" encoding="ISO-8859-1"?>',
  '<!-- written by a results program -->',
  '<BaseCompetitionIndividuelle Arme = "F"\tSexe="F" Titre="Coupe > tout">',
  '<Tireurs>',
  `<Tireur ID = "1" Nom\t=\t'DUPRÉ' Prenom="Hélène"`,
  ` Club="Cercle d&apos;Escrime &amp; Co" Nation="fra" Licence="123456" DateNaissance="03.04.2005" Sexe="F" Classement="2" Note="a > b"/>`,
  '<Tireur ID="2" Nom="M&#252;LLER" Prenom="J&#xFC;rgen&#xA0;" Club="FC &#99999999;" Nation="GER" Ligue="Bayern" Sexe="M" Ranking="x"/>',
  '<Tireur ID="3" Club="Nobody"/>',
  '</Tireurs>',
  '<Tireurs><Tireur Nom="ELSEWHERE" Prenom="Not read"/></Tireurs>',
  '</BaseCompetitionIndividuelle>',
].join('\r\n');

const FIXTURES: [string, Uint8Array, ImportFormat, Role[], ImportEntry[]][] = [
  [
    'ISO-8859-1 FIE XML',
    cp1252(FIE_XML),
    'fie',
    [],
    [
      e('Hélène', 'DUPRÉ', { club: "Cercle d'Escrime & Co", nation: 'FRA', licence: '123456', rank: 2, dob: '03.04.2005', gender: 'women' }),
      e('Jürgen', 'MüLLER', { club: 'FC &#99999999;', nation: 'GER', division: 'Bayern', gender: 'men' }),
    ],
  ],
  [
    'Windows-1252 Nom;Prénom CSV',
    cp1252('Nom;Prénom;Club;Nation\r\nDE LA TOUR;Jean;Salle d’Armes;fra\r\nVAN DER BERG;Anaïs;"Club ""Œil"";Paris";NED\r\nJean DUPONT;Jean;;FRA\r\n'),
    'csv',
    ['name', 'given', 'club', 'nation'],
    [
      e('Jean', 'DE LA TOUR', { club: 'Salle d’Armes', nation: 'FRA' }),
      e('Anaïs', 'VAN DER BERG', { club: 'Club "Œil";Paris', nation: 'NED' }),
      e('Jean', 'DUPONT', { nation: 'FRA' }),
    ],
  ],
  [
    'UTF-8 TSV with a byte-order mark',
    utf8(
      '\uFEFFSurname\tFirst name\tClub\tCountry\tRating\tRank\tRank\tNotes\nÓ Súilleabháin\tAoife\tDublin FC\tirl\tb 25\t3\t7\t\nLee\tAnn\t\tGBR\tunrated\t\t2\t\n',
    ),
    'tsv',
    ['family', 'given', 'club', 'nation', 'rating', 'rank', 'second', 'ignore'],
    [
      e('Aoife', 'Ó Súilleabháin', { club: 'Dublin FC', nation: 'IRL', rating: 'B25', rank: 3, second: 7 }),
      e('Ann', 'Lee', { nation: 'GBR', rating: 'U', second: 2 }),
    ],
  ],
  [
    'FFF in the federation’s groups, with its marker and date lines',
    cp1252(
      'FFF;WIN;competition;individuel\r\n12/05/2024;;;\r\nDUPONT,Jean,12/03/1990,M,FRA;x;123456,IDF,CE Paris,12,45.5\r\nMARTIN,Léa,01/02/1999,F,FRA;;654321,AURA,Lyon,,\r\n',
    ),
    'fff',
    ['family', 'given', 'dob', 'nation', 'club', 'ignore', 'licence', 'gender', 'rank', 'division', 'ignore'],
    [
      e('Jean', 'DUPONT', { club: 'CE Paris', nation: 'FRA', licence: '123456', rank: 12, division: 'IDF', dob: '12/03/1990', gender: 'men' }),
      e('Léa', 'MARTIN', { club: 'Lyon', nation: 'FRA', licence: '654321', division: 'AURA', dob: '01/02/1999', gender: 'women' }),
    ],
  ],
  [
    'FFF with a marker, one field per column',
    utf8('FFF;;;\nOKAFOR;Ada;2001;NGR;Salle Paul;;A1234;;3;F\nLEE;Ann;12.03.2003;GBR;Club B;;B5678;;;F\n'),
    'fff',
    ['family', 'given', 'dob', 'nation', 'club', 'ignore', 'licence', 'ignore', 'rank', 'gender'],
    [
      e('Ada', 'OKAFOR', { club: 'Salle Paul', nation: 'NGR', licence: 'A1234', rank: 3, dob: '2001', gender: 'women' }),
      e('Ann', 'LEE', { club: 'Club B', nation: 'GBR', licence: 'B5678', dob: '12.03.2003', gender: 'women' }),
    ],
  ],
  [
    'FFF without a marker',
    utf8('OKAFOR;Ada;2001;NGR;Salle Paul;;A1234;;3\nLEE;Ann;2003;GBR;Club B;;B5678;;\n'),
    'fff',
    ['family', 'given', 'dob', 'nation', 'club', 'ignore', 'licence', 'ignore', 'rank'],
    [
      e('Ada', 'OKAFOR', { club: 'Salle Paul', nation: 'NGR', licence: 'A1234', rank: 3, dob: '2001' }),
      e('Ann', 'LEE', { club: 'Club B', nation: 'GBR', licence: 'B5678', dob: '2003' }),
    ],
  ],
  [
    'a pasted list with markers',
    utf8('1. Ada Okafor, Salle Paul, 3\r- [x] Jean de la Tour, Cercle,\r• Ben LEE\r2) ann smith,,12\r-\r'),
    'csv',
    ['name', 'club', 'rank'],
    [e('Ada', 'Okafor', { club: 'Salle Paul', rank: 3 }), e('Jean', 'de la Tour', { club: 'Cercle' }), e('Ben', 'LEE'), e('ann', 'smith', { rank: 12 })],
  ],
];

describe('reading entry files from their bytes', () => {
  it.each(FIXTURES)('%s', (_, bytes, format, columns, entries) => {
    const inspection = parse_import_text(bytes_to_text(bytes));
    expect(inspection.format).toBe(format);
    expect(inspection.columns).toEqual(columns);
    expect(import_entries(inspection).entries).toEqual(entries);
  });

  it('names the event an FIE file is for', () => {
    expect(parse_import_text(bytes_to_text(cp1252(FIE_XML))).fie).toMatchObject({ weapon: 'foil', gender: 'women' });
  });

  it.each([
    ['a UTF-16 byte-order mark', Uint8Array.from([0xff, 0xfe, 0x41, 0, 0xe9, 0]), 'Aé'],
    ['UTF-8 without a declaration', utf8('Zoë'), 'Zoë'],
    ['invalid UTF-8 as Windows-1252', cp1252('Zoë’s'), 'Zoë’s'],
    ['an unknown declared encoding', utf8('<?xml version="1.0" encoding="x-klingon"?><a b="é"/>'), '<?xml version="1.0" encoding="x-klingon"?><a b="é"/>'],
    ['a declared UTF-8 file', utf8("<?xml version='1.0' encoding='utf-8'?>é"), "<?xml version='1.0' encoding='utf-8'?>é"],
  ])('decodes %s', (_, bytes, text) => {
    expect(bytes_to_text(bytes)).toBe(text);
  });

  it('decodes the bytes Windows-1252 and ISO-8859-1 differ on by the table', () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    const text = bytes_to_text(all);
    expect(text).toBe(decode_table(all));
    expect([text[0x80], text[0x81], text[0x92], text[0x9f], text[0xe9]]).toEqual(['€', '\u0081', '’', 'Ÿ', 'é']);
  });

  it.each([
    ['headings alone', 'Name;Club\r\n'],
    ['an FIE file without fencers', '<BaseCompetitionIndividuelle><Tireurs/></BaseCompetitionIndividuelle>'],
    ['an FFF marker and its date', 'FFF;WIN\n01/01/2024\n'],
    ['blank lines', ' \n\n'],
  ])('finds no fencer in %s', (_, text) => {
    expect(import_entries(parse_import_text(text)).entries).toEqual([]);
  });

  it('takes a heading Nom alone as the full name and flags text that did not split', () => {
    expect(parse_import_text('Nom\nAda Okafor\n').columns).toEqual(['name']);
    const unsplit = parse_import_text('Ada Okafor|Salle Paul|3\nBen Lee|Club|4\n');
    expect([unsplit.format, unsplit.unsplit]).toEqual(['csv', true]);
  });
});
