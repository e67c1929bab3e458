import { describe, expect, it } from 'vitest';

import { translator_for } from '../../i18n';
import { days_of, matching_venue, next_saturday, preview_text, venue_note } from './details';

describe('details defaults', () => {
  it.each([
    ['2026-12-26T23:30:00Z', '2026-12-26'], // a Saturday
    ['2026-12-27T00:10:00Z', '2027-01-02'], // a Sunday: six days on
    ['2026-12-31T12:00:00Z', '2027-01-02'],
    ['2027-02-22T12:00:00Z', '2027-02-27'],
  ])('next Saturday from %s is %s', (now, expected) => {
    expect(next_saturday(new Date(now))).toBe(expected);
  });

  it.each([
    ['2026-05-02', '2026-05-03', 2],
    ['2026-05-02', '2026-05-02', 1],
    ['2026-05-02', null, 1],
    ['2026-03-28', '2026-03-29', 2], // a clock change in between
  ])('days from %s to %s', (a, b, n) => {
    expect(days_of(a, b)).toBe(n);
  });
});

describe('venue matching', () => {
  const venues = [
    { id: 'v1', name: 'Hall', country: 'GBR', jurisdiction: 'eng', pistes: ['1', '2'] },
    { id: 'v2', name: 'Barn' },
  ];
  it('matches trimmed, in any case, and says what is inherited', () => {
    expect(matching_venue(venues, '  HALL ')?.id).toBe('v1');
    expect(venue_note(venues, ' HALL ')).toEqual({ key: 'inherits', count: 2 });
    expect(venue_note(venues, 'barn')).toEqual({ key: 'linked' });
    expect(venue_note(venues, 'Gym')).toEqual({ key: 'unsaved' });
    expect(venue_note(venues, '  ')).toBeNull();
    expect(venue_note([], 'Gym')).toBeNull();
  });
});

describe('backup preview', () => {
  const tr = translator_for({ code: 'en', locale: 'en-GB' });
  const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
  it.each([
    [
      { competitionId: C, createdAt: '2026-05-02T09:05:00Z', entryCount: 7, meta: { competition: { name: 'Hall Open' }, events: [{}, {}] } },
      /^Hall Open · 2 events · 7 entries \(saved 2 May 2026, \d\d:05\)$/,
    ],
    [{ competitionId: C, createdAt: 'last week', entryCount: 0, meta: null }, new RegExp(`^${C} · 0 events · 0 entries \\(saved last week\\)$`)],
  ])('reads %j', (archive, expected) => {
    expect(preview_text(archive, tr)).toMatch(expected);
  });
});
