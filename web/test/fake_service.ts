// A stand-in for the maker's web service, for tests only: Node http on
// 127.0.0.1, everything in memory, with a real log exchange per competition.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

import type { Entry } from '../src/lib/log/entry';
import { answer_page_path, start_onboarding, type PageState } from './fake_service_pages';

export interface FakeAccount {
  id: string;
  name: string;
  email: string;
}

export interface FakeService {
  origin: string;
  accounts: Map<string, FakeAccount>;
  /** token → account id */
  tokens: Map<string, string>;
  /** email → the code last e-mailed */
  codes: Map<string, string>;
  competitions: Map<string, Record<string, unknown> & { events: Record<string, unknown>[]; owner: string }>;
  venues: Map<string, Record<string, unknown> & { owner: string }>;
  logs: Map<string, Entry[]>;
  /** Every request as "METHOD path". */
  requests: string[];
  /** A status to answer instead, per "METHOD path", used once each. */
  failNext: Map<string, number>;
  /** Venue names the service refuses with 400. */
  refusedVenueNames: Set<string>;
  /** Entry ids the log refuses. */
  refusedIds: Set<string>;
  /** What the four look-ups answer: fencers found by name or licence, clubs per nation, rankings per source, members per licence. */
  lookups: {
    fencers: Record<string, unknown>[];
    clubs: Map<string, { clubs: string[]; clubRegions: Record<string, string> }>;
    rankings: Map<string, { name: string; standings: { name: string; club: string; rank: number }[] } | null>;
    members: Map<string, Record<string, unknown> | null>;
  };
  /** What GET `captain-link` answers per event ({portal, teams}); an event not here answers 404. */
  captainLinks: Map<string, { portal: string; teams: Record<string, { link: string; code: string }> }>;
  /** The bodies of captain invitations posted. */
  invites: Record<string, unknown>[];
  /** What the competition, venue and payout pages are answered from. */
  pages: PageState;
  /** Signs an account in directly; gives its token. */
  signIn(email: string, name?: string): string;
  close(): Promise<void>;
}

function json(res: ServerResponse, status: number, body: unknown): void {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
}

async function body_of(req: IncomingMessage): Promise<Buffer> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks);
}

async function form_of(req: IncomingMessage, body: Buffer): Promise<FormData> {
  return new Response(new Uint8Array(body), { headers: { 'content-type': req.headers['content-type'] ?? '' } }).formData();
}

const text = (form: FormData, name: string) => {
  const v = form.get(name);
  return typeof v === 'string' ? v : '';
};

export async function start_fake_service(): Promise<FakeService> {
  const service = {
    accounts: new Map(),
    tokens: new Map(),
    codes: new Map(),
    competitions: new Map(),
    venues: new Map(),
    logs: new Map(),
    requests: [],
    failNext: new Map(),
    refusedVenueNames: new Set(),
    refusedIds: new Set(),
    lookups: { fencers: [], clubs: new Map(), rankings: new Map(), members: new Map() },
    captainLinks: new Map(),
    invites: [],
  } as unknown as FakeService;
  const onboarding = await start_onboarding();
  service.pages = {
    paidEntries: false,
    organisers: new Map(),
    referees: new Map(),
    entries: new Map(),
    registrations: new Map(),
    payouts: new Map(),
    stripeOn: true,
    onboardingOrigin: onboarding.origin,
    connectedFetches: 0,
    posts: [],
  };
  let n = 0;
  const account_for = (email: string, name = ''): FakeAccount => {
    for (const a of service.accounts.values()) if (a.email === email) return a;
    const a = { id: `acct${++n}`, name, email };
    service.accounts.set(a.id, a);
    return a;
  };
  service.signIn = (email, name = 'Tester') => {
    const a = account_for(email, name);
    const token = `tok-${a.id}-${++n}`;
    service.tokens.set(token, a.id);
    return token;
  };

  const server = createServer((req, res) => {
    void handle(req, res).catch((error: unknown) => json(res, 500, { problem: String(error) }));
  });

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://x');
    const method = req.method ?? 'GET';
    const route = `${method} ${url.pathname}`;
    service.requests.push(route);
    const body = await body_of(req);
    const forced = service.failNext.get(route);
    if (forced !== undefined) {
      service.failNext.delete(route);
      return json(res, forced, forced === 400 ? { problem: 'Refused for the test' } : {});
    }
    if (!url.pathname.startsWith('/api/')) return json(res, 404, { problem: 'Not found' });
    const path = url.pathname.slice(4);
    const bearer = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1];
    const accountId = bearer !== undefined ? service.tokens.get(bearer) : undefined;

    if (method === 'POST' && path === '/sign-in') {
      const { email } = JSON.parse(body.toString() || '{}') as { email?: string };
      if (!email || !email.includes('@')) return json(res, 400, { problem: 'Give your e-mail address.' });
      service.codes.set(email, String(100000 + ++n));
      return json(res, 200, {});
    }
    if (method === 'POST' && path === '/sign-in/code') {
      const { email, code } = JSON.parse(body.toString() || '{}') as { email?: string; code?: string };
      if (!email || service.codes.get(email) !== code) return json(res, 400, { problem: 'That code is not right.' });
      service.codes.delete(email);
      const a = account_for(email);
      const token = `tok-${a.id}-${++n}`;
      service.tokens.set(token, a.id);
      return json(res, 200, { token, account: { id: a.id, name: a.name } });
    }
    // Look-ups are public: answered with or without a sign-in.
    if (method === 'GET' && path.startsWith('/lookup/')) return lookup(res, path, url.searchParams);
    if (accountId === undefined) return json(res, 401, { problem: 'Sign in first' });
    const account = service.accounts.get(accountId)!;
    const pageContext = {
      accountId,
      account,
      competitions: service.competitions,
      venues: service.venues,
      logs: service.logs,
      form: () => form_of(req, body),
      origin: req.headers.origin,
    };
    if (await answer_page_path(service.pages, pageContext, method, path, url.searchParams, res)) return;

    if (path === '/me') {
      if (method === 'PATCH') {
        const { name } = JSON.parse(body.toString() || '{}') as { name?: string };
        account.name = name ?? '';
        return json(res, 200, { account: { id: account.id, name: account.name } });
      }
      return json(res, 200, { paidEntries: false });
    }
    if (method === 'POST' && path === '/sign-out') {
      service.tokens.delete(bearer!);
      return json(res, 200, {});
    }
    if (path === '/venues') {
      if (method === 'GET') return json(res, 200, { venues: [...service.venues.values()].filter((v) => v.owner === accountId) });
      const form = await form_of(req, body);
      const name = text(form, 'name').trim();
      if (name === '' || service.refusedVenueNames.has(name)) return json(res, 400, { problem: 'Give the venue a name.' });
      const id = text(form, 'id') || crypto.randomUUID();
      const venue = {
        id,
        name,
        owner: accountId,
        pistes: text(form, 'pistes').split(/\r?\n/).filter(Boolean),
        screens: JSON.parse(text(form, 'screens') || '[]'),
      };
      service.venues.set(id, venue);
      return json(res, 200, { id, venue });
    }
    if (path === '/competitions') {
      if (method === 'GET') {
        return json(res, 200, { competitions: [...service.competitions.values()].filter((c) => c.owner === accountId), refereeing: [] });
      }
      const form = await form_of(req, body);
      const name = text(form, 'name').trim();
      if (name === '') return json(res, 400, { problem: 'Give the competition a name, up to 100 letters.' });
      const id = text(form, 'id') || crypto.randomUUID();
      service.competitions.set(id, {
        id,
        name,
        venue: text(form, 'venue'),
        starts: text(form, 'starts'),
        days: text(form, 'days'),
        owner: accountId,
        events: JSON.parse(text(form, 'events') || '[]'),
      });
      return json(res, 200, { id });
    }
    const captain = /^\/competitions\/([^/]+)\/captain-link$/.exec(path);
    if (captain) {
      const competition = service.competitions.get(captain[1]);
      if (competition === undefined || competition.owner !== accountId) return json(res, 404, { gone: true });
      if (method === 'POST') {
        const invite = JSON.parse(body.toString() || '{}') as Record<string, unknown>;
        if (typeof invite.email !== 'string' || !invite.email.includes('@')) return json(res, 400, { problem: 'Give an e-mail address.' });
        service.invites.push(invite);
        return json(res, 200, {});
      }
      const links = service.captainLinks.get(url.searchParams.get('event') ?? '');
      if (links === undefined) return json(res, 404, { gone: true });
      const team = url.searchParams.get('team');
      if (team === null) return json(res, 200, links);
      return json(res, 200, { link: `${links.portal}&team=${team}&code=${url.searchParams.get('code') ?? ''}` });
    }
    const m = /^\/competitions\/([^/]+)(\/log|\/events\/([^/]+))?$/.exec(path);
    if (m) {
      const competition = service.competitions.get(m[1]);
      if (competition === undefined || competition.owner !== accountId) return json(res, 404, { gone: true });
      if (m[2] === '/log' && method === 'POST') {
        const { after, entries } = JSON.parse(body.toString()) as { after: number; entries: Entry[] };
        const log = service.logs.get(m[1]) ?? [];
        service.logs.set(m[1], log);
        const known = new Set(log.map((e) => e.id));
        const refused: string[] = [];
        for (const e of entries) {
          if (known.has(e.id)) continue;
          if (service.refusedIds.has(e.id)) {
            refused.push(e.id);
            continue;
          }
          known.add(e.id);
          log.push(e);
        }
        const from = Math.max(0, Math.min(log.length, Number(after) || 0));
        return json(res, 200, { entries: log.slice(from), next: log.length, refused, events: competition.events.map((e) => e.id) });
      }
      if (m[3] !== undefined) {
        const event = competition.events.find((e) => e.id === m[3]);
        if (event === undefined) return json(res, 404, {});
        return json(res, 200, { competition, event, events: competition.events, referees: [] });
      }
      if (method === 'GET') return json(res, 200, { competition, events: competition.events, organisers: [], referees: [], categories: [] });
      const form = await form_of(req, body);
      const action = text(form, 'action');
      if (action === 'add') {
        const id = text(form, 'id') || crypto.randomUUID();
        if (text(form, 'category').trim() === '') return json(res, 400, { problem: 'Give the age category, like Senior or Under 14.' });
        competition.events.push({ id, weapon: text(form, 'weapon'), gender: text(form, 'gender'), category: text(form, 'category') });
        return json(res, 200, { done: 'added', id });
      }
      if (action === 'rename') {
        const event = competition.events.find((e) => e.id === text(form, 'id'));
        if (event === undefined) return json(res, 404, { gone: true });
        event.category = text(form, 'category');
        return json(res, 200, { done: 'changed' });
      }
      return json(res, 400, { problem: 'Not found' });
    }
    return json(res, 404, { problem: 'Not found' });
  }

  function lookup(res: ServerResponse, path: string, query: URLSearchParams): void {
    const { fencers, clubs, rankings, members } = service.lookups;
    if (path === '/lookup/fencers') {
      const q = (query.get('q') ?? '').toLowerCase();
      const nation = query.get('nation');
      const hits = fencers.filter((f) => {
        const text = [f.name, f.given, f.family, f.licence]
          .filter((v) => typeof v === 'string')
          .join(' ')
          .toLowerCase();
        return q.split(/\s+/).every((word) => text.includes(word)) && (nation === null || f.nation === nation);
      });
      return json(res, 200, { fencers: hits });
    }
    if (path === '/lookup/clubs') return json(res, 200, clubs.get(query.get('nation') ?? '') ?? { clubs: [], clubRegions: {} });
    const ranking = /^\/lookup\/ranking\/([^/]+)$/.exec(path);
    if (ranking) return json(res, 200, { ranking: rankings.get(decodeURIComponent(ranking[1])) ?? null });
    const member = /^\/lookup\/bf\/(\d{1,9})$/.exec(path);
    if (member) return json(res, 200, { member: members.get(member[1]) ?? null });
    return json(res, 404, { problem: 'Not found' });
  }

  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  service.origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  service.close = () =>
    new Promise<void>((resolve) => {
      onboarding.server.close();
      server.close(() => resolve());
    });
  return service;
}
