// The fake service's answers for the competition, venue and payout pages:
// competition and staff actions, venues, online entries, registrations and
// their CSV, the account's paid-entries flag, and payout accounts whose
// Stripe onboarding runs on a page of another origin.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

import type { Entry } from '../src/lib/log/entry';

type Rec = Record<string, unknown>;

export interface PageState {
  /** What GET /me answers as `paidEntries`. */
  paidEntries: boolean;
  organisers: Map<string, Rec[]>;
  referees: Map<string, Rec[]>;
  entries: Map<string, Rec>;
  registrations: Map<string, Rec>;
  payouts: Map<string, Rec & { owner: string }>;
  /** Whether card payments are on (`stripeOn`). */
  stripeOn: boolean;
  /** The onboarding pages' origin (another one than the service's and the app's). */
  onboardingOrigin: string;
  /** How many payout fetches came back from onboarding (with connected=1). */
  connectedFetches: number;
  /** Every form posted to a page path: path, then its fields. */
  posts: { path: string; fields: Record<string, string> }[];
}

const text = (form: FormData, name: string) => {
  const v = form.get(name);
  return typeof v === 'string' ? v : '';
};
const fields_of = (form: FormData): Record<string, string> =>
  Object.fromEntries([...form.entries()].map(([k, v]) => [k, typeof v === 'string' ? v : `file:${(v as File).name}`]));

function json(res: ServerResponse, status: number, body: unknown): true {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
  return true;
}

const title = (e: Rec) =>
  `${e.category} ${e.gender === 'women' ? 'Women’s' : e.gender === 'men' ? 'Men’s' : 'Mixed'} ${String(e.weapon).replace(/^./, (c) => c.toUpperCase())}`;

export interface PageContext {
  accountId: string;
  account: { id: string; email: string };
  competitions: Map<string, Rec & { events: Rec[]; owner: string }>;
  venues: Map<string, Rec & { owner: string }>;
  logs: Map<string, Entry[]>;
  form(): Promise<FormData>;
  origin: string | undefined;
}

/** Answers a page path of the signed-in account; false for a path it does not answer. */
export async function answer_page_path(
  state: PageState,
  ctx: PageContext,
  method: string,
  path: string,
  query: URLSearchParams,
  res: ServerResponse,
): Promise<boolean> {
  if (path === '/me' && method === 'GET') return json(res, 200, { paidEntries: state.paidEntries });

  // ---- venues ----
  const venue = /^\/venues\/([^/]+)$/.exec(path);
  if (venue) {
    const v = ctx.venues.get(venue[1]);
    if (v === undefined || v.owner !== ctx.accountId) return json(res, 404, { gone: true });
    if (method === 'GET') {
      const competitions = [...ctx.competitions.values()].filter((c) => c.owner === ctx.accountId).map((c) => ({ ...c, place: c.place ?? null }));
      return json(res, 200, { venue: v, competitions });
    }
    const form = await ctx.form();
    state.posts.push({ path, fields: fields_of(form) });
    const screens = (v.screens ?? []) as Rec[];
    switch (text(form, 'action')) {
      case 'details':
        if (text(form, 'name').trim() === '') return json(res, 400, { problem: 'Give the venue a name.' });
        Object.assign(v, { name: text(form, 'name').trim(), country: text(form, 'country'), pistes: text(form, 'pistes').split(/,\s*/).filter(Boolean) });
        return json(res, 200, { done: 'changed', venue: v });
      case 'add_screen': {
        if (text(form, 'name').trim() === '') return json(res, 400, { problem: 'Give the screen a name.' });
        const screen: Rec = { id: `s${screens.length + 1}`, name: text(form, 'name').trim(), pistes: text(form, 'pistes').split(/,\s*/).filter(Boolean) };
        if (text(form, 'mirror') === 'yes') screen.mirror = true;
        v.screens = [...screens, screen];
        return json(res, 200, { done: 'screen_added', venue: v });
      }
      case 'remove_screen':
        v.screens = screens.filter((s) => s.id !== text(form, 'id'));
        return json(res, 200, { done: 'screen_removed', venue: v });
      case 'delete':
        if (text(form, 'sure') !== 'yes') return json(res, 400, { problem: 'Tick the box to say you’re sure.' });
        ctx.venues.delete(v.id as string);
        return json(res, 200, { gone: true });
      default:
        return json(res, 400, { problem: 'Not found' });
    }
  }

  // ---- payouts ----
  if (path === '/payouts') {
    if (method === 'GET') return json(res, 200, { payouts: [...state.payouts.values()].filter((p) => p.owner === ctx.accountId) });
    const form = await ctx.form();
    const name = text(form, 'name').trim();
    if (name === '') return json(res, 400, { name, problem: 'Give the organiser a name.' });
    const id = crypto.randomUUID();
    state.payouts.set(id, {
      id,
      name,
      country: text(form, 'country'),
      currency: text(form, 'currency'),
      stripeReady: false,
      stripeAccount: '',
      owner: ctx.accountId,
    });
    return json(res, 200, { id });
  }
  const payout = /^\/payouts\/([^/]+)$/.exec(path);
  if (payout) {
    const p = state.payouts.get(payout[1]);
    if (p === undefined || p.owner !== ctx.accountId) return json(res, 404, { gone: true });
    if (method === 'GET') {
      // Back from onboarding: the account can take payments.
      if (query.get('connected') === '1') {
        state.connectedFetches++;
        if (p.stripeAccount !== '') p.stripeReady = true;
      }
      return json(res, 200, { payout: p, stripeOn: state.stripeOn, stripeStub: false });
    }
    const form = await ctx.form();
    state.posts.push({ path, fields: fields_of(form) });
    switch (text(form, 'action')) {
      case 'onboard': {
        p.stripeAccount = p.stripeAccount || `acct_${String(p.id).slice(0, 8)}`;
        const back = `${ctx.origin ?? ''}/payouts/${p.id}?connected=1`;
        return json(res, 200, { url: `${state.onboardingOrigin}/onboard?return=${encodeURIComponent(back)}` });
      }
      case 'dashboard':
        return json(res, 200, { url: `${state.onboardingOrigin}/dashboard` });
      case 'refresh':
        return json(res, 200, { done: 'refreshed' });
      case 'rename':
        if (text(form, 'name').trim() === '') return json(res, 400, { problem: 'Give the organiser a name.' });
        p.name = text(form, 'name').trim();
        return json(res, 200, { done: 'changed' });
      case 'delete':
        state.payouts.delete(p.id as string);
        return json(res, 200, { gone: true });
      default:
        return json(res, 400, { problem: 'Not found' });
    }
  }

  // ---- a competition's page, entries and registrations ----
  const m = /^\/competitions\/([^/]+)(\/entries|\/registrations)?$/.exec(path);
  if (!m) return false;
  const c = ctx.competitions.get(m[1]);
  if (c === undefined || c.owner !== ctx.accountId) return json(res, 404, { gone: true });
  const id = m[1];
  if (m[2] === '/entries') return entries(state, c, method, ctx, res);
  if (m[2] === '/registrations') return registrations(state, c, method, query, ctx, res);
  if (method === 'GET') {
    return json(res, 200, {
      competition: { slug: '', published: false, test: false, pistes: [], ...c, events: undefined },
      events: c.events.map((e) => ({ uploaded: false, ...e })),
      organisers: state.organisers.get(id) ?? [{ id: ctx.account.id, name: 'Tester', email: ctx.account.email, lost: false }],
      referees: state.referees.get(id) ?? [],
      categories: [...new Set(c.events.map((e) => e.category as string))],
    });
  }
  const form = await ctx.form();
  state.posts.push({ path, fields: fields_of(form) });
  return competition_action(state, c, form, ctx, res);
}

function competition_action(state: PageState, c: Rec & { events: Rec[] }, form: FormData, ctx: PageContext, res: ServerResponse): true {
  const id = c.id as string;
  const action = text(form, 'action');
  const eventOf = () => c.events.find((e) => e.id === text(form, 'id'));
  switch (action) {
    case 'add': {
      const category = text(form, 'category').trim();
      if (category === '') return json(res, 400, { problem: 'Give the age category, like Senior or Under 14.' });
      const e: Rec = {
        id: text(form, 'id') || crypto.randomUUID(),
        weapon: text(form, 'weapon'),
        gender: text(form, 'gender'),
        category,
        mode: text(form, 'mode') || 'standing',
        participants: text(form, 'participants') || 'individual',
        format: text(form, 'format') || 'standard',
      };
      const same = c.events.find((x) => ['weapon', 'gender', 'category', 'participants', 'format'].every((k) => x[k] === e[k]));
      if (same) return json(res, 400, { problem: `This competition already has ${title(e)}.` });
      c.events.push(e);
      return json(res, 200, { done: 'added', id: e.id });
    }
    case 'rename': {
      const e = eventOf();
      // An event that went is not the competition gone.
      if (e === undefined) return json(res, 400, { problem: 'That event is no longer in this competition.' });
      e.category = text(form, 'category').trim();
      return json(res, 200, { done: 'changed' });
    }
    case 'remove': {
      const e = eventOf();
      const stored = (ctx.logs.get(id) ?? []).some((x) => x.key.startsWith(`event/${text(form, 'id')}/`));
      if (e !== undefined && stored && text(form, 'sure') !== 'yes') return json(res, 400, { removing: e.id });
      c.events = c.events.filter((x) => x.id !== text(form, 'id'));
      return json(res, 200, { done: 'removed' });
    }
    case 'change':
      if (text(form, 'name').trim() === '') return json(res, 400, { changing: fields_of(form), problem: 'Give the competition a name, up to 100 letters.' });
      Object.assign(c, { name: text(form, 'name').trim(), venue: text(form, 'venue'), starts: text(form, 'starts') });
      return json(res, 200, { done: 'changed' });
    case 'pistes':
      c.pistes = text(form, 'pistes').split(/,\s*/).filter(Boolean);
      return json(res, 200, { done: 'pistes' });
    case 'venue': {
      const v = ctx.venues.get(text(form, 'venueId'));
      c.place = v?.id ?? null;
      c.venue = (v?.name as string) ?? '';
      return json(res, 200, { done: 'venue' });
    }
    case 'publish':
      c.published = text(form, 'published') === 'yes';
      c.test = text(form, 'test') === 'yes';
      c.slug =
        c.slug ||
        String(c.name)
          .toLowerCase()
          .replace(/[^a-z0-9]+/g, '-');
      return json(res, 200, { done: 'changed' });
    case 'invite': {
      const email = text(form, 'email').trim();
      if (!email.includes('@')) return json(res, 400, { inviting: email, problem: 'Give an e-mail address.' });
      const list = state.organisers.get(id) ?? [];
      list.push({ id: `org${list.length + 1}`, name: '', email, lost: false });
      state.organisers.set(id, list);
      return json(res, 200, { done: 'invited' });
    }
    case 'dismiss':
      state.organisers.set(
        id,
        (state.organisers.get(id) ?? []).filter((o) => o.id !== text(form, 'account')),
      );
      return json(res, 200, { done: 'off' });
    case 'referee':
    case 'update_referee': {
      const list = state.referees.get(id) ?? [];
      const email = text(form, 'email').trim();
      const name = text(form, 'name').trim();
      if (email === '' && name === '') return json(res, 400, { refereeing: email, problem: 'Give the referee’s e-mail address or name.' });
      const fields = {
        name,
        email: email || `${name.toLowerCase().replace(/\W+/g, '.')}@roster.invalid`,
        club: text(form, 'club'),
        nation: text(form, 'nation').toUpperCase(),
        category: text(form, 'category'),
        licence: text(form, 'licence'),
        weapons: text(form, 'weapons'),
        desk: text(form, 'desk') === 'yes',
        lost: false,
      };
      if (action === 'update_referee') Object.assign(list.find((r) => r.id === text(form, 'account')) ?? {}, fields);
      else list.push({ id: `ref${list.length + 1}`, ...fields });
      state.referees.set(id, list);
      return json(res, 200, { done: fields.desk ? 'desk' : 'refereed' });
    }
    case 'unreferee':
      state.referees.set(
        id,
        (state.referees.get(id) ?? []).filter((r) => r.id !== text(form, 'account')),
      );
      return json(res, 200, { done: 'off' });
    case 'import_referees':
      return json(res, 200, { done: 'refereed' });
    case 'delete':
      if (text(form, 'sure') !== 'yes') return json(res, 400, { problem: 'Tick the box to say you’re sure.' });
      ctx.competitions.delete(id);
      return json(res, 200, { gone: true });
    default:
      return json(res, 400, { problem: 'Not found' });
  }
}

async function entries(state: PageState, c: Rec & { events: Rec[] }, method: string, ctx: PageContext, res: ServerResponse): Promise<true> {
  const id = c.id as string;
  const stored = state.entries.get(id) ?? { settings: { currency: 'gbp' }, events: {} };
  state.entries.set(id, stored);
  const perEvent = stored.events as Record<string, Rec>;
  if (method === 'GET') {
    const payoutAccounts = [...state.payouts.values()]
      .filter((p) => p.owner === ctx.accountId)
      .map((p) => ({ id: p.id, name: p.name, currency: p.currency, stripeReady: p.stripeReady }));
    const attached = state.payouts.get((stored.settings as Rec).payoutAccount as string);
    return json(res, 200, {
      settings: stored.settings,
      events: c.events.map((e) => ({ ...e, counts: { confirmed: 0, offered: 0, pending: 0 }, activePrice: null, ...perEvent[e.id as string] })),
      payoutAccounts,
      attachedPayout: attached ? { id: attached.id, name: attached.name, stripeReady: attached.stripeReady, ownedByMe: true } : null,
    });
  }
  const form = await ctx.form();
  state.posts.push({ path: `/competitions/${id}/entries`, fields: fields_of(form) });
  const action = text(form, 'action');
  if (action === 'settings') {
    stored.settings = { ...(stored.settings as Rec), ...fields_of(form) };
    return json(res, 200, { done: 'settings' });
  }
  if (action === 'event') {
    const fee = text(form, 'entryFee');
    perEvent[text(form, 'eventId')] = { entryFee: fee === '' ? null : Number(fee), activePrice: fee === '' ? null : { amount: Number(fee) } };
    return json(res, 200, { done: 'event' });
  }
  if (action === 'apply_dates') return json(res, 200, { done: 'dates' });
  return json(res, 400, { problem: 'Not found' });
}

async function registrations(state: PageState, c: Rec, method: string, query: URLSearchParams, ctx: PageContext, res: ServerResponse): Promise<true> {
  const id = c.id as string;
  const stored = state.registrations.get(id) ?? { currency: 'gbp', registrations: [], waitlist: [], refundRequests: [], attentionOrders: [], totals: {} };
  if (method === 'GET') {
    if (query.get('format') === 'csv') {
      res.writeHead(200, { 'content-type': 'text/csv' });
      const rows = (stored.registrations as Rec[]).map((r) => `${r.given},${r.family},${r.status}`);
      res.end(['Given,Family,Status', ...rows].join('\r\n') + '\r\n');
      return true;
    }
    return json(res, 200, stored);
  }
  const form = await ctx.form();
  state.posts.push({ path: `/competitions/${id}/registrations`, fields: fields_of(form) });
  const done: Record<string, string> = {
    approve_refund: 'refund_issued',
    refund: 'refund_issued',
    decline_refund: 'refund_declined',
    offer_waitlist: 'waitlist_offered',
    remove_waitlist: 'waitlist_removed',
    cancel_event_refunds: 'event_refunded',
    clear_attention: 'attention_cleared',
  };
  const action = text(form, 'action');
  if (!(action in done)) return json(res, 400, { problem: 'Not found' });
  if (action === 'refund' || action === 'approve_refund') {
    const r = (stored.registrations as Rec[]).find((x) => x.id === text(form, 'registrationId'));
    if (r) r.refunded = Number(r.refunded ?? 0) + Number(text(form, 'amount'));
  }
  return json(res, 200, { done: done[action] });
}

/** The Stripe onboarding stand-in: a page on an origin of its own that sends the user back where it was told. */
export async function start_onboarding(): Promise<{ origin: string; server: Server }> {
  const server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const back = url.searchParams.get('return') ?? '/';
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    const safe = back.replace(/[&<>"']/g, (ch) => `&#${ch.charCodeAt(0)};`);
    res.end(`<!doctype html><meta charset="utf-8"><title>Onboarding</title><h1>Set up payouts</h1><a href="${safe}">Return to vanto</a>`);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, server };
}
