// The data layer against a stand-in of the maker's service over real HTTP.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { set_bridge } from '../src/lib/host/bridge';
import { local_answer } from '../src/lib/local_mode/answers';
import { read_competitions } from '../src/lib/local_mode/storage';
import { type UploadReport } from '../src/lib/local_mode/upload';
import { api_request, log_poster } from '../src/lib/account/routing';
import { complete_sign_in, sign_in_code, sign_in_email, sign_in_name } from '../src/lib/account/sign_in';
import { create_organizer_context, type OrganizerState } from '../src/lib/account/context';
import type { Entry } from '../src/lib/log/entry';
import { open_sync_session } from '../src/lib/log/sync_session';
import { create_uplink } from '../src/lib/lan/uplink';
import english from '../src/lib/i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../src/lib/i18n/translator';
import { fake_vault, type FakeVault } from './fake_vault';
import { start_fake_service, type FakeService } from './fake_service';
import { MemoryStorage } from './memory_storage';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
let service: FakeService;
let vault: FakeVault;
let offline = false;
let lastUpload: UploadReport | null = null;

function context(): OrganizerState {
  return create_organizer_context({
    base: service.origin,
    translator: () => tr,
    fetcher: ((url: string, init?: RequestInit) => (offline ? Promise.reject(new TypeError('fetch failed')) : fetch(url, init))) as typeof fetch,
  });
}

function form(fields: Record<string, string>): FormData {
  const f = new FormData();
  for (const [k, v] of Object.entries(fields)) f.set(k, v);
  return f;
}

beforeAll(async () => {
  service = await start_fake_service();
});
afterAll(() => service.close());
beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  vault = fake_vault();
  set_bridge(vault);
  offline = false;
});
afterEach(() => {
  vi.unstubAllGlobals();
  set_bridge(undefined);
});

async function sign_in(ctx: OrganizerState, email: string): Promise<string> {
  expect(await sign_in_email(ctx, email)).toEqual({ ok: true });
  const step = await sign_in_code(ctx, email, service.codes.get(email)!);
  if (!step.ok) throw new Error(step.problem);
  let account = step.account!;
  if (step.needName) {
    const named = await sign_in_name(ctx, step.token!, 'Ada');
    if (!named.ok) throw new Error(named.problem);
    account = named.account!;
  }
  lastUpload = await complete_sign_in(ctx, step.token!, account);
  return account.id as string;
}

describe('against the maker’s service', () => {
  it('signs in with the e-mailed code, asks for a name once, and shows refusals as given', async () => {
    const ctx = context();
    expect(await sign_in_email(ctx, 'nobody')).toEqual({ ok: false, problem: 'Give your e-mail address.' });
    expect(await sign_in_code(ctx, 'x@example.com', '0')).toEqual({ ok: false, problem: 'That code is not right.' });
    const id = await sign_in(ctx, 'ada@example.com');
    expect(ctx.account()).toEqual({ id, name: 'Ada' });
    expect(localStorage.getItem('vanto-token')).toBe(ctx.token());
    offline = true;
    expect(await sign_in_email(ctx, 'ada@example.com')).toEqual({ ok: false, problem: tr.t('sign_in_unreachable') });
  });

  it('uploads the local data at sign-in and renames local entries to the account', async () => {
    const ctx = context();
    const made = await (
      await api_request(ctx, '/competitions', { method: 'POST', body: form({ name: 'Club Night', venue: 'Gym', starts: '2099-01-01' }) })
    ).json();
    const competitionId = made.id as string;
    await api_request(ctx, `/competitions/${competitionId}`, { method: 'POST', body: form({ action: 'add', weapon: 'foil', gender: 'men', category: 'Y10' }) });
    await local_answer('/venues', { method: 'POST', body: form({ name: 'Gym', pistes: '1-3' }) }, tr);
    const local = await open_sync_session(competitionId, null, log_poster(ctx, competitionId));
    await local.write([['event/e1/present/f1', true]]);

    service.refusedVenueNames.add('Spare Hall');
    await local_answer('/venues', { method: 'POST', body: form({ name: 'Spare Hall' }) }, tr);
    const accountId = await sign_in(ctx, 'organiser@example.com');
    expect(lastUpload?.venuesKept.map((v) => [v.name, v.problem])).toEqual([['Spare Hall', 'Give the venue a name.']]);
    expect(read_competitions()).toEqual([]);
    expect(service.competitions.get(competitionId)).toMatchObject({ name: 'Club Night', days: '1' });
    expect([...service.venues.values()].map((v) => v.pistes)).toContainEqual(['1', '2', '3']);
    const ids = vault.logs.get(competitionId)!.map((e) => e.id);
    expect(ids.every((id) => id.startsWith(`${accountId}.`))).toBe(true);
    expect(ids.some((id) => id.startsWith(`${accountId}.init-`))).toBe(true);

    const session = await open_sync_session(competitionId, accountId, log_poster(ctx, competitionId));
    expect(session.waiting()).toBe(2);
    await session.sync();
    expect(
      service.logs
        .get(competitionId)!
        .map((e) => e.id)
        .sort(),
    ).toEqual([...ids].sort());
  });

  it('offline, keeps writes, counts them as waiting across a reload, and sends them when back', async () => {
    const ctx = context();
    const accountId = await sign_in(ctx, 'offline@example.com');
    await api_request(ctx, '/competitions', { method: 'POST', body: form({ id: 'comp-off', name: 'Offline Open' }) });
    offline = true;
    const first = await open_sync_session('comp-off', accountId, log_poster(ctx, 'comp-off'));
    await first.write([
      ['event/e1/present/a', true],
      ['event/e1/present/b', true],
    ]);
    await expect(first.sync(true)).rejects.toThrow('fetch failed');
    expect(vault.unsynced.get('comp-off')).toBe(2);
    // The page reloads while still offline.
    const second = await open_sync_session('comp-off', accountId, log_poster(ctx, 'comp-off'));
    expect(second.waiting()).toBe(2);
    await second.write([['event/e1/present/c', false]]);
    offline = false;
    await second.sync(true);
    expect(second.waiting()).toBe(0);
    expect(vault.unsynced.get('comp-off')).toBe(0);
    expect(service.logs.get('comp-off')!.map((e) => e.key)).toEqual(['event/e1/present/a', 'event/e1/present/b', 'event/e1/present/c']);
  });

  it('the uplink pushes hub entries up and brings service entries down', async () => {
    const token = service.signIn('host@example.com');
    const accountId = service.tokens.get(token)!;
    service.competitions.set('comp-hub', { id: 'comp-hub', owner: accountId, events: [] });
    service.logs.set('comp-hub', [{ id: `${accountId}.web/000001`, key: 'k/web', value: 1, replaces: [], at: '' }]);
    const hub: Entry[] = [{ id: 'ref-1-aa/000001', key: 'k/ref', value: 2, replaces: [], at: '' }];
    const hubFetch = (async (url: string, init: RequestInit) => {
      if (!url.startsWith('http://127.0.0.1:7/')) return fetch(url, init);
      const { after, entries } = JSON.parse(init.body as string) as { after: number; entries: Entry[] };
      for (const e of entries) if (!hub.some((h) => h.id === e.id)) hub.push(e);
      return Response.json({ entries: hub.slice(after), next: hub.length, refused: [] });
    }) as typeof fetch;
    const uplink = create_uplink({
      competitionId: 'comp-hub',
      hubPort: 7,
      hubToken: 'h',
      cloudBase: service.origin,
      cloudToken: token,
      onState: () => {},
      fetcher: hubFetch,
    });
    await uplink.cycle();
    expect(service.logs.get('comp-hub')!.map((e) => e.id)).toEqual([`${accountId}.web/000001`, 'ref-1-aa/000001']);
    expect(hub.map((e) => e.id)).toEqual(['ref-1-aa/000001', `${accountId}.web/000001`]);
    expect(uplink.state()).toMatchObject({ status: 'online', pending: 0 });
  });
});
