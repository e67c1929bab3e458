// The entry form's and the rankings' look-ups, sent through the request
// router to the stand-in service.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { create_organizer_context, type OrganizerState } from '../src/lib/account/context';
import { lookup_bf_members, lookup_clubs, lookup_fencers, lookup_ranking, search_country } from '../src/lib/account/lookups';
import english from '../src/lib/i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../src/lib/i18n/translator';
import { start_fake_service, type FakeService } from './fake_service';
import { MemoryStorage } from './memory_storage';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const event = { weapon: 'epee', gender: 'women', category: 'Senior' };
let service: FakeService;
let ctx: OrganizerState;

beforeAll(async () => {
  service = await start_fake_service();
  service.lookups.fencers.push(
    { key: 'f1', given: 'Ada', family: 'Okafor', club: 'Salle Paul', nation: 'GBR', licence: '123456', region: 'London', rank: 4 },
    { key: 'f2', given: 'Ada', family: 'Okafor', club: 'Lagos', nation: 'NGR', licence: '9', region: '', rank: null },
  );
  service.lookups.clubs.set('GBR', { clubs: ['Salle Paul'], clubRegions: { 'Salle Paul': 'London' } });
  service.lookups.rankings.set('GBR', { name: 'Senior women’s épée', standings: [{ name: 'OKAFOR Ada', club: 'Salle Paul', rank: 4 }] });
  service.lookups.members.set('123456', { name: 'Ada Okafor', club: 'Salle Paul', expires: '2027-08-31' });
});
afterAll(() => service.close());
beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  ctx = create_organizer_context({ base: service.origin, translator: () => tr });
});

describe('look-ups', () => {
  it('finds fencers by name, in one country or any, with the event in the query', async () => {
    expect((await lookup_fencers(ctx, event, { given: 'Ada', family: 'Okafor', nation: 'GBR' })).map((f) => f.key)).toEqual(['f1']);
    expect((await search_country(ctx, event, 'okafor', null)).map((f) => f.key)).toEqual(['f1', 'f2']);
    expect(service.requests).toContain('GET /api/lookup/fencers');
    expect((await lookup_clubs(ctx, event, 'gbr')).clubRegions).toEqual({ 'Salle Paul': 'London' });
  });

  it('reads a ranking, or none, and fails on a refused request', async () => {
    expect((await lookup_ranking(ctx, 'GBR', event))?.standings).toHaveLength(1);
    expect(await lookup_ranking(ctx, 'fie', event)).toBeNull();
    service.failNext.set('GET /api/lookup/ranking/GBR', 500);
    await expect(lookup_ranking(ctx, 'GBR', event)).rejects.toThrow();
  });

  it('reads membership records and leaves a failed one out', async () => {
    service.failNext.set('GET /api/lookup/bf/42', 503);
    const members = await lookup_bf_members(ctx, ['123456', '7', '42', '123456']);
    expect(Object.fromEntries(members)).toEqual({ '123456': { name: 'Ada Okafor', club: 'Salle Paul', expires: '2027-08-31' }, '7': null });
  });
});
