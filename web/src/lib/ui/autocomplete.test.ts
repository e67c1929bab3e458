import { describe, expect, it } from 'vitest';

import { group_suggestions, move_highlight, place_list, suggestions, type Option } from './autocomplete';

const labels = (list: Option[]) => list.map((o) => o.label ?? o.value);

describe('suggestions', () => {
  const places: Option[] = [
    { value: 'ek', label: 'East Kent' },
    { value: 'sa', label: 'St Albans' },
    { value: 'x', label: 'Stoke', keywords: ['st'] },
    { value: 'hw', label: 'Hall (West)', detail: 'near Stansted' },
  ];

  it.each([
    ['st', ['Stoke', 'St Albans', 'East Kent', 'Hall (West)']],
    ['ALB', ['St Albans']],
    ['west', ['Hall (West)']],
    ['zz', []],
  ])('ranks %s by tier, then by order', (query, expected) => {
    expect(labels(suggestions(places, query))).toEqual(expected);
  });

  it('ignores accents and case, keyword prefixes rank after word prefixes', () => {
    const weapons: Option[] = [{ value: 'Foil', keywords: ['fleuret'] }, { value: 'Épée' }, { value: 'Sabre', keywords: ['espada'] }];
    expect(labels(suggestions(weapons, 'e'))).toEqual(['Épée', 'Sabre', 'Foil']);
    expect(labels(suggestions(weapons, ' FLEURET '))).toEqual(['Foil']);
  });

  it('honours limit, minChars and filter', () => {
    const many = Array.from({ length: 30 }, (_, i) => ({ value: `Club ${i}` }));
    expect(suggestions(many, 'club')).toHaveLength(24);
    expect(suggestions(many, '')).toHaveLength(24);
    expect(suggestions(many, 'c', { minChars: 2 })).toEqual([]);
    expect(suggestions(many, 'nothing', { filter: false, limit: 3 })).toHaveLength(3);
    expect(suggestions([], '')).toEqual([]);
  });

  it('groups consecutive suggestions of one group only', () => {
    const list: Option[] = [{ value: 'a', group: 'G' }, { value: 'b', group: 'G' }, { value: 'c' }, { value: 'd' }, { value: 'e', group: 'G' }];
    expect(group_suggestions(list).map((g) => [g.group, g.items.map((i) => i.index)])).toEqual([
      ['G', [0, 1]],
      [null, [2]],
      [null, [3]],
      ['G', [4]],
    ]);
  });
});

describe('place_list', () => {
  const view = { left: 0, top: 0, width: 1000, height: 600 };
  it.each([
    [
      'opens above near the bottom with room above',
      { left: 100, top: 520, width: 200, bottom: 560 },
      { left: 100, width: 260, maxHeight: 260, top: null, bottom: 82 },
    ],
    ['opens below with room below', { left: 100, top: 100, width: 300, bottom: 130 }, { left: 100, width: 300, maxHeight: 260, top: 132, bottom: null }],
    ['keeps 12 px from the right edge', { left: 900, top: 100, width: 100, bottom: 130 }, { left: 728, width: 260, maxHeight: 260, top: 132, bottom: null }],
    [
      'stays below when above is smaller, at least 120 high',
      { left: 0.4, top: 50, width: 200, bottom: 500.6 },
      { left: 12, width: 260, maxHeight: 120, top: 503, bottom: null },
    ],
  ])('%s', (_, field, expected) => {
    expect(place_list(field, view, 600)).toEqual(expected);
  });

  it('fits a narrow viewport', () => {
    expect(place_list({ left: 5, top: 10, width: 400, bottom: 40 }, { left: 0, top: 0, width: 200, height: 600 }, 600)).toMatchObject({ left: 12, width: 176 });
  });
});

it('moves the highlight with wrapping', () => {
  expect([move_highlight(-1, 3, 1), move_highlight(-1, 3, -1), move_highlight(2, 3, 1), move_highlight(0, 3, -1), move_highlight(0, 0, 1)]).toEqual([
    0, 2, 0, 2, -1,
  ]);
});
