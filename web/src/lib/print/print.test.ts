import { describe, expect, it } from 'vitest';

import { TestEvent } from '../../../test/competition_event';
import { meta_line, print_time, tab_part } from './print';
import { qr_matrix } from './qr';
import { bracket_columns, place_blanks, pool_grid, victory_ratio } from './sheets';

describe('print shortcut', () => {
  it.each([
    ['entries', 'entries'],
    ['results', 'results'],
    ['pools', 'pools'],
    ['pools-2', 'pools-2'],
    ['elimination', 'tableau'],
    ['elimination-3', 'tableau-3'],
    ['format', null],
    ['cards', null],
    ['sparring', null],
    ['pools-x', null],
  ])('the tab %s prints the part %s', (tab, part) => expect(tab_part(tab)).toBe(part));

  it('writes the header’s meta line of the known items and the local time of the print', () => {
    expect(meta_line(['5–6 September 2026', '', 'Printed 09:05'])).toBe('5–6 September 2026 · Printed 09:05');
    expect(print_time(new Date(2026, 8, 5, 9, 5))).toBe('09:05');
  });
});

describe('QR codes', () => {
  // Level M holds 34 digits, 20 alphanumerics or 14 bytes in version 1 (21 modules, 25 with the quiet zone).
  it.each([
    ['0'.repeat(34), 25],
    ['0'.repeat(35), 29],
    ['HTTP://VANTO.EXAMPLE/C', 29],
    ['HELLO WORLD 12345678', 25],
    ['hello world 1', 25],
    ['é'.repeat(7), 25],
    ['é'.repeat(8), 29],
  ])('%j takes the smallest version in its mode (%d modules square)', (text, size) => {
    const m = qr_matrix(text);
    expect([m.length, m[0].length]).toEqual([size, size]);
    // The quiet zone is light; the finder's corner is dark.
    expect([m[0].some(Boolean), m[2][2]]).toEqual([false, true]);
  });
});

describe('sheets', () => {
  it('shows an address given as the referee as nothing', () => {
    expect(place_blanks({ piste: '3', referee: ' ann@example.org ', time: '09:30' })).toEqual({ piste: '3', referee: '', time: '09:30' });
    expect(place_blanks(null)).toEqual({ piste: '', referee: '', time: '' });
    expect(place_blanks({ referee: ' Marie Curie ' }).referee).toBe('Marie Curie');
  });

  it('fills a pool’s grid from each fencer’s side, leaving their own square out', () => {
    const ev = new TestEvent([{ kind: 'pools', hits: 5 }], 3);
    ev.draw_pools(1, [3]);
    ev.score_pools(1);
    const rows = pool_grid(ev.pools(1).pools[0]);
    expect(rows.map((r) => r.boxes)).toEqual([
      [null, 'V5', 'V5'],
      ['D2', null, 'V5'],
      ['D2', 'D2', null],
    ]);
    expect(rows.map((r) => r.line?.place)).toEqual([1, 2, 3]);
    expect(victory_ratio(rows[1].line!, 'en')).toBe('0.500');
    expect(victory_ratio({ victories: 0, bouts: 0 }, 'en')).toBe('');
  });

  it('spreads a halving bracket so that each bout sits between the two before it', () => {
    const round = (n: number) => ({ bouts: Array.from({ length: n }, (_, i) => ({ key: `${n}/${i}` })) }) as never;
    const { rows, columns } = bracket_columns([round(4), round(2), round(1), round(3)]);
    expect(rows).toBe(4);
    expect(columns.map((c) => c.map((x) => [x.row, x.span]))).toEqual([
      [
        [1, 1],
        [2, 1],
        [3, 1],
        [4, 1],
      ],
      [
        [1, 2],
        [3, 2],
      ],
      [[1, 4]],
      [
        [1, 1],
        [2, 1],
        [3, 1],
      ],
    ]);
  });
});
