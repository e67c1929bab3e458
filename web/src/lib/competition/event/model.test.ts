import { describe, expect, it } from 'vitest';

import {
  category_suggestions,
  check_event_fields,
  initial_rounds,
  is_seated_category,
  is_team_event,
  is_youth_or_veteran_category,
  resolve_event_format,
} from './model';

describe('event fields', () => {
  it.each([
    [
      ['foil', 'men', ' Senior ', '', '', ''],
      { weapon: 'foil', gender: 'men', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' },
    ],
    [['epee', 'women', 'Cadet', 'seated', 'team_relay', 'individual'], { mode: 'seated', participants: 'team', format: 'relay' }],
    [['sabre', 'mixed', 'Open', '', 'best_of_9', ''], { participants: 'team', format: 'best_of_9' }],
    [['sabre', 'mixed', 'Open', '', 'sparring', 'team'], { participants: 'team', format: 'relay' }],
    [['axe', 'men', 'Open', '', '', ''], null],
    [['foil', 'men', ' ', '', '', ''], null],
    [['foil', 'men', 'x'.repeat(41), '', '', ''], null],
  ])('check_event_fields(%o)', (args, expected) => {
    const got = check_event_fields(...(args as [string, string, string, string, string, string]));
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });

  it('tells team events by participants, then format, then the category', () => {
    expect(is_team_event({ participants: 'individual', category: 'Senior Team' })).toBe(false);
    expect(is_team_event({ format: 'team_bucs_3w' })).toBe(true);
    expect(is_team_event({ category: 'Senior Team' })).toBe(true);
    expect(resolve_event_format('nonsense', 'winton_6w')).toEqual({ participants: 'team', format: 'winton_6w' });
  });

  it.each([
    ['Y10', true],
    ['y 12', true],
    ['U8', true],
    ['Under 10', true],
    ['under12', true],
    ['Vet 50', true],
    ['Veteran', true],
    ['V60', true],
    ['Under 14', false],
    ['Y14', false],
    ['Everyone', false],
    ['Senior', false],
    ['Vets', false],
  ])('%s names a youth or veteran class: %s', (category, yes) => expect(is_youth_or_veteran_category(category)).toBe(yes));

  it('gives initial rounds only to team events and youth or veteran standard events', () => {
    const base = check_event_fields('foil', 'men', 'Vet 40', '', 'sparring', '')!;
    expect(initial_rounds(base)).toBeNull();
    expect(initial_rounds({ ...base, format: 'standard' })).toEqual([
      { kind: 'pools', hits: 5 },
      { kind: 'de', hits: 10, third: false },
    ]);
  });

  it('suggests categories by country', () => {
    expect(category_suggestions(' gb ')[1]).toBe('Under 10');
    expect(category_suggestions('USA')[0]).toBe('Open');
    expect(category_suggestions(null)[1]).toBe('Under 23');
  });

  it.each([
    ['Seated', true],
    ['Wheelchair Open', true],
    ['PARA Épée', true],
    ['Fauteuil', true],
    ['Cat A', true],
    ['category  c', true],
    ['CatB', true],
    ['Catalan', false],
    ['Category D', false],
    ['Paradise Cup', false],
    ['Senior', false],
  ])('%s is a seated category: %s', (text, yes) => expect(is_seated_category(text)).toBe(yes));
});
