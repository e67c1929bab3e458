import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { EVENTS, fixture_register, REFEREES } from '../../../test/apparatus_fixture';
import type { Json } from '../log/entry';
import { key_value_pair } from '../log/keys';
import { where_key } from '../competition/dispatch/keys';
import type { LogRegister } from '../log/register';
import { MachinesEngine, type MachineLinks, type MachinesSession, type MachinesSnapshot } from './machines_engine';

const C = 'c0ffee00-0000-4000-8000-000000000000';

function rig(options: { signedIn?: boolean; failWrites?: boolean; register?: LogRegister } = {}) {
  const register = options.register ?? fixture_register();
  const handlers = new Map<string, (p?: unknown) => void>();
  const calls: [string, ...unknown[]][] = [];
  const on = (name: string) => (fn: (p?: unknown) => void) => {
    handlers.set(name, fn);
    return () => void handlers.delete(name);
  };
  const links: MachineLinks = {
    cyranoStatus: async () => ({ port: 50100, listening: true }),
    cyranoStart: async (port) => (calls.push(['cyranoStart', port]), { port: port ?? 50100, listening: true }),
    cyranoStop: async () => ({ port: 50100, listening: false }),
    cyranoSend: async (piste, text) => void calls.push(['cyranoSend', piste, text]),
    appVersion: async () => '2.5.0',
    pushStripPistes: async (c, title, pistes) => void calls.push(['strip', c, title, pistes]),
    pushLanPistes: async (c, title, pistes) => void calls.push(['lan', c, title, pistes]),
    status: async () => ({ mode: 'broker', state: 'listening', port: 1883 }),
    host: async () => ({ mode: 'broker', state: 'listening', port: 1883 }),
    connect: async () => ({ mode: 'client', state: 'connecting' }),
    disconnect: async () => ({ mode: 'broker', state: 'disconnected' }),
    publish: async (m) => void calls.push(['publish', m.topic, JSON.parse(m.payload)]),
    replayRetained: async () => [],
    onCyrano: on('cyrano'),
    onBrq2: on('brq2'),
    onBrq2Status: on('brq2-status'),
    onNetworkChanged: on('network-changed'),
    onCompetitionsChanged: on('vanto-changed'),
  };
  let signedIn = options.signedIn ?? true;
  let opened = 0;
  const uploads: Json[] = [];
  const session: MachinesSession = {
    log: register,
    write: async (pairs) => {
      if (options.failWrites) throw new Error('disk full');
      for (const [k, v] of pairs) register.write(k, v);
    },
    sync: async () => {},
  };
  const engine = new MachinesEngine({
    links,
    context: {
      account: () => (signedIn ? { id: 'acc' } : null),
      signedIn: () => signedIn,
      lan: () => ({ mode: 'host', base: 'http://127.0.0.1:9', token: 't', competitionId: C, devicePrefix: 'h1' }),
      subscribe: (_c, cb) => {
        opened++;
        queueMicrotask(() => cb.onOpen(session));
        return () => {};
      },
      loadCompetition: async () => ({ competition: { id: C, name: 'Spring Open' }, events: EVENTS, referees: REFEREES }),
      uploadMachines: async (_c, body) => void uploads.push(body),
      servePistes: (c) => void calls.push(['serve', c]),
    },
    storage: { get: () => null, set: () => {} },
    now: () => Date.now(),
    timers: {
      setTimeout: (f, ms) => setTimeout(f, ms),
      clearTimeout: (h) => clearTimeout(h as never),
      setInterval: (f, ms) => setInterval(f, ms),
      clearInterval: (h) => clearInterval(h as never),
    },
    newSlotId: () => 'slot',
  });
  const emit = (name: string, payload?: unknown) => handlers.get(name)?.(payload);
  return {
    engine,
    register,
    calls,
    uploads,
    emit,
    opened: () => opened,
    signOut: () => (signedIn = false),
    async ready() {
      await engine.start();
      engine.attach(C);
      await vi.advanceTimersByTimeAsync(0);
      await engine.settled();
    },
    async cyrano(piste: string, text: string) {
      emit('cyrano', { piste, text });
      await engine.settled();
    },
    async brq2(piste: string, type: string, body: Record<string, unknown>, seq: number) {
      emit('brq2', { topic: `brisquard/${piste}/apparatus/${type}`, payload: JSON.stringify({ protocol: 'BRQ2', seq, ...body }), retained: false });
      await engine.settled();
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

const info = (score: number) => `|EFP1|INFO|1|x|1|1|1||||I|E|N|F|%|a2000002|||${score}|U|%|a3000003|||0|U|%|`;

describe('the machines engine', () => {
  it('answers a machine, writes its end to the log, and greets every 15 s in the protocol last heard', async () => {
    const r = rig();
    await r.ready();
    await r.cyrano('1', '|EFP1|NEXT|1|%|');
    await r.cyrano('1', '|EFP1|INFO|1|e1a2b3c4|1|1|1||||I|E|N|E|%|a2000002|||5|V|%|a3000003|||1|D|%|');
    expect(r.calls.filter(([c]) => c === 'cyranoSend').map((c) => (c[2] as string).split('|').slice(2, 3)[0])).toEqual(['DISP', 'ACK']);
    expect(r.register.heads(`event/${EVENTS[0].id}/bout/pd1/a2000002:a3000003`).map((e) => e.value)).toEqual([{ hits: [5, 1], winner: 0 }]);
    r.calls.length = 0;
    await vi.advanceTimersByTimeAsync(15_000);
    const hellos = r.calls.filter(([c]) => c === 'cyranoSend').map(([, p, t]) => `${p} ${t}`);
    expect(hellos.sort()).toEqual(['1 |EFP1|HELLO|1||%|', '2 |EFP1.1|HELLO|2||%|', '3 |EFP1.1|HELLO|3||%|', '4 |EFP1.1|HELLO|4||%|', '5 |EFP1.1|HELLO|5||%|']);
    r.engine.stop();
  });

  it('takes a piste heard by its first 8 characters for the one competition piste they begin', async () => {
    const register = fixture_register();
    register.write(where_key(EVENTS[0].id, 'pool/pd1/1'), { piste: 'Finals-Red', referee: '' });
    const r = rig({ register });
    await r.ready();
    await r.cyrano('Finals-R', '|EFP1|NEXT|Finals-R|%|');
    expect(r.calls.filter(([c]) => c === 'cyranoSend').map(([, p, t]) => [p, (t as string).slice(0, 41)])).toEqual([
      ['Finals-R', '|EFP1|DISP|Finals-R|e1a2b3c4|1|1|1||||I|E'],
    ]);
    r.engine.stop();
  });

  it('does not reopen the log when the same competition is attached again', async () => {
    const r = rig();
    await r.ready();
    r.engine.attach(C);
    await r.engine.refresh();
    expect(r.opened()).toBe(1);
    expect(r.calls.filter(([c]) => c === 'serve')).toEqual([['serve', C]]);
    r.engine.stop();
    expect(r.calls.at(-1)).toEqual(['serve', '']);
  });

  it('uploads an urgent change at once, and twenty others within 100 ms of a send as one more send 500 ms after it', async () => {
    const r = rig();
    await r.ready();
    await r.cyrano('1', info(1));
    expect(r.uploads.length).toBe(1);
    for (let i = 0; i < 20; i++) {
      await vi.advanceTimersByTimeAsync(5);
      await r.cyrano('1', `|EFP1|INFO|1|x|1|1|1||||I|E|N|F|%|a2000002|||1|U|%|a3000003|||0|U|||||||%|`.replace('|x|', `|x${i}|`));
    }
    expect(r.uploads.length).toBe(1);
    await vi.advanceTimersByTimeAsync(399);
    expect(r.uploads.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.uploads.length).toBe(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.uploads.length).toBe(2);
    await r.cyrano('1', info(2));
    expect(r.uploads.length).toBe(3);
    // Urgent changes close together are gathered for a tenth of a second.
    await vi.advanceTimersByTimeAsync(30);
    await r.cyrano('1', info(4));
    await r.cyrano('1', info(5));
    expect(r.uploads.length).toBe(3);
    await vi.advanceTimersByTimeAsync(70);
    expect(r.uploads.length).toBe(4);
    r.signOut();
    r.engine.attach(C);
    await r.cyrano('1', info(3));
    await r.cyrano('1', '|EFP1|NEXT|1|%|');
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.uploads.length).toBe(4);
    expect(r.calls.filter(([c]) => c === 'cyranoSend').length).toBeGreaterThan(0);
    r.engine.stop();
  });

  it('leaves hidden fencers’ names out of uploads, not off the boards', async () => {
    const register = fixture_register();
    register.write(
      ...key_value_pair('fencer', EVENTS[0].id, 'a2000002', {
        given: 'Émile2',
        family: 'Alpha2',
        club: '',
        nation: 'FRA',
        licence: '',
        rank: null,
        hidden: true,
      }),
    );
    const r = rig({ register });
    await r.ready();
    await r.cyrano('1', '|EFP1|INFO|1|x|1|1|1||||I|E|N|F|%|a2000002|A. SECRET||1|U|%|a3000003|B. SHOWN||0|U|%|');
    await vi.advanceTimersByTimeAsync(20);
    const uploaded = (r.uploads[0] as { pistes: { right: { name: string }; left: { name: string } }[] }).pistes[0];
    expect([uploaded.right.name, uploaded.left.name]).toEqual(['', 'B. SHOWN']);
    const pushed = r.calls.filter(([c]) => c === 'lan').at(-1)![3] as { piste: string; right: { name: string } }[];
    expect(pushed.find((p) => p.piste === '1')!.right.name).toBe('A. SECRET');
    r.engine.stop();
  });

  it('shows the newer of a Cyrano and a BRQ2 record of one piste, over the log’s context', async () => {
    const r = rig();
    await r.ready();
    await r.cyrano('1', info(1));
    await vi.advanceTimersByTimeAsync(10);
    await r.brq2('1', 'score', { right: { score: 4 }, left: { score: 2 } }, 1);
    await vi.advanceTimersByTimeAsync(20);
    const board = () =>
      (r.calls.filter(([c]) => c === 'strip').at(-1)![3] as { piste: string; right: { score: string }; context: string }[]).find((p) => p.piste === '1')!;
    expect([board().right.score, board().context]).toEqual(['4', 'Pool 1 · 1/3']);
    await vi.advanceTimersByTimeAsync(10);
    await r.cyrano('1', info(3));
    await vi.advanceTimersByTimeAsync(20);
    expect(board().right.score).toBe('3');
    r.engine.stop();
  });

  it('publishes neither ACK nor record when the end cannot be written, and goes on with the next message', async () => {
    const r = rig({ failWrites: true });
    await r.ready();
    await r.brq2('4', 'control', { command: 'NEXT' }, 1);
    await r.brq2('4', 'score', { right: { score: 15 }, left: { score: 2 } }, 2);
    r.calls.length = 0;
    await r.brq2('4', 'control', { command: 'END' }, 3);
    expect(r.calls.filter(([c]) => c === 'publish')).toEqual([]);
    r.emit('cyrano', { piste: '1', text: 42 });
    await r.cyrano('1', '|EFP1|NEXT|1|%|');
    expect(r.calls.filter(([c]) => c === 'cyranoSend').length).toBe(1);
    r.engine.stop();
  });

  it('keeps a mismatch warning until the piste sends a matching assignment, and hands subscribers the changes', async () => {
    const r = rig();
    const seen: MachinesSnapshot[] = [];
    r.engine.subscribe((s) => seen.push(s));
    await r.ready();
    await r.brq2('4', 'control', { command: 'NEXT' }, 1);
    await r.brq2('4', 'fencers', { left: { fencer: { id: 'zz' } }, right: { fencer: { id: 'b1000001' } } }, 2);
    expect(r.engine.snapshot().brq2Warnings['4']).toMatchObject({ key: 'machines_fencers_mismatch' });
    await r.brq2('4', 'fencers', { left: { fencer: { id: 'b4000004' } }, right: { fencer: { id: 'b1000001' } } }, 3);
    expect(r.engine.snapshot().brq2Warnings).toEqual({});
    await vi.advanceTimersByTimeAsync(20);
    expect(seen.at(-1)).toMatchObject({ competitionId: C, brq2Status: { state: 'listening' }, pistes: ['1', '2', '3', '4', '5'] });
    expect(seen.length).toBeGreaterThan(1);
    r.engine.stop();
  });
});
