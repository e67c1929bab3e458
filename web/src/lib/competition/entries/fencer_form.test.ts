import { describe, expect, it } from 'vitest';

import {
  country_search_path,
  fencer_lookup_path,
  fill_from_found,
  form_entry,
  form_shows,
  form_text,
  form_values,
  read_found_fencers,
  region_suggestions,
} from './fencer_form';
import type { FencerValue } from './entries';

const event = { weapon: 'foil', gender: 'women', category: 'Senior' };
const f = (more: Partial<FencerValue> = {}): FencerValue => ({ given: 'Ann', family: 'Lee', club: '', nation: '', licence: '', rank: null, ...more });

describe('the entry form', () => {
  it('reads its values as a one-row list, tabs and line breaks gone', () => {
    const values = {
      ...form_values(),
      family: 'de la\tTour',
      given: 'Jean\nPierre',
      club: 'Salle\r\nParis',
      nation: 'fra',
      rating: 'b 25',
      ranks: ['3', '', '9', '', ''],
    };
    expect(form_text(values).split('\n')).toHaveLength(2);
    expect(form_entry(values)).toEqual({
      given: 'Jean Pierre',
      family: 'de la Tour',
      club: 'Salle Paris',
      nation: 'FRA',
      licence: '',
      rank: 3,
      third: 9,
      rating: 'B25',
    });
    expect(form_entry(form_values())).toBeNull();
  });

  it('shows fields by country, rankings and what fencers use', () => {
    expect(form_shows('USA', 0, [])).toMatchObject({ division: true, divisionLabel: 'division', rating: true, homeNation: false, ranks: 0 });
    expect(form_shows('GBR', 2, [])).toMatchObject({ division: true, divisionLabel: 'region', rating: false, homeNation: true, ranks: 2 });
    expect(form_shows('XYZ', 0, [f({ fourth: 4, homeNation: 'SCO' })])).toMatchObject({ division: false, homeNation: true, ranks: 4 });
  });

  it('suggests regions: those already used, then local ones, then the country’s, each once', () => {
    const list = region_suggestions('GBR', [f({ division: 'london' }), f({ division: 'Ile de France' })], 'Europe/London');
    expect(list.slice(0, 3)).toEqual(['london', 'Ile de France', 'Eastern']);
    expect(list.filter((r) => r.toLowerCase() === 'london')).toHaveLength(1);
  });

  it('builds look-ups and fills the form from a found fencer', () => {
    expect(fencer_lookup_path(event, { given: 'Ann', family: 'Lee', nation: 'gbr' })).toBe(
      '/lookup/fencers?weapon=foil&gender=women&category=Senior&q=Ann+Lee&nation=GBR',
    );
    expect(country_search_path(event, '12345', null)).toBe('/lookup/fencers?weapon=foil&gender=women&category=Senior&q=12345');
    const [found] = read_found_fencers({ fencers: [{ key: 'k', name: 'Ada OKAFOR', club: 'Salle', licence: '77', rank: 4 }, 'junk'] })!;
    expect(fill_from_found(form_values(), found, { Salle: 'London' })).toMatchObject({
      given: 'Ada',
      family: 'OKAFOR',
      club: 'Salle',
      licence: '77',
      division: 'London',
      ranks: ['4', '', '', '', ''],
    });
    expect(read_found_fencers({ nope: 1 })).toBeNull();
  });
});
