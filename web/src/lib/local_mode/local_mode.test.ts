import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake_vault, type FakeVault } from '../../../test/fake_vault';
import { MemoryStorage } from '../../../test/memory_storage';
import english from '../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../i18n/translator';
import { set_bridge } from '../host/bridge';
import { has_local_data, read_competitions, read_venues } from './storage';
import { local_answer } from './answers';
import { restore_local_competition } from './restore';
import { today } from './competition_form';
import { upload_local_data } from './upload';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
let vault: FakeVault;

function form(fields: Record<string, string>): FormData {
  const f = new FormData();
  for (const [k, v] of Object.entries(fields)) f.set(k, v);
  return f;
}
const get = async (path: string) => {
  const r = await local_answer(path, {}, tr);
  return { status: r.status, body: await r.json() };
};
const post = async (path: string, fields: Record<string, string>) => {
  const r = await local_answer(path, { method: 'POST', body: form(fields) }, tr);
  return { status: r.status, body: await r.json() };
};

async function new_competition(extra: Record<string, string> = {}): Promise<string> {
  const r = await post('/competitions', { name: 'Autumn Open', venue: 'Hall', starts: today(), days: '2', ...extra });
  expect(r.status).toBe(200);
  return r.body.id as string;
}

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  vault = fake_vault();
  set_bridge(vault);
});
afterEach(() => {
  vi.unstubAllGlobals();
  set_bridge(undefined);
});

describe('local competitions', () => {
  it('creates one with its end date and lists it with its place', async () => {
    const id = await new_competition({ country: 'GBR', scope: 'club' });
    await post('/venues', { name: 'hall ', pistes: '1-3' });
    const { body } = await get('/competitions');
    const [c] = body.competitions;
    expect(c).toMatchObject({ id, name: 'Autumn Open', country: 'GBR', scope: 'club', slug: '', published: false, events: [] });
    expect(c.ends > c.starts).toBe(true);
    expect(c.place).toBe(read_venues()[0].id);
    const page = await get(`/competitions/${id}`);
    expect(page.body.competition.pistes).toEqual(['1', '2', '3']);
    expect(page.body.categories[0]).toBe('Senior');
  });

  it('gives each event its progress, from the competition’s log', async () => {
    const id = await new_competition();
    const added = await post(`/competitions/${id}`, { action: 'add', weapon: 'foil', gender: 'women', category: 'Senior' });
    const eventId = added.body.id as string;
    const at = '2026-06-06T09:00:00.000Z';
    vault.logs.set(id, [
      ...(vault.logs.get(id) ?? []),
      { id: 'local.aa/000001', key: `event/${eventId}/fencer/f1`, value: { given: 'Ann', family: 'Lee' }, replaces: [], at },
      { id: 'local.aa/000002', key: `event/${eventId}/fencer/f2`, value: { given: 'Bo', family: 'Ng' }, replaces: [], at },
      { id: 'local.aa/000003', key: `event/${eventId}/present/f2`, value: true, replaces: [], at },
    ]);
    const { body } = await get(`/competitions/${id}`);
    expect(body.events[0].progress).toEqual({ entered: 2, here: 1, pools: null, ready: null, over: false, sparringBouts: 0 });
  });

  it.each([
    [{ name: '' }, 'Give the competition a name, up to 100 letters.'],
    [{ name: 'x'.repeat(101) }, 'Give the competition a name, up to 100 letters.'],
    [{ venue: 'v'.repeat(201) }, 'Keep the venue to 200 letters.'],
    [{ starts: '2026-02-30' }, 'Choose the day it starts.'],
    [{ starts: '2000-01-01' }, 'That day has gone. Check the date, and the year.'],
  ])('refuses %o with its problem', async (change, problem) => {
    const r = await post('/competitions', { name: 'Open', venue: 'Hall', starts: today(), ...change });
    expect(r).toMatchObject({ status: 400, body: { problem } });
  });

  it('takes one that has been fenced already on a day in the past', async () => {
    const r = await post('/competitions', { name: 'Old Open', venue: 'Hall', starts: '2000-01-01', days: '2', over: 'on' });
    expect(r.status).toBe(200);
    expect(read_competitions()[0]).toMatchObject({ name: 'Old Open', starts: '2000-01-01', ends: '2000-01-02' });
    expect((await post('/competitions', { name: 'Old Open', venue: 'Hall', starts: '2000-13-01', over: 'on' })).body.problem).toBe('Choose the day it starts.');
  });

  it('lets a competition that already started keep its start date', async () => {
    const id = await new_competition();
    const list = read_competitions();
    list[0].starts = '2020-05-01';
    localStorage.setItem('vanto-local', JSON.stringify(list));
    expect((await post(`/competitions/${id}`, { action: 'change', name: 'Renamed', starts: '2020-05-01' })).body).toEqual({ done: 'changed' });
    expect((await post(`/competitions/${id}`, { action: 'change', name: 'Renamed', starts: '2020-04-30' })).status).toBe(400);
  });

  it('answers unknown competitions with 404 gone, and the log route with the event ids', async () => {
    expect(await get('/competitions/nope')).toEqual({ status: 404, body: { gone: true } });
    const id = await new_competition();
    const added = await post(`/competitions/${id}`, { action: 'add', weapon: 'foil', gender: 'men', category: 'Senior' });
    expect(await get(`/competitions/${id}/log`)).toEqual({ status: 200, body: { entries: [], next: 0, events: [added.body.id] } });
    expect((await get(`/competitions/${id}/events/${added.body.id}`)).body).toMatchObject({ bf: true, referees: [], event: { category: 'Senior' } });
    expect((await get(`/competitions/${id}/events/other`)).status).toBe(404);
  });
});

describe('local event actions', () => {
  it.each([
    [{ action: 'add', weapon: 'foil', gender: 'men', category: 'Senior' }, 400, { problem: 'This competition already has Senior Men’s Foil.' }],
    [{ action: 'add', weapon: 'axe', gender: 'men', category: 'Senior' }, 400, { problem: 'Choose a weapon, and who the event is for.' }],
    [{ action: 'add', weapon: 'foil', gender: 'men', category: '  ' }, 400, { problem: 'Give the age category, like Senior or Under 14.' }],
    [{ action: 'add', weapon: 'foil', gender: 'men', category: 'Senior', participants: 'team' }, 200, { done: 'added' }],
    // Not 404 {gone}: the page would take the whole competition as gone.
    [{ action: 'rename', id: 'unknown', category: 'Cadet' }, 400, { problem: 'That event is no longer in this competition.' }],
    [{ action: 'rename', id: '$EVENT', category: '' }, 400, { problem: 'Give the age category, like Senior or Under 14.' }],
    [{ action: 'rename', id: '$EVENT', category: 'Junior' }, 200, { done: 'changed' }],
    [{ action: 'remove', id: '$EVENT' }, 400, { removing: '$EVENT' }],
    [{ action: 'remove', id: '$EVENT', sure: 'yes' }, 200, { done: 'removed' }],
    [{ action: 'pistes', pistes: '1-4, 7' }, 200, { done: 'pistes' }],
    [{ action: 'venue', venueId: 'nope' }, 404, { problem: 'Not found' }],
    [{ action: 'delete' }, 400, { problem: 'Tick the box to say you’re sure.' }],
    [{ action: 'publish' }, 400, { problem: 'Sign in to do this.' }],
  ])('%o answers %i %o', async (fields, status, body) => {
    const id = await new_competition();
    const first = await post(`/competitions/${id}`, { action: 'add', weapon: 'foil', gender: 'men', category: 'Senior' });
    const eventId = first.body.id as string;
    vault.logs.set(id, [{ id: 'local.x/000001', key: `event/${eventId}/fencer/f1`, value: {}, replaces: [], at: '' }]);
    const swap = (o: Record<string, string>) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, v === '$EVENT' ? eventId : v]));
    const r = await post(`/competitions/${id}`, swap(fields));
    expect(r.status).toBe(status);
    expect(r.body).toMatchObject(swap(body as Record<string, string>));
  });

  it.each([
    [{ weapon: 'foil', gender: 'men', category: 'Senior', participants: 'team' }, [{ kind: 'de', hits: 45, third: true, placement: 8 }]],
    [
      { weapon: 'epee', gender: 'women', category: 'Vet 50' },
      [
        { kind: 'pools', hits: 5 },
        { kind: 'de', hits: 10, third: false },
      ],
    ],
    [
      { weapon: 'epee', gender: 'women', category: 'U12' },
      [
        { kind: 'pools', hits: 5 },
        { kind: 'de', hits: 10, third: false },
      ],
    ],
    [{ weapon: 'epee', gender: 'women', category: 'Under 14' }, null],
  ])('writes the initial rounds of %o under a device of its own', async (fields, rounds) => {
    const id = await new_competition();
    const added = await post(`/competitions/${id}`, { action: 'add', ...fields });
    const log = vault.logs.get(id) ?? [];
    if (rounds === null) return expect(log).toEqual([]);
    expect(log).toHaveLength(1);
    expect(log[0]).toMatchObject({ key: `event/${added.body.id}/rounds`, value: rounds, replaces: [] });
    expect(log[0].id).toMatch(/^local\.init-[0-9a-f]{8}\/000001$/);
  });

  it('deletes a competition only when sure, with its stored entries', async () => {
    const id = await new_competition();
    vault.logs.set(id, []);
    expect((await post(`/competitions/${id}`, { action: 'delete', sure: 'yes' })).body).toEqual({ gone: true });
    expect(read_competitions()).toEqual([]);
    expect(vault.logs.has(id)).toBe(false);
  });
});

describe('the stored lists', () => {
  it('are checked record by record: broken records are left out and wrong fields take their defaults', async () => {
    const event = { id: 'e1', weapon: 'foil', gender: 'men', category: 'Senior' };
    localStorage.setItem(
      'vanto-local',
      JSON.stringify([
        { id: 'c1', name: 'Open', starts: '2026-05-02', country: 7, published: 'yes', events: [event, { id: 'e2', weapon: 'axe' }, null] },
        'junk',
        { name: 'no id' },
      ]),
    );
    localStorage.setItem(
      'vanto-local-venues-v2',
      JSON.stringify([{ id: 'v1', name: 'Hall', pistes: ['1', 2], screens: [{ id: 's1', name: 'Big', pistes: 'x' }, 3] }, { id: 5 }]),
    );
    expect(read_competitions()).toEqual([
      {
        id: 'c1',
        name: 'Open',
        slug: '',
        starts: '2026-05-02',
        ends: '2026-05-02',
        venue: '',
        country: null,
        jurisdiction: null,
        scope: 'tournament',
        published: false,
        test: false,
        events: [{ ...event, mode: 'standing', participants: 'individual', format: 'standard' }],
      },
    ]);
    expect(read_venues()).toEqual([
      { id: 'v1', name: 'Hall', country: null, jurisdiction: null, slug: 'hall', pistes: ['1'], screens: [{ id: 's1', name: 'Big', pistes: [] }] },
    ]);
    expect((await get('/competitions')).body.competitions.map((c: { id: string }) => c.id)).toEqual(['c1']);
  });
});

describe('local venues', () => {
  it('converts the older venue list once', async () => {
    localStorage.setItem('vanto-local-venues', JSON.stringify({ 'Sports Hall': ['A', 'B'] }));
    const { body } = await get('/venues');
    expect(body.venues).toMatchObject([{ name: 'Sports Hall', pistes: ['A', 'B'], country: null, slug: 'sports-hall', screens: [] }]);
    expect(JSON.parse(localStorage.getItem('vanto-local-venues-v2')!)).toHaveLength(1);
  });

  it('refuses a repeated name, renames competitions with the venue, and keeps at most twenty screens', async () => {
    const made = await post('/venues', { name: 'Hall', country: 'gbr' });
    expect(made.body.venue.country).toBe('GBR');
    expect((await post('/venues', { name: ' HALL' })).body.problem).toBe('You already have a venue with that name.');
    await new_competition();
    const vid = made.body.id;
    expect((await post(`/venues/${vid}`, { action: 'details', name: 'Big Hall' })).body.venue.name).toBe('Big Hall');
    expect(read_competitions()[0].venue).toBe('Big Hall');
    for (let i = 0; i < 20; i++) await post(`/venues/${vid}`, { action: 'add_screen', name: `S${i}`, pistes: '1-2', mirror: 'yes' });
    expect(read_venues()[0].screens[0]).toMatchObject({ name: 'S0', pistes: ['1', '2'], mirror: true });
    expect((await post(`/venues/${vid}`, { action: 'add_screen', name: 'S20' })).body.problem).toBe('A venue can have up to twenty saved screens.');
    expect(await get('/venues/unknown')).toEqual({ status: 404, body: { gone: true } });
  });
});

describe('upload after sign-in', () => {
  it('keeps a refused venue with its problem and a failed competition with its local ids', async () => {
    await post('/venues', { name: 'Good', pistes: '1-2' });
    const bad = await post('/venues', { name: 'Bad', pistes: '1-3' });
    await post(`/venues/${bad.body.id}`, { action: 'add_screen', name: 'Board', pistes: '1' });
    const keep = await new_competition({ name: 'Fails' });
    const send = await new_competition({ name: 'Goes' });
    vault.logs.set(keep, [{ id: 'local.aa/000001', key: 'k', value: 1, replaces: [], at: '' }]);
    vault.logs.set(send, [{ id: 'local.bb/000001', key: 'k', value: 1, replaces: [], at: '' }]);
    const report = await upload_local_data('acct9', async (path, f) => {
      if (f.get('name') === 'Bad') return Response.json({ problem: 'Venue name taken' }, { status: 400 });
      if (f.get('name') === 'Fails') return new Response('', { status: 503 });
      return Response.json({ id: f.get('id') });
    });
    expect(report.venuesKept).toEqual([{ id: bad.body.id, name: 'Bad', problem: 'Venue name taken' }]);
    expect(read_venues()).toMatchObject([{ name: 'Bad', pistes: ['1', '2', '3'], screens: [{ name: 'Board' }] }]);
    expect(read_competitions().map((c) => c.name)).toEqual(['Fails']);
    expect(vault.logs.get(keep)![0].id).toBe('local.aa/000001');
    expect(vault.logs.get(send)![0].id).toBe('acct9.bb/000001');
  });
});

describe('restoring a local competition from a backup', () => {
  it('keeps valid events, fills defaults and replaces the record of the same id', () => {
    expect(has_local_data()).toBe(false);
    restore_local_competition({ id: 'c9', starts: '2026-03-01' }, [
      { id: 'e1', weapon: 'foil', gender: 'women', category: ' ', format: 'team_relay' },
      { id: 'e2', weapon: 'axe', gender: 'women', category: 'Senior' },
      { weapon: 'foil', gender: 'men', category: 'Senior' },
    ]);
    expect(read_competitions()).toEqual([
      {
        id: 'c9',
        name: 'Restored competition',
        slug: '',
        starts: '2026-03-01',
        ends: '2026-03-01',
        venue: '',
        country: null,
        jurisdiction: null,
        scope: 'tournament',
        published: false,
        test: false,
        events: [{ id: 'e1', weapon: 'foil', gender: 'women', category: 'Open', mode: 'standing', participants: 'team', format: 'relay' }],
      },
    ]);
    restore_local_competition({ id: 'c9', name: 'Again' }, []);
    expect(read_competitions().map((c) => c.name)).toEqual(['Again']);
    expect(has_local_data()).toBe(true);
  });
});
