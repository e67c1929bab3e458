import { describe, expect, it } from 'vitest';

import type { ApparatusBout } from './apparatus_bouts';
import { efp_disp, efp_hello, efp_to_board_record, format_efp_message, parse_efp_message } from './efp_message';

const bout = (more: Partial<ApparatusBout> = {}): ApparatusBout => ({
  compe: 'ev12ab34',
  phase: '1',
  poultab: '2',
  match: '5',
  weapon: 'E',
  target: 5,
  referee: '',
  right: { id: 'fx001234-aaaa', name: 'Anna ALPHA', given: 'Anna', family: 'Alpha', nation: 'GER' },
  left: { id: 'fy005678-bbbb', name: 'Bert BRAVO', given: 'Bert', family: 'Bravo', nation: 'CZE' },
  hits: null,
  winner: null,
  record: () => [],
  ...more,
});

describe('EFP1 frames the page sends', () => {
  it.each([
    ['the greeting keeps four header fields and drops empty fencer parts', efp_hello('7', 'EFP1.1'), '|EFP1.1|HELLO|7||%|'],
    ['an empty DISP clears the display', efp_disp('3', 'EFP1', null), '|EFP1|DISP|3||%|'],
    ['a pool bout as shown', efp_disp('3', 'EFP1', bout()), '|EFP1|DISP|3|ev12ab34|1|2|5||||I|E|N|%|fx001234|A. ALPHA|GER||U|%|fy005678|B. BRAVO|CZE||U|%|'],
    [
      'a scored relay leg shows its round, team type, scores, winner and referee',
      efp_disp('Finals-Red', 'EFP1', bout({ round: '9', type: 'E', hits: [45, 44], winner: 'left', referee: 'Rita Ref', refId: 'LIC-42', refNat: 'ita' })),
      '|EFP1|DISP|Finals-R|ev12ab34|1|2|5|9|||E|E|N||LIC-42|Rita Ref|ITA|%|fx001234|A. ALPHA|GER|45|D|%|fy005678|B. BRAVO|CZE|44|V|%|',
    ],
    [
      'a relay leg not fenced yet shows the score it starts from; an address is no referee name',
      efp_disp('5', 'EFP1', bout({ round: '3', type: 'E', referee: 'ref@example.org', team: { priorHits: [10, 7] } as ApparatusBout['team'] })),
      '|EFP1|DISP|5|ev12ab34|1|2|5|3|||E|E|N|%|fx001234|A. ALPHA|GER|10|U|%|fy005678|B. BRAVO|CZE|7|U|%|',
    ],
    [
      'accents go, and a name without both parts is shown as it is, cut to 20',
      efp_disp(
        '1',
        'EFP1',
        bout({
          right: { id: 'r', name: 'Zoë Ñúñez-Ébène de la Montagne', nation: 'ESP' },
          left: { id: 'l', name: 'Émile', given: 'Émile', family: 'Çelik', nation: '' },
        }),
      ),
      '|EFP1|DISP|1|ev12ab34|1|2|5||||I|E|N|%|r|Zoe Nunez-Ebene de l|ESP||U|%|l|E. CELIK|||U|%|',
    ],
  ])('%s', (_, text, expected) => expect(text).toBe(expected));

  it('puts spaces in place of bars, percent signs and line ends, and drops only trailing empty parts', () => {
    expect(format_efp_message({ protocol: 'EFP1', command: 'INFO', piste: 'A|B%C\r\nD', left: { name: 'x' } })).toBe('|EFP1|INFO|A B C  D||%||%||x|%|');
    expect(format_efp_message({})).toBe('|||||%|');
  });
});

describe('EFP1 frames the page reads', () => {
  const info = '|EFP1.1|INFO| 3 |ev12ab34|1|2|5||||I|E|N|E|||%|fx001234|A. ALPHA|GER|5|V|1|0|1|0|0||3|%|fy005678|B. BRAVO|CZE|3|D|%|';

  it('reads fields by position, trimmed, whatever their length, and fills the missing ones', () => {
    const m = parse_efp_message(`  ${info}\n`)!;
    expect([m.protocol, m.command, m.piste, m.compe, m.poultab, m.match, m.round, m.type, m.state, m.refName]).toEqual([
      'EFP1.1',
      'INFO',
      '3',
      'ev12ab34',
      '2',
      '5',
      '',
      'I',
      'E',
      '',
    ]);
    expect(m.right).toMatchObject({ id: 'fx001234', score: '5', status: 'V', yellow: '1', light: '1', pcard: '3' });
    expect(m.left).toMatchObject({ id: 'fy005678', score: '3', status: 'D', yellow: '', pcard: '' });
    const long = parse_efp_message('|EFP1|DISP|a very long piste name|%|')!;
    expect(long.piste).toBe('a very long piste name');
    expect(long.right.id).toBe('');
  });

  it.each(['|EFP2|INFO|3|%|', '|EFP1||3|%|', 'EFP1', '', '|efp1|HELLO|3|%|'])('ignores %j', (text) => expect(parse_efp_message(text)).toBeNull());

  it('turns a live message into a board record', () => {
    const m = parse_efp_message('|EFP1|INFO|4 |x|1|A16|3|||2:51|I|F|R|F|||%|a|A. ALPHA|GER|7|U|n|2|1|0|||0|%|b|B. BRAVO|CZE|4|U|0||N|1|||2|%|')!;
    expect(efp_to_board_record(m, 1234)).toEqual({
      piste: '4',
      state: 'F',
      weapon: 'F',
      stopwatch: '2:51',
      priority: 'R',
      context: 'T16 · #3',
      right: { name: 'A. ALPHA', nation: 'GER', score: '7', status: 'U', yellow: false, red: true, light: true, white: false, pcard: '' },
      left: { name: 'B. BRAVO', nation: 'CZE', score: '4', status: 'U', yellow: false, red: false, light: false, white: true, pcard: '2' },
      source: 'machine',
      updatedAt: 1234,
    });
    const leg = parse_efp_message('|EFP1|INFO|5|x|1|3||4|||E|S|N|W|%|')!;
    expect(efp_to_board_record(leg, 1)).toMatchObject({ context: '3rd', team: { leg: 4, totalLegs: 9, target: 20, rightTeam: '', leftTeam: '' } });
    expect(efp_to_board_record(parse_efp_message('|EFP1|INFO|5||1|2|||||E|S|N|W|%|')!, 1)).toMatchObject({ context: 'Pool 2' });
    expect(efp_to_board_record(parse_efp_message('|EFP1|INFO|5|%|')!, 1).context).toBe('');
  });
});
