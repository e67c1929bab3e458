import { describe, expect, it } from 'vitest';

import { board_query } from './board_query';

describe('board_query', () => {
  it.each([
    [{ pistes: ['1', '2', '3', '4'], mirror: true }, true, '?pistes=1,2,3,4&mirror=1&kiosk=1'],
    [{ pistes: [] }, true, '?kiosk=1'],
    [{ pistes: [], mirror: true }, true, '?mirror=1&kiosk=1'],
    [{ pistes: ['Finals'] }, false, '?pistes=Finals'],
    [{}, false, ''],
    // A name holding the query's own characters stays one name.
    [{ pistes: ['Red & Blue', 'Hall #2', 'A,B'] }, false, '?pistes=Red%20%26%20Blue,Hall%20%232,A%2CB'],
  ])('%j kiosk %s gives %s', (screen, kiosk, query) => {
    expect(board_query(screen, kiosk)).toBe(query);
  });

  it('reads back as the names it was given', () => {
    const names = ['Red & Blue', 'Hall #2', 'Piste 3'];
    const read = new URLSearchParams(board_query({ pistes: names }, true)).get('pistes');
    expect(read?.split(',').map(decodeURIComponent)).toEqual(names);
  });
});
