import { describe, expect, it } from 'vitest';

import { translator_for } from '../../i18n';
import { days_of, matching_venue, next_saturday, preview_text, saved_venues, venue_note } from './details';
import { listed_competitions } from './listed';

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
    // Counts take their plural forms.
    [{ competitionId: C, createdAt: 'x', entryCount: 1, meta: { competition: { name: 'Cup' }, events: [{}] } }, /^Cup · 1 event · 1 entry \(saved x\)$/],
  ])('reads %j', (archive, expected) => {
    expect(preview_text(archive, tr)).toMatch(expected);
  });
});

describe('answers read field by field', () => {
  it('keeps the competitions and venues that can be shown and drops what does not fit', () => {
    const good = { id: 'c1', name: 'Open', starts: '2026-05-02', ends: '2026-05-02' };
    const answer = {
      competitions: [good, { ...good, id: 7 }, null, { ...good, id: 'c2', venue: 3, events: [{ category: 'Senior', gender: 'men', weapon: 'foil' }] }],
      refereeing: 'none',
    };
    expect(listed_competitions(answer)).toEqual({
      competitions: [good, { ...good, id: 'c2', events: [{ category: 'Senior', gender: 'men', weapon: 'foil' }] }],
      refereeing: [],
    });
    expect(listed_competitions('<html>')).toEqual({ competitions: [], refereeing: [] });
    expect(saved_venues({ venues: [{ id: 'v1', name: 'Hall', pistes: ['1'] }, { id: 'v2' }, { id: 'v3', name: 'Barn', pistes: 'x' }] })).toEqual([
      { id: 'v1', name: 'Hall', pistes: ['1'] },
      { id: 'v3', name: 'Barn' },
    ]);
  });
});
