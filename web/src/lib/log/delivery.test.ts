// What a device writes reaches the server once, whatever its size, the
// number written, reloads, re-joins and refusals on the way.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { fake_vault } from '../../../test/fake_vault';
import { memory_store } from '../../../test/memory_store';
import { set_bridge } from '../host/bridge';
import type { Entry, Json } from './entry';
import { ENTRY_TOO_DEEP, ENTRY_TOO_LARGE, MAX_BODY_BYTES, type LogPost } from './exchange';
import { open_sync_session } from './sync_session';

const C = 'c1';
const LIMIT = 2 * 1024 * 1024;

/** A LAN server in memory with the real one's body limit; tokens map to device prefixes, and revoked ones get 401. */
function lan_server() {
  const log: Entry[] = [];
  const bodies: number[] = [];
  const sessions = new Map<string, { prefix: string; revoked: boolean }>();
  const refuse = new Set<string>();
  let extras: Record<string, Json> = {};
  const post =
    (token: string): LogPost =>
    async (request) => {
      const size = new TextEncoder().encode(request.body).length;
      bodies.push(size);
      if (size > LIMIT) return Response.json({ problem: 'Request body too large' }, { status: 413 });
      const session = sessions.get(token);
      if (session === undefined || session.revoked) return Response.json({ problem: 'Session expired or revoked' }, { status: 401 });
      const body = JSON.parse(request.body) as { after: number; entries: Entry[] };
      const known = new Set(log.map((e) => e.id));
      const refused: string[] = [];
      for (const e of body.entries) {
        if (!e.id.startsWith(`${session.prefix}-`) || refuse.has(e.id)) refused.push(e.id);
        else if (!known.has(e.id)) log.push(e);
      }
      return Response.json({ entries: log.slice(body.after), next: log.length, refused, ...extras });
    };
  return {
    log,
    bodies,
    sessions,
    refuse,
    post,
    join(token: string, prefix: string) {
      sessions.set(token, { prefix, revoked: false });
      return post(token);
    },
    say: (more: Record<string, Json>) => void (extras = more),
  };
}

const kilobyte = (i: number): Json => ({ n: i, pad: 'x'.repeat(1000) });
const deep = (levels: number): Json => {
  let v: Json = 1;
  for (let i = 0; i < levels; i++) v = [v];
  return v;
};

beforeEach(() => set_bridge(fake_vault()));
afterEach(() => set_bridge(undefined));

describe('delivery', () => {
  it('sends 2,000 entries of 1 kB under the body limit, and after a reload only what is new', async () => {
    const hub = lan_server();
    const post = hub.join('t1', 'acc.d-aaa111');
    const store = memory_store();
    const a = await open_sync_session(C, null, post, { devicePrefix: 'acc.d-aaa111', openStore: async () => store });
    await a.write(Array.from({ length: 2000 }, (_, i): [string, Json] => [`event/e1/fencer/f${i}`, kilobyte(i)]));
    await a.sync();
    expect(hub.log).toHaveLength(2000);
    expect(Math.max(...hub.bodies)).toBeLessThanOrEqual(MAX_BODY_BYTES);
    expect(a.waiting()).toBe(0);

    const sent = hub.bodies.length;
    const b = await open_sync_session(C, null, post, { devicePrefix: 'acc.d-aaa111', openStore: async () => store });
    expect(b.waiting()).toBe(0);
    await b.write([['event/e1/present/f1', true]]);
    expect(b.waiting()).toBe(1);
    await b.sync();
    expect(hub.log).toHaveLength(2001);
    // One request brought the one new entry; nothing of the 2,000 went again.
    expect(hub.bodies.length).toBe(sent + 1);
    expect(hub.bodies.at(-1)!).toBeLessThan(2000);
  });

  it('refuses at write time what no server could take, and writes nothing of that batch', async () => {
    const store = memory_store();
    const a = await open_sync_session(C, null, lan_server().join('t', 'd'), { devicePrefix: 'd', openStore: async () => store });
    await expect(a.write([['event/e1/fencer/f1', 'x'.repeat(3 * 1024 * 1024)]])).rejects.toThrow(ENTRY_TOO_LARGE);
    await expect(
      a.write([
        ['event/e1/present/f1', true],
        ['event/e1/fencer/f2', deep(200)],
      ]),
    ).rejects.toThrow(ENTRY_TOO_DEEP);
    expect(store.entries).toEqual([]);
    expect(a.waiting()).toBe(0);
  });

  it('sets aside an entry the server cannot read, with its reason, and delivers the others behind it', async () => {
    const hub = lan_server();
    const post = hub.join('t', 'dev');
    const huge: Entry = { id: 'dev-00000000/000001', key: 'event/e1/fencer/f0', value: 'x'.repeat(3 * 1024 * 1024), replaces: [], at: '' };
    const store = memory_store();
    // Written by an older page, before the write-time check.
    await store.add([huge]);
    const a = await open_sync_session(C, null, post, { devicePrefix: 'dev', openStore: async () => store });
    await a.write(Array.from({ length: 5 }, (_, i): [string, Json] => [`event/e1/present/f${i}`, true]));
    await a.sync();
    expect(hub.log.map((e) => e.key)).toEqual([0, 1, 2, 3, 4].map((i) => `event/e1/present/f${i}`));
    expect(a.undelivered()).toEqual([{ id: huge.id, key: huge.key, reason: 'Request body too large' }]);
    expect(a.waiting()).toBe(0);
    // After a reload it stays set aside and is not sent again.
    const sent = hub.bodies.length;
    const b = await open_sync_session(C, null, post, { devicePrefix: 'dev', openStore: async () => store });
    expect(b.undelivered()).toHaveLength(1);
    await b.sync();
    expect(hub.bodies.length).toBe(sent + 1);
  });

  it('delivers the waiting entries of an earlier session of this device, and counts them stranded when it was revoked', async () => {
    const hub = lan_server();
    const store = memory_store();
    const first = hub.join('old', 'acc.d-old111');
    const a = await open_sync_session(C, null, first, { devicePrefix: 'acc.d-old111', openStore: async () => store });
    await a.write([['event/e1/present/f1', true]]);
    // Offline: nothing went; then the device joins again under a new session.
    const second = hub.join('new', 'acc.d-new222');
    const b = await open_sync_session(C, null, second, {
      devicePrefix: 'acc.d-new222',
      earlier: [{ devicePrefix: 'acc.d-old111', post: first }],
      openStore: async () => store,
    });
    expect(b.waiting()).toBe(1);
    await b.write([['event/e1/present/f2', true]]);
    await b.sync();
    expect(hub.log.map((e) => e.key).sort()).toEqual(['event/e1/present/f1', 'event/e1/present/f2']);
    expect(b.waiting()).toBe(0);

    // Revoked before it could deliver: the entry stays here, counted.
    await b.write([['event/e1/present/f3', true]]);
    const third = hub.join('newer', 'acc.d-nwr333');
    hub.sessions.get('new')!.revoked = true;
    const c = await open_sync_session(C, null, third, {
      devicePrefix: 'acc.d-nwr333',
      earlier: [
        { devicePrefix: 'acc.d-old111', post: first },
        { devicePrefix: 'acc.d-new222', post: second },
      ],
      openStore: async () => store,
    });
    await c.sync();
    expect(c.stranded()).toBe(1);
    expect(c.waiting()).toBe(1);
  });

  it('follows the server when it renamed its log: the copies are renamed once and the new prefix is kept', async () => {
    const hub = lan_server();
    const store = memory_store();
    const post = hub.join('t', 'local.d-abc123');
    const a = await open_sync_session(C, null, post, { devicePrefix: 'local.d-abc123', openStore: async () => store });
    await a.write([['event/e1/present/f1', true]]);
    await a.sync();
    // The host signed in: its log and this device's session moved to the account.
    for (const e of hub.log) e.id = e.id.replace(/^local\./, 'acc.');
    hub.sessions.set('t', { prefix: 'acc.d-abc123', revoked: false });
    hub.say({ devicePrefix: 'acc.d-abc123', renames: [{ from: 'local.', to: 'acc.' }] });
    const moved: string[] = [];
    const renames: string[] = [];
    const watched = { ...store, rename: async (from: string, to: string) => (renames.push(`${from}→${to}`), store.rename(from, to)) };
    const b = await open_sync_session(C, null, post, {
      devicePrefix: 'local.d-abc123',
      openStore: async () => watched,
      onRenamed: (r, p) => moved.push(`${r.map((x) => `${x.from}→${x.to}`).join()} ${p}`),
    });
    await b.sync();
    expect(moved).toEqual(['local.→acc. acc.d-abc123']);
    expect(renames).toEqual(['local.→acc.']);
    expect(store.entries.map((e) => e.id.split('-')[0])).toEqual(['acc.d']);
    // Once is enough.
    const c = await open_sync_session(C, null, post, { devicePrefix: 'acc.d-abc123', openStore: async () => watched });
    await c.sync();
    expect(renames).toHaveLength(1);
  });
});
