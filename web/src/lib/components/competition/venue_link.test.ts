import { describe, expect, it } from 'vitest';

import { linked_venue, picker_shown, piste_line, venue_state } from './venue_link';

const HALL = { id: 'v1', name: 'Dock Hall', pistes: ['1', '2', '3', '4', 'Finals'] };
const GYM = { id: 'v2', name: 'Gym', pistes: [] };

describe('the linked venue', () => {
  it.each([
    [{ place: 'v2', venue: 'Dock Hall' }, 'v2'],
    [{ place: '', venue: '  dock hall ' }, 'v1'],
    [{ place: null, venue: 'Harbour' }, null],
    [{ place: 'gone', venue: '' }, null],
  ])('%j links %s', (competition, id) => {
    expect(linked_venue(competition, [HALL, GYM])?.id ?? null).toBe(id);
  });

  it('tells linked, unlinked text and no venue apart, and when the picker shows', () => {
    expect(venue_state({ venue: 'Dock Hall' }, HALL)).toBe('linked');
    expect(venue_state({ venue: 'Harbour' }, null)).toBe('unlinked');
    expect(venue_state({ venue: ' ' }, null)).toBe('none');
    expect(picker_shown([HALL], false, 'none')).toBe(true);
    expect(picker_shown([HALL], false, 'unlinked')).toBe(false);
    expect(picker_shown([], true, 'none')).toBe(false);
  });

  it('writes the pistes compactly', () => {
    expect(piste_line(HALL)).toBe('1-4, Finals');
    expect(piste_line(GYM)).toBeNull();
  });
});
