import { describe, expect, it } from 'vitest';

import { category_options, choose_participants, event_badges, follow_category, initial_fields, type AddEventFields } from './add_event';

describe('the add-event form', () => {
  it('suggests the competition’s categories, then the country’s, each once', () => {
    expect(category_options(['U-14', 'Senior'], 'FRA').slice(0, 5)).toEqual(['U-14', 'Senior', 'Open', 'Junior', 'Cadet']);
    expect(category_options(['U-14'], 'FRA')).not.toContain('U14');
    expect(category_options([], 'USA').slice(0, 4)).toEqual(['Senior', 'Open', 'Div 1', 'Div 1A']);
  });

  it.each([
    // A category typed before anything else was touched: every default follows it.
    ['Senior Team', {}, 'tournament', { participants: 'team', format: 'relay', mode: 'standing' }],
    ['Cat B', {}, 'tournament', { participants: 'individual', format: 'standard', mode: 'seated' }],
    ['Wheelchair Team', {}, 'club', { participants: 'team', format: 'relay', mode: 'seated' }],
    ['Juniors', {}, 'club', { participants: 'individual', format: 'sparring', mode: 'standing' }],
    // Set by hand: the category no longer changes it.
    ['Senior Team', { participants: true }, 'tournament', { participants: 'individual', format: 'standard', mode: 'standing' }],
    ['Cat A', { mode: true }, 'tournament', { participants: 'individual', format: 'standard', mode: 'standing' }],
    ['Steamers', {}, 'tournament', { participants: 'individual', format: 'standard', mode: 'standing' }],
  ])('%s with %j touched (%s)', (category, touched, scope, expected) => {
    const before: AddEventFields = { category: 'Senior', participants: 'individual', format: 'standard', mode: 'standing' };
    expect(follow_category({ ...before, category }, touched, scope)).toEqual({ category, ...expected });
  });

  it('sets the format with the entrants, and starts from the competition’s first category', () => {
    const fields = initial_fields(['Veteran'], 'club');
    expect(fields).toEqual({ category: 'Veteran', participants: 'individual', format: 'sparring', mode: 'standing' });
    expect(choose_participants(fields, 'team', 'club').format).toBe('relay');
    expect(choose_participants(fields, 'individual', 'tournament').format).toBe('standard');
    expect(initial_fields([], 'tournament').category).toBe('Senior');
  });

  it.each([
    [{ category: 'Senior', participants: 'team' }, ['team']],
    [{ category: 'Senior Team', participants: 'team' }, []],
    [{ category: 'Open', format: 'sparring' }, ['sparring']],
    [{ category: 'Senior', mode: 'seated' }, ['seated']],
    [{ category: 'Category B', mode: 'seated' }, []],
  ])('badges %j', (event, badges) => {
    expect(event_badges(event)).toEqual(badges);
  });
});
