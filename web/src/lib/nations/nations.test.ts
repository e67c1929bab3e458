import { describe, expect, it } from 'vitest';

import { flag_image_code, flag_url, FLAG_NAMES } from './flags';
import { home_nations, is_within, jurisdiction, lookup_jurisdiction, regions_for_select } from './jurisdictions';
import { iso_country_choices, iso_of_nation, nation_flag, nation_name, nation_of_iso, nation_suggestions, normalise_nation, own_country } from './nations';

describe('nation codes', () => {
  it.each([
    ['GER', 'DE', 'GER'],
    [' sui ', 'CH', 'SUI'],
    ['KOS', 'XK', 'KOS'],
    ['GB', 'GB', 'GBR'],
    ['ENG', '', ''],
    ['JEY', 'JE', ''],
    ['ZZZ', '', ''],
  ])('%s', (text, iso, nation) => {
    expect(iso_of_nation(text)).toBe(iso);
    expect(normalise_nation(text)).toBe(nation);
  });

  it('names and flags nations and special codes', () => {
    expect(nation_of_iso('de')).toBe('GER');
    expect(nation_name('ENG', 'fr')).toBe('England');
    expect(nation_name('GER', 'fr')).toBe('Allemagne');
    expect(nation_name('GER', 'en-GB')).toBe('Germany');
    expect(nation_name('XYZ', 'en-GB')).toBe('XYZ');
    expect(nation_flag('FRA')).toBe('🇫🇷');
    expect(nation_flag('NIR')).toBe('');
  });

  it('give only flag images of the known set', () => {
    expect(FLAG_NAMES.size).toBe(271);
    expect(['ENG', 'SCO', 'IOM', 'GER', 'de', 'NIR', 'zz', '../x', '<svg>'].map(flag_image_code)).toEqual([
      'gb-eng',
      'gb-sct',
      'im',
      'de',
      'de',
      '',
      '',
      '',
      '',
    ]);
    expect(flag_url('NIR')).toBe('');
    expect(flag_url('GER')).toMatch(/de\.svg/);
  });
});

describe('own country', () => {
  it.each([
    [{ timeZone: 'Europe/Belfast', languages: [] }, 'GBR'],
    [{ timeZone: 'Australia/Perth', languages: [] }, 'AUS'],
    [{ timeZone: 'Atlantic/Reykjavik', languages: ['fr-CA', 'en'] }, 'CAN'],
    [{ timeZone: 'Atlantic/Reykjavik', languages: ['fr', 'en'] }, ''],
  ])('%j', (options, code) => {
    expect(own_country(options)).toBe(code);
  });
});

describe('suggestions', () => {
  it("start with the preferred code, the own country, then the first one's neighbours, each once", () => {
    const list = nation_suggestions({ preferred: ['GB'], local: 'fra' });
    const suggested = list.filter((r) => r.suggested).map((r) => r.code);
    expect(suggested).toEqual(['GBR', 'FRA', 'IRL', 'GER', 'ITA', 'NED', 'BEL', 'ESP', 'POL', 'SUI', 'USA', 'CAN']);
    expect(new Set(list.map((r) => r.code)).size).toBe(list.length);
    const others = list.filter((r) => !r.suggested).map((r) => r.name);
    expect(others).toEqual([...others].sort((a, b) => a.localeCompare(b, 'en-GB')));
    expect(list.find((r) => r.code === 'NED')!.keywords).toEqual(['NED', 'NL', 'Holland', 'The Netherlands', 'Nederland']);
  });

  it('use the default list without any country', () => {
    const list = nation_suggestions({ timeZone: 'UTC', languages: [] });
    expect(
      list
        .filter((r) => r.suggested)
        .map((r) => r.code)
        .slice(0, 3),
    ).toEqual(['GBR', 'USA', 'FRA']);
  });

  it('order two-letter choices with the suggested ones first', () => {
    const choices = iso_country_choices(['fr', 'DE', 'jp', ''], { preferred: ['GB'], timeZone: 'UTC', languages: [] });
    expect(choices).toEqual([
      { iso: 'FR', name: 'France', suggested: true },
      { iso: 'DE', name: 'Germany', suggested: true },
      { iso: 'JP', name: 'Japan', suggested: false },
    ]);
  });
});

describe('jurisdictions', () => {
  it('put home nations, super-regions and regions in their groups', () => {
    const gbr = regions_for_select('GBR');
    expect(gbr.slice(0, 7).map((r) => [r.label, r.group])).toEqual(
      ['England', 'Scotland', 'Wales', 'Northern Ireland', 'Jersey', 'Guernsey', 'Isle of Man'].map((n) => [n, 'Home Nations']),
    );
    expect(gbr.some((r) => r.label === 'Scotland' && r.group === 'Scotland')).toBe(false);
    expect(gbr.find((r) => r.label === 'Glasgow and the West')).toEqual({ id: 'gbr:sco:west', label: 'Glasgow and the West', group: 'Scotland' });
    const usa = regions_for_select('USA');
    expect(usa.slice(0, 6).map((r) => [r.label, r.group])).toEqual([1, 2, 3, 4, 5, 6].map((n) => [`Region ${n}`, 'Regions']));
    expect(usa.find((r) => r.label === 'Oregon')?.group).toBe('Region 1');
    const fra = regions_for_select('fr');
    expect(fra.length).toBeGreaterThan(10);
    expect(fra.every((r) => r.group === '' && r.id.startsWith('fra:'))).toBe(true);
    expect(regions_for_select('XX')).toEqual([]);
  });

  it('find nodes by country, nation, area and region', () => {
    expect(lookup_jurisdiction({ country: 'GBR', region: 'Scotland' })?.id).toBe('gbr:sco');
    expect(lookup_jurisdiction({ country: 'GBR', region: 'Aberdeen' })?.id).toBe('gbr:sco');
    expect(lookup_jurisdiction({ country: 'GBR', nation: 'ENG', region: 'Kent' })?.id).toBe('gbr:eng:south-east');
    expect(lookup_jurisdiction({ country: 'FRA', id: 'gbr:eng' })?.id).toBe('gbr:eng');
    expect(is_within('gbr:eng', 'fra')).toBe(false);
    expect(lookup_jurisdiction({ nation: 'SCO' })?.id).toBe('gbr:sco');
    expect(lookup_jurisdiction({ country: 'USA', region: 'region 2' })?.id).toBe('usa:r2');
    expect(lookup_jurisdiction({ country: 'BEL', area: 'Wallonie' })?.id).toBe('bel:ffceb');
    expect(lookup_jurisdiction({ country: 'DE' })?.id).toBe('ger');
    expect(lookup_jurisdiction({})).toBeNull();
  });

  it('count Northern Ireland within Ireland only through its secondary parent', () => {
    expect(is_within('gbr:nir', 'irl')).toBe(false);
    expect(is_within('gbr:nir', 'irl', true)).toBe(true);
    expect(is_within('gbr:sco:west', 'efc')).toBe(true);
    expect(jurisdiction('fie')?.kind).toBe('global');
  });

  it('list home nations for GBR only', () => {
    expect(home_nations('GBR').map((h) => h.code)).toEqual(['ENG', 'SCO', 'WAL', 'NIR', 'JEY', 'GGY', 'IOM']);
    expect(home_nations('GBR').find((h) => h.code === 'NIR')?.flag).toBe('');
    expect(home_nations('BEL')).toEqual([]);
  });
});
