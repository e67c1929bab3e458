// Scoring machines against the program's own links: the vault driver hosts
// the competition on loopback, the machines engine runs in Node over a bridge
// to it, a Cyrano machine speaks from 127.0.0.2 and a BRQ2 machine through
// the driver's broker; what they end is in the vault.
import { spawn } from 'node:child_process';
import { createSocket, type Socket } from 'node:dgram';
import { fileURLToPath } from 'node:url';

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import type { Entry } from '../src/lib/log/entry';
import type { MachinesEngine } from '../src/lib/apparatus/machines_engine';
import { find_vault_driver } from '../tests/support/vault-driver';
import { EVENTS, fixture_register, REFEREES } from './apparatus_fixture';
import { start_machines_host, until, type MachinesHost } from './machines_host';

vi.setConfig({ testTimeout: 30_000 });

const DRIVER = find_vault_driver();
const C = 'c0ffee00-1111-4222-8333-444455556666';
const MACHINE = fileURLToPath(new URL('brq2_machine.py', import.meta.url));

function cyrano_machine(port: number): Promise<{ socket: Socket; heard: string[]; send(text: string): void; next(ms?: number): Promise<string | null> }> {
  return new Promise((resolve, reject) => {
    const socket = createSocket({ type: 'udp4', reuseAddr: true });
    const heard: string[] = [];
    const waiting: ((text: string) => void)[] = [];
    socket.on('message', (msg) => {
      const text = msg.toString('latin1');
      const w = waiting.shift();
      if (w) w(text);
      else heard.push(text);
    });
    socket.once('error', reject);
    socket.bind(port, '127.0.0.2', () =>
      resolve({
        socket,
        heard,
        send: (text) => socket.send(Buffer.from(text, 'latin1'), port, '127.0.0.1'),
        next: (ms = 3000) =>
          new Promise((done) => {
            if (heard.length > 0) return done(heard.shift()!);
            const timer = setTimeout(() => {
              waiting.splice(waiting.indexOf(got), 1);
              done(null);
            }, ms);
            const got = (text: string) => (clearTimeout(timer), done(text));
            waiting.push(got);
          }),
      }),
    );
  });
}

function run_machine(port: number, piste: string, scenario: string): Promise<{ code: number | null; lines: string[] }> {
  return new Promise((resolve) => {
    const child = spawn('/usr/bin/python3', [MACHINE, String(port), piste, scenario]);
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.on('exit', (code) => resolve({ code, lines: out.trim().split('\n') }));
  });
}

describe.skipIf(DRIVER === null)('machines on the program’s links', () => {
  let m: MachinesHost;
  let engine: MachinesEngine;

  beforeAll(async () => {
    const entries: Entry[] = fixture_register().entries;
    m = await start_machines_host(DRIVER!, { id: C, name: 'Machines Open', events: EVENTS, referees: REFEREES, entries });
    engine = await m.engine();
    await until(() => engine.snapshot().brq2Status?.state === 'listening' && engine.snapshot().pistes.length === 5, 8000, 'the broker and the log');
  }, 30_000);

  afterAll(async () => {
    await m?.close();
  });

  it('a Cyrano machine: NEXT gets the bout, INFO F nothing, INFO E an ACK; a repeat within 2 s no answer, a bad score NAK', async () => {
    const machine = await cyrano_machine(m.cyranoPort);
    try {
      machine.send('|EFP1|NEXT|1|%|');
      expect(await machine.next()).toBe('|EFP1|DISP|1|e1a2b3c4|1|1|1||||I|E|N||LIC-42|Rita Ref|ITA|%|a2000002|E. ALPHA2|FRA||U|%|a3000003|E. ALPHA3|FRA||U|%|');
      machine.send('|EFP1|INFO|1|e1a2b3c4|1|1|1||1:12|I|E|N|F|%|a2000002|||3|U|%|a3000003|||1|U|%|');
      const end = '|EFP1|INFO|1|e1a2b3c4|1|1|1||||I|E|N|E|%|a2000002|||5|V|%|a3000003|||1|D|%|';
      machine.send(end);
      expect(await machine.next()).toBe('|EFP1|ACK|1||%|');
      machine.send(end);
      expect(await machine.next(700)).toBeNull();
      machine.send('|EFP1|INFO|1|e1a2b3c4|1|1|2||||I|E|N|E|%|a1000001|||9|V|%|a3000003|||1|D|%|');
      expect(await machine.next()).toBe('|EFP1|NAK|1||%|');
      expect(engine.snapshot().live['1']).toMatchObject({ state: 'E' });
    } finally {
      machine.socket.close();
    }
  });

  it('a BRQ2 machine: its online message, NEXT with six messages, its score and END, acknowledged', async () => {
    const { code, lines } = await run_machine(m.brokerPort, '4', 'bout');
    expect(code, lines.join('\n')).toBe(0);
    const got = lines.filter((l) => l.startsWith('{')).map((l) => JSON.parse(l) as { topic: string; payload: string });
    const types = got.map((g) => g.topic.split('/')[3]);
    // Greeted online (the retained announcement, then the answer to its own), then six messages in a row.
    const first = types.indexOf('fencers');
    expect(types.slice(0, first)).toContain('connection');
    expect(types.slice(first, first + 6)).toEqual(['fencers', 'match', 'score', 'clock', 'uw2f', 'record']);
    const seqs = got.slice(first, first + 6).map((g) => (JSON.parse(g.payload) as { seq: number }).seq);
    expect(seqs).toEqual(seqs.map((_, i) => seqs[0] + i));
    const control = got.filter((g) => g.topic.endsWith('/software/control')).map((g) => JSON.parse(g.payload).command);
    expect(control).toEqual(['ACK']);
    const record = JSON.parse(got.filter((g) => g.topic.endsWith('/software/record')).at(-1)!.payload);
    expect(record.bouts[0]).toMatchObject({ id: 1, result: { right_score: 15, left_score: 9, right_status: 'V', left_status: 'D' } });
  });

  it('the vault holds the bout and table results the machines reported', async () => {
    const log = await m.host.call<Entry[]>('vault_log_all', { competitionId: C });
    const results = log.filter((e) => ['bout', 'de'].includes(e.key.split('/')[2])).map((e) => [e.key.split('/').slice(2).join('/'), e.value]);
    expect(results).toEqual([
      ['bout/pd1/a2000002:a3000003', { hits: [5, 1], winner: 0 }],
      ['de/tb2/4/1', { fencers: ['b1000001', 'b4000004'], hits: [15, 9], winner: 0 }],
    ]);
  });

  it('after the page’s link starts again, the retained messages rebuild the piste', async () => {
    engine.stop();
    const fresh = await m.engine();
    await until(() => fresh.snapshot().brq2Live['4']?.right.score === '15', 8000, 'the replayed piste');
    expect(fresh.snapshot().brq2Live['4']).toMatchObject({ piste: '4', right: { score: '15', status: 'V' }, left: { score: '9' } });
    engine = fresh;
  });
});
