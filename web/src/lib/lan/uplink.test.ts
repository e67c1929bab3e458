import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { fake_vault, type FakeVault } from '../../../test/fake_vault';
import { set_bridge } from '../host/bridge';
import type { PendingMetaOp } from './local_server';
import { type UplinkView, create_uplink } from './uplink';
import type { Entry } from '../log/entry';
import { retry_dead_letters, SKIPPED_PARENT, type DeadLetterMetaOp } from './meta_ops';

const C = 'c1';
const e = (id: string): Entry => ({ id, key: `k/${id}`, value: 1, replaces: [], at: '' });

function exchange(log: Entry[], body: string, refuse: Set<string> = new Set()) {
  // The LAN server's body limit.
  if (new TextEncoder().encode(body).length > 2 * 1024 * 1024) return Response.json({ problem: 'Request body too large' }, { status: 413 });
  const { after, entries } = JSON.parse(body) as { after: number; entries: Entry[] };
  const known = new Set(log.map((x) => x.id));
  const refused: string[] = [];
  for (const x of entries) {
    if (refuse.has(x.id)) refused.push(x.id);
    else if (!known.has(x.id)) (log.push(x), known.add(x.id));
  }
  return Response.json({ entries: log.slice(after), next: log.length, refused });
}

function world(vault: FakeVault, pending: PendingMetaOp[] = []) {
  const hub: Entry[] = [];
  const cloud: Entry[] = [];
  const cloudEvents: { id: string }[] = [];
  const meta: (number | 'ok')[] = [];
  const requests: string[] = [];
  const states: UplinkView[] = [];
  let cloudLogStatus: number | null = null;
  let hubPushStatus: number | null = null;
  let hang = false;
  const cloudRefuses = new Set<string>();
  vault.answers.set('local_server_status', () => ({ running: true, competitionId: C, port: 1, pendingMetaOps: pending }));
  const acked: string[][] = [];
  vault.answers.set('local_server_ack_meta_ops', (args) => void acked.push(args.ids as string[]));
  const fetcher = (async (url: string, init: RequestInit) => {
    const auth = new Headers(init.headers).get('authorization');
    requests.push(`${url} ${auth}`);
    if (url === `http://127.0.0.1:9/api/competitions/${C}/log`) {
      const pushing = (JSON.parse(init.body as string) as { entries: unknown[] }).entries.length > 0;
      if (pushing && hubPushStatus !== null) return new Response('{}', { status: hubPushStatus });
      return exchange(hub, init.body as string);
    }
    if (url === `https://cloud.example/api/competitions/${C}/log`) {
      if (hang) return new Promise<Response>((_, reject) => init.signal?.addEventListener('abort', () => reject(init.signal!.reason)));
      if (cloudLogStatus !== null) return new Response('{}', { status: cloudLogStatus });
      return exchange(cloud, init.body as string, cloudRefuses);
    }
    if (url === `https://cloud.example/api/competitions/${C}` && (init.method ?? 'GET') === 'GET') return Response.json({ events: cloudEvents });
    if (url === `https://cloud.example/api/competitions/${C}`) {
      const next = meta.shift() ?? 'ok';
      if (next === 'ok') return Response.json({ done: true });
      return Response.json(next === 400 ? { problem: 'No such weapon' } : {}, { status: next });
    }
    throw new Error(`unexpected ${url}`);
  }) as typeof fetch;
  const uplink = create_uplink({
    competitionId: C,
    hubPort: 9,
    hubToken: 'hub',
    cloudBase: 'https://cloud.example/',
    cloudToken: 'acct',
    onState: (s) => states.push(s),
    fetcher,
    timeoutMs: 200,
  });
  return {
    hub,
    cloud,
    cloudEvents,
    cloudRefuses,
    meta,
    requests,
    states,
    acked,
    uplink,
    failCloudLog: (s: number | null) => void (cloudLogStatus = s),
    failHubPush: (s: number | null) => void (hubPushStatus = s),
    hangCloud: (on: boolean) => void (hang = on),
  };
}

let vault: FakeVault;
beforeEach(() => {
  vault = fake_vault();
  set_bridge(vault);
});
afterEach(() => set_bridge(undefined));

const addOp = (id: string, eventId: string): PendingMetaOp => ({
  id,
  kind: 'add_event',
  payload: { id: eventId, weapon: 'axe', gender: 'men', category: 'Senior' },
});
const renameOp = (id: string, eventId: string): PendingMetaOp => ({ id, kind: 'rename_event', payload: { id: eventId, category: 'Cadet' } });

describe('an uplink cycle', () => {
  it('pushes hub entries up and brings service entries down, never local ones, and saves the cursor', async () => {
    const w = world(vault);
    w.hub.push(e('host-1/000001'), e('local.ab/000001'), e('ref-2/000001'));
    w.cloud.push(e('acct.web/000001'));
    await w.uplink.cycle();
    expect(w.cloud.map((x) => x.id)).toEqual(['acct.web/000001', 'host-1/000001', 'ref-2/000001']);
    expect(w.hub.map((x) => x.id)).toContain('acct.web/000001');
    expect(vault.cursors.get(C)).toEqual({ cloudRead: 3, uploadedIds: ['host-1/000001', 'ref-2/000001'] });
    expect(w.states.at(-1)).toMatchObject({ status: 'online', syncing: false, pending: 0 });
    expect(w.requests.every((r) => (r.startsWith('http://127') ? r.endsWith('Bearer hub') : r.endsWith('Bearer acct')))).toBe(true);
    // Nothing changed anywhere: no new save, and the service's entries are not pushed back to the hub.
    const saves = vault.cursorSaves;
    const hubBefore = w.hub.length;
    await w.uplink.cycle();
    expect(vault.cursorSaves).toBe(saves);
    expect(w.hub.length).toBe(hubBefore);
  });

  it('resumes from the saved cursor after a restart', async () => {
    vault.cursors.set(C, { cloudRead: 1, uploadedIds: ['host-1/000001'] });
    const w = world(vault);
    w.hub.push(e('host-1/000001'), e('host-1/000002'));
    w.cloud.push(e('host-1/000001'));
    await w.uplink.cycle();
    const pushed = w.requests.filter((r) => r.includes('cloud.example'));
    expect(pushed).toHaveLength(1);
    expect(w.cloud.map((x) => x.id)).toEqual(['host-1/000001', 'host-1/000002']);
  });

  it('a 400 add with a dependent rename: both dead letters, both acknowledged', async () => {
    const w = world(vault, [addOp('op1', 'ev1'), renameOp('op2', 'ev1'), { id: 'op3', kind: 'unknown', payload: {} }]);
    w.meta.push(400);
    await w.uplink.cycle();
    expect(vault.deadLetters.get(C)).toEqual([
      { op: addOp('op1', 'ev1'), reason: 'No such weapon' },
      { op: renameOp('op2', 'ev1'), reason: SKIPPED_PARENT },
    ]);
    expect(w.acked).toEqual([['op1', 'op2', 'op3']]);
    expect(w.states.at(-1)?.status).toBe('online');
  });

  it('a 401 on the first metadata POST: nothing acknowledged, nothing pushed, auth expired', async () => {
    const w = world(vault, [addOp('op1', 'ev1')]);
    w.hub.push(e('host-1/000001'));
    w.meta.push(401);
    await w.uplink.cycle();
    expect(w.acked).toEqual([]);
    expect(w.cloud).toEqual([]);
    expect(w.states.at(-1)).toMatchObject({ status: 'auth_expired', pending: 1 });
  });

  it.each([
    [401, 'auth_expired'],
    [503, 'offline'],
  ])('a %i on the service log ends the cycle %s, and the next cycle sends it', async (status, state) => {
    const w = world(vault);
    w.hub.push(e('host-1/000001'));
    w.failCloudLog(status);
    await w.uplink.cycle();
    expect(w.states.at(-1)).toMatchObject({ status: state, pending: 1, lastSyncedAt: null });
    w.failCloudLog(null);
    await w.uplink.cycle();
    expect(w.states.at(-1)).toMatchObject({ status: 'online', pending: 0 });
    expect(vault.unsynced.get(C)).toBe(0);
  });

  it('restarting the hub cursor reads the renamed hub log again', async () => {
    const w = world(vault);
    w.hub.push(e('local.ab/000001'));
    await w.uplink.cycle();
    w.hub.splice(0, 1, e('acct.ab/000001'));
    await w.uplink.restartHub();
    expect(w.cloud.map((x) => x.id)).toEqual(['acct.ab/000001']);
  });
});

describe('an uplink that strands nothing', () => {
  const kilobyte = (id: string): Entry => ({ ...e(id), value: 'x'.repeat(1000) });

  it('counts entries from the service as delivered only once the hub took them', async () => {
    const w = world(vault);
    w.cloud.push(e('acct.web/000001'));
    w.failHubPush(503);
    await w.uplink.cycle();
    expect(w.hub).toEqual([]);
    expect(w.states.at(-1)).toMatchObject({ status: 'offline', pending: 1 });
    // The saved cursor does not pass what the hub still lacks.
    expect(vault.cursors.get(C)?.cloudRead ?? 0).toBe(0);
    w.failHubPush(null);
    await w.uplink.cycle();
    expect(w.hub.map((x) => x.id)).toEqual(['acct.web/000001']);
    expect(w.states.at(-1)).toMatchObject({ status: 'online', pending: 0 });
    expect(vault.cursors.get(C)?.cloudRead).toBe(1);
  });

  it('brings 2,100 entries prepared on the website down to the hub in bodies it reads', async () => {
    const w = world(vault);
    for (let i = 1; i <= 2100; i++) w.cloud.push(kilobyte(`acct.web/${String(i).padStart(6, '0')}`));
    await w.uplink.cycle();
    expect(w.hub).toHaveLength(2100);
    expect(w.states.at(-1)).toMatchObject({ status: 'online', pending: 0 });
  });

  it('gives up a request that never answers, and the next cycle goes on', async () => {
    const w = world(vault);
    w.hub.push(e('host-1/000001'));
    w.hangCloud(true);
    await w.uplink.cycle();
    expect(w.states.at(-1)).toMatchObject({ status: 'offline', pending: 1 });
    w.hangCloud(false);
    await w.uplink.cycle();
    expect(w.cloud.map((x) => x.id)).toEqual(['host-1/000001']);
  });

  it('keeps a queued change the service answers 404 as a dead letter, and uploads the log behind it', async () => {
    const w = world(vault, [renameOp('op1', 'ev9')]);
    w.hub.push(e('host-1/000001'));
    w.meta.push(404);
    await w.uplink.cycle();
    expect(vault.deadLetters.get(C)).toEqual([{ op: renameOp('op1', 'ev9'), reason: 'Rejected by server (404)' }]);
    expect(w.acked).toEqual([['op1']]);
    expect(w.cloud.map((x) => x.id)).toEqual(['host-1/000001']);
  });

  it('offers a refused entry again each cycle and counts it as waiting', async () => {
    const w = world(vault);
    w.hub.push(e('host-1/000001'), e('host-1/000002'));
    w.cloudRefuses.add('host-1/000002');
    await w.uplink.cycle();
    expect(w.states.at(-1)).toMatchObject({ status: 'online', pending: 1 });
    w.cloudRefuses.clear();
    await w.uplink.cycle();
    expect(w.cloud.map((x) => x.id)).toEqual(['host-1/000001', 'host-1/000002']);
    expect(w.states.at(-1)).toMatchObject({ pending: 0 });
  });

  it('does not add an event twice when the hub missed the acknowledgement of its add', async () => {
    const w = world(vault, [addOp('op1', 'ev1')]);
    // The service has the event already: the first replay got through, its acknowledgement did not.
    w.cloudEvents.push({ id: 'ev1' });
    await w.uplink.cycle();
    expect(w.requests.filter((r) => r.startsWith(`https://cloud.example/api/competitions/${C} `))).toHaveLength(1);
    expect(w.acked).toEqual([['op1']]);
  });
});

describe('retrying dead letters', () => {
  const letters: DeadLetterMetaOp[] = [
    { op: addOp('a', 'ev1'), reason: 'old 1' },
    { op: renameOp('b', 'ev2'), reason: 'old 2' },
    { op: renameOp('c', 'ev3'), reason: 'old 3' },
  ];

  it('a 503 in the middle keeps the rest with their old reasons and rewrites the vault list', async () => {
    const answers = [Response.json({}), new Response('', { status: 503 })];
    const r = await retry_dead_letters(C, letters, async () => answers.shift()!);
    expect(r).toEqual({ succeeded: 1, remaining: 2, problem: 'Server answered 503' });
    expect(vault.deadLetters.get(C)).toEqual([
      { op: letters[1].op, reason: 'old 2' },
      { op: letters[2].op, reason: 'old 3' },
    ]);
  });

  it('a refused add keeps its rename with the fixed reason; nothing changes without the desktop', async () => {
    const r = await retry_dead_letters(C, [letters[0], { op: renameOp('d', 'ev1'), reason: 'x' }], async () =>
      Response.json({ problem: 'Nope' }, { status: 400 }),
    );
    expect(r).toEqual({ succeeded: 0, remaining: 2, problem: null });
    expect(vault.deadLetters.get(C)?.map((l) => l.reason)).toEqual(['Nope', SKIPPED_PARENT]);
    set_bridge(null);
    expect(await retry_dead_letters(C, letters, async () => Response.json({}))).toEqual({ succeeded: 0, remaining: 3, problem: null });
  });

  it('loses no letter when stopped after its first step, nor one added while it ran', async () => {
    vault.deadLetters.set(C, [...letters]);
    const late = { op: renameOp('z', 'ev9'), reason: 'late' };
    const answers = [Response.json({}), Response.json({ problem: 'Nope' }, { status: 400 }), Response.json({})];
    const stop = new Error('stopped');
    const run = retry_dead_letters(C, letters, async () => {
      // Another part of the page records a failure meanwhile.
      if (answers.length === 3) vault.deadLetters.get(C)!.push(late);
      return answers.shift()!;
    });
    // The program stops right after the vault took the letters back.
    const realInvoke = vault.invoke.bind(vault);
    vault.invoke = (async (command: string, args?: Record<string, unknown>) => {
      if (command === 'vault_dead_letter_meta_op') throw stop;
      return realInvoke(command, args);
    }) as typeof vault.invoke;
    await expect(run).rejects.toBe(stop);
    const kept = [...(vault.pendingOps.get(C) ?? []), ...(vault.deadLetters.get(C) ?? []).map((l) => l.op)].map((op) => (op as { id: string }).id);
    expect(kept.sort()).toEqual(['a', 'b', 'c', 'z']);
  });
});
