// Captain links and invitations through the request router, against the
// stand-in service, and the links made here when it fails or nobody is signed in.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { create_organizer_context, type OrganizerState } from '../src/lib/account/context';
import { fetch_captain_links, send_captain_invite } from '../src/lib/account/captain_links';
import english from '../src/lib/i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../src/lib/i18n/translator';
import { start_fake_service, type FakeService } from './fake_service';
import { MemoryStorage } from './memory_storage';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const C = 'c0000000-0000-4000-8000-000000000001';
let service: FakeService;
let ctx: OrganizerState;
const teams = [
  { id: 't1', code: 'ABCD' },
  { id: 't2', code: 'WXYZ' },
];

beforeAll(async () => {
  service = await start_fake_service();
});
afterAll(() => service.close());
beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  ctx = create_organizer_context({ base: service.origin, translator: () => tr });
  const token = service.signIn('org@example.com');
  service.competitions.set(C, { id: C, name: 'Cup', events: [], owner: service.tokens.get(token)! });
  ctx.setSignedIn(token, { id: service.tokens.get(token)!, name: 'Org' });
  service.captainLinks.set('e1', {
    portal: 'https://svc/c?event=e1',
    teams: { t1: { link: 'https://svc/t1', code: 'ABCD' }, t2: { link: 'https://svc/t2-old', code: 'OLD1' } },
  });
  service.requests.length = 0;
});

describe('captain links from the service', () => {
  it('takes the event’s links, and asks again for a team whose code changed', async () => {
    const links = await fetch_captain_links(ctx, 'http://lan:1', C, 'e1', teams);
    expect(links.portal).toBe('https://svc/c?event=e1');
    expect(Object.fromEntries(links.teams)).toEqual({
      t1: { link: 'https://svc/t1', code: 'ABCD' },
      t2: { link: 'https://svc/c?event=e1&team=t2&code=WXYZ', code: 'WXYZ' },
    });
    expect(service.requests).toEqual([`GET /api/competitions/${C}/captain-link`, `GET /api/competitions/${C}/captain-link`]);
  });

  it('makes the links here when the service fails and a base is known, else fails with the text', async () => {
    service.failNext.set(`GET /api/competitions/${C}/captain-link`, 503);
    const links = await fetch_captain_links(ctx, 'http://lan:1', C, 'e1', teams);
    expect(links.teams.get('t2')?.link).toBe(`http://lan:1/captain/${C}?event=e1&team=t2&code=WXYZ`);
    service.failNext.set(`GET /api/competitions/${C}/captain-link`, 503);
    await expect(fetch_captain_links(ctx, '', C, 'e1', teams)).rejects.toThrow('Could not create captain link. Check your connection.');
  });

  it('asks nothing of the service when nobody is signed in', async () => {
    ctx.forgetSignIn();
    const links = await fetch_captain_links(ctx, 'http://lan:1', C, 'e1', teams);
    expect(links.portal).toBe(`http://lan:1/captain/${C}?event=e1`);
    expect(service.requests).toEqual([]);
  });
});

describe('captain invitations', () => {
  it('posts the event, team, address and code, and fails with the text when refused', async () => {
    await send_captain_invite(ctx, C, 'e1', 't1', ' cap@example.com ', 'ABCD');
    expect(service.invites.at(-1)).toEqual({ event: 'e1', team: 't1', email: 'cap@example.com', code: 'ABCD' });
    await expect(send_captain_invite(ctx, C, 'e1', 't1', 'nobody', 'ABCD')).rejects.toThrow('Could not send invite email.');
  });
});
