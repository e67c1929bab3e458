import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake_vault, type FakeVault } from '../../../test/fake_vault';
import { set_bridge } from '../host/bridge';
import type { Entry } from './entry';
import { error_kind, exchange_log, SyncError, type LogPost } from './exchange';
import { open_sync_session, sync_poll_interval, WAITING_TO_RETRY } from './sync_session';

const C = 'c1';
let vault: FakeVault;

const entry = (id: string, key = `k/${id}`): Entry => ({ id, key, value: 1, replaces: [], at: '2026-01-01T00:00:00Z' });

/** A log server in memory; `fail` answers the next requests with a status or a network error. */
function server() {
  const log: Entry[] = [];
  const bodies: { after: number; entries: Entry[] }[] = [];
  const fail: (number | 'network')[] = [];
  let gate: Promise<void> | null = null;
  const post: LogPost = async (request) => {
    const body = JSON.parse(request.body) as { after: number; entries: Entry[] };
    bodies.push(body);
    if (gate) await gate;
    const f = fail.shift();
    if (f === 'network') throw new TypeError('fetch failed');
    if (f !== undefined) return new Response('{}', { status: f });
    const known = new Set(log.map((e) => e.id));
    for (const e of body.entries) if (!known.has(e.id)) log.push(e);
    return Response.json({ entries: log.slice(body.after), next: log.length, refused: [], events: ['e1'] });
  };
  return { log, bodies, fail, post, hold: (p: Promise<void> | null) => void (gate = p) };
}

beforeEach(() => {
  vault = fake_vault();
  set_bridge(vault);
});
afterEach(() => {
  set_bridge(undefined);
  vi.useRealTimers();
  delete (globalThis as { vantoSyncMs?: unknown }).vantoSyncMs;
});

describe('the log exchange', () => {
  it('sends 4500 entries in chunks of 2000, each carrying the position of the reply before', async () => {
    const s = server();
    s.log.push(entry('other/000001'));
    const acks: number[] = [];
    const r = await exchange_log({
      after: 0,
      entries: Array.from({ length: 4500 }, (_, i) => entry(`d/${i}`)),
      post: s.post,
      onChunkAck: (a) => void acks.push(a.sent.length),
    });
    expect(s.bodies.map((b) => [b.after, b.entries.length])).toEqual([
      [0, 2000],
      [2001, 2000],
      [4001, 500],
    ]);
    expect(acks).toEqual([2000, 2000, 500]);
    expect(r).toMatchObject({ next: 4501, chunks: 3, events: ['e1'] });
    expect(r.entries).toHaveLength(4501);
  });

  it.each([
    [401, 'auth_expired'],
    [403, 'auth_expired'],
    [429, 'server_error'],
    [503, 'server_error'],
    [400, 'rejected'],
    [404, 'rejected'],
    ['network', 'offline'],
  ] as const)('a %s answer fails with kind %s', async (status, kind) => {
    const s = server();
    s.fail.push(status);
    const failure = await exchange_log({ after: 0, entries: [], post: s.post }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(SyncError);
    expect(error_kind(failure)).toBe(kind);
    if (status !== 'network') expect((failure as Error).message).toBe(`The log answered ${status}`);
  });

  it('reads a reply without lists as empty and keeps the position when next is not a number', async () => {
    const r = await exchange_log({ after: 7, entries: [], post: async () => Response.json({ next: 'x' }) });
    expect(r).toEqual({ entries: [], next: 7, refused: [], events: undefined, chunks: 1, reply: { next: 'x' } });
  });

  it('the poll period takes vantoSyncMs only from 50 ms', () => {
    (globalThis as { vantoSyncMs?: unknown }).vantoSyncMs = 20;
    expect(sync_poll_interval(3000)).toBe(3000);
    (globalThis as { vantoSyncMs?: unknown }).vantoSyncMs = 200;
    expect(sync_poll_interval(3000)).toBe(200);
  });
});

describe('a sync session', () => {
  it.each([
    [{ devicePrefix: 'ref-3' }, 'acct', /^ref-3-[0-9a-f]{8}$/],
    [{}, 'acct', /^acct\.[0-9a-f]{8}$/],
    [{}, null, /^local\.[0-9a-f]{8}$/],
  ])('with %o and account %s writes as %s', async (options, account, device) => {
    const session = await open_sync_session(C, account, server().post, options);
    expect(session.device).toMatch(device);
  });

  it('sends what is waiting, merges what it receives, and sends nothing again after a reload', async () => {
    const s = server();
    s.log.push(entry('other/000001'));
    const a = await open_sync_session(C, 'acct', s.post);
    await a.write([['event/e1/present/f1', true]]);
    expect(a.waiting()).toBe(1);
    expect(vault.unsynced.get(C)).toBe(1);
    await a.sync();
    expect(a.waiting()).toBe(0);
    expect(vault.unsynced.get(C)).toBe(0);
    expect(a.log.has('other/000001')).toBe(true);
    expect(a.events()).toEqual(['e1']);
    // A reload: what was sent stays sent.
    const b = await open_sync_session(C, 'acct', s.post);
    expect(b.waiting()).toBe(0);
    await b.sync();
    expect(s.bodies.at(-1)!.entries).toEqual([]);
    expect(s.log).toHaveLength(2);
  });

  it('a LAN host session leaves the unsynced count to the uplink', async () => {
    const session = await open_sync_session(C, 'acct', server().post, { devicePrefix: 'host', isLanHost: true });
    await session.write([['k', 1]]);
    expect(vault.unsynced.has(C)).toBe(false);
  });

  it('stores received entries before merging them, so a store failure is received again later', async () => {
    const s = server();
    s.log.push(entry('other/000001'));
    const session = await open_sync_session(C, 'acct', s.post);
    vault.failAppends = 'disk full';
    await expect(session.sync(true)).rejects.toThrow('disk full');
    expect(session.log.has('other/000001')).toBe(false);
    vault.failAppends = null;
    await session.sync(true);
    expect(session.log.has('other/000001')).toBe(true);
    expect(vault.logs.get(C)!.map((e) => e.id)).toEqual(['other/000001']);
  });

  it('backs off 3, 6 and 12 s after failures; a plain call waits, a forced one tries at once', async () => {
    vi.useFakeTimers();
    let now = 0;
    const s = server();
    const session = await open_sync_session(C, 'acct', s.post, { now: () => now });
    s.fail.push(503, 503, 503);
    await expect(session.sync()).rejects.toThrow('The log answered 503');
    now = 1000;
    await expect(session.sync()).rejects.toThrow(WAITING_TO_RETRY);
    expect(s.bodies).toHaveLength(1);
    now = 3000;
    await expect(session.sync()).rejects.toThrow('503');
    now = 8999;
    await expect(session.sync()).rejects.toThrow(WAITING_TO_RETRY);
    now = 9000;
    await expect(session.sync()).rejects.toThrow('503');
    now = 20000;
    await expect(session.sync()).rejects.toThrow(WAITING_TO_RETRY);
    await session.sync(true);
    expect(s.bodies).toHaveLength(4);
    await session.sync();
    expect(s.bodies).toHaveLength(5);
  });

  it('a 401 sets authExpired and waits 60 s; a later success clears it', async () => {
    let now = 0;
    const s = server();
    const session = await open_sync_session(C, 'acct', s.post, { now: () => now });
    s.fail.push(401);
    await expect(session.sync()).rejects.toThrow();
    expect(session.authExpired()).toBe(true);
    now = 59_999;
    await expect(session.sync()).rejects.toThrow(WAITING_TO_RETRY);
    now = 60_000;
    await session.sync();
    expect(session.authExpired()).toBe(false);
  });

  it('forced calls during a run collapse into exactly one more run', async () => {
    const s = server();
    const session = await open_sync_session(C, 'acct', s.post);
    let release!: () => void;
    s.hold(new Promise<void>((r) => (release = r)));
    const first = session.sync();
    const plain = session.sync();
    const f1 = session.sync(true);
    const f2 = session.sync(true);
    expect(f1).toBe(f2);
    await Promise.resolve();
    s.hold(null);
    release();
    await Promise.all([first, plain, f1, f2]);
    expect(s.bodies).toHaveLength(2);
  });

  it('counts refused entries while they are heads and does not resend them in the session', async () => {
    const refused: string[] = [];
    const bodies: Entry[][] = [];
    const post: LogPost = async (r) => {
      const body = JSON.parse(r.body) as { entries: Entry[] };
      bodies.push(body.entries);
      refused.push(...body.entries.map((e) => e.id));
      return Response.json({ entries: [], next: 0, refused: body.entries.map((e) => e.id) });
    };
    const session = await open_sync_session(C, 'acct', post);
    await session.write([
      ['a', 1],
      ['b', 2],
    ]);
    await session.sync();
    expect(session.refused()).toBe(2);
    await session.write([['a', 3]]);
    expect(session.refused()).toBe(1);
    await session.sync();
    expect(bodies.map((b) => b.length)).toEqual([2, 1]);
  });
});
