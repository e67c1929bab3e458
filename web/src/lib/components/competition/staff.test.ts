import { describe, expect, it } from 'vitest';

import { read_referee_xml } from './referee_xml';
import { category_label, email_typo, referees_of, roster_only, weapon_codes } from './staff';

const latin1 = (s: string) => Uint8Array.from([...s].map((c) => c.charCodeAt(0)));
const cp1252 = (s: string) => Uint8Array.from([...s].map((c) => ({ '’': 0x92, Œ: 0x8c })[c] ?? c.charCodeAt(0)));

describe('staff', () => {
  it.each([
    ['ann@gmial.com', 'ann@gmail.com'],
    ['ann@gmai.com', 'ann@gmail.com'],
    ['ann@gmaill.com', 'ann@gmail.com'],
    ['ann@hotmial.co.uk', 'ann@hotmail.co.uk'],
    ['Ann@Outlok.com', 'Ann@outlook.com'],
    ['ann@gmail.com', null],
    ['ann@club-fencing.org', null],
    ['ann@gxail.cxm', null],
    ['no-at-sign', null],
  ])('hints %s → %s', (email, fix) => {
    expect(email_typo(email)).toBe(fix);
  });

  it('reads referees, tells roster-only ones and names categories', () => {
    const [r] = referees_of([{ id: 'r1', name: '', email: 'x@roster.invalid', category: 'a', weapons: 'F E', desk: true }]);
    expect(r).toMatchObject({ id: 'r1', desk: true, lost: false, club: '' });
    expect(roster_only(r)).toBe(true);
    expect(['A', 'B', 'P', 'N', 'Z'].map((c) => category_label(c, 'National'))).toEqual(['FIE A', 'FIE B', 'FIE P', 'National', 'Z']);
    expect(weapon_codes('S,F')).toEqual(['F', 'S']);
  });
});

describe('referee XML', () => {
  const body = [
    '<Arbitres>',
    '<Arbitre Nom="Dupré" Prenom="Hélène" Nation="fra" Club="Cercle d&apos;Escrime" Licence=" 12 " Categorie="a"/>',
    '<Arbitre Nom="Nobody"/>',
    '<Arbitre Nom="&#220;ber&amp;Co" Prenom="Zoë&nbsp;Ann" Nation="SWE"/>',
    '</Arbitres>',
    '<Arbitres><Arbitre Nom="Second" Prenom="List"/></Arbitres>',
  ].join('\n');

  it.each([
    ['declared ISO-8859-1', latin1(`<?xml version="1.0" encoding="ISO-8859-1"?>\n${body}`)],
    ['undeclared Windows-1252', cp1252(body)],
    ['UTF-8', new TextEncoder().encode(body)],
  ])('reads a %s file with its accents, entities and references; nameless ones and later lists skipped', (_, bytes) => {
    expect(read_referee_xml(bytes)).toEqual([
      { given: 'Hélène', family: 'Dupré', nation: 'FRA', club: 'Cercle d’Escrime'.replace('’', "'"), licence: '12', category: 'A' },
      { given: 'Zoë Ann', family: 'Über&Co', nation: 'SWE', club: '', licence: '', category: '' },
    ]);
  });

  it('keeps a curly quote of an undeclared Windows-1252 file', () => {
    expect(read_referee_xml(cp1252('<Arbitres><Arbitre Nom="O’Neil" Prenom="Œdipe"/></Arbitres>'))).toMatchObject([{ family: 'O’Neil', given: 'Œdipe' }]);
  });
});
