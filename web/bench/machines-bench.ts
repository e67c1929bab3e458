// The host side of the machines benchmark, run in a process of its own so
// that its CPU time is the engine's: the vault driver hosts 60 pistes with
// one bout each, and either the machines engine (as the LAN host, signed out
// or signed in and uploading to a stand-in service) or a baseline that takes the same events and pushes a fixed board runs over a
// bridge to it. Lines on stdin: "go" starts the count, "stop" ends it.
import { createServer } from 'node:http';
import { createInterface } from 'node:readline';

import { bridge } from '../src/lib/host/bridge';
import { desktop_push_strip_pistes } from '../src/lib/host/desktop_commands';
import { local_server_push_pistes } from '../src/lib/lan/local_server';
import type { Json } from '../src/lib/log/entry';
import { key_value_pair } from '../src/lib/log/keys';
import { LogRegister } from '../src/lib/log/register';
import { where_key } from '../src/lib/competition/dispatch/keys';
import { build_log_board } from '../src/lib/competition/piste_board';
import '../src/lib/competition/tableau/kinds';
import { FRAME_MS } from '../src/lib/apparatus/machines_engine';
import { start_machines_host, until } from '../test/machines_host';

export const COMPETITION = 'b0b0b0b0-1111-4222-8333-444455556666';
const EVENTS = [
  { id: 'aa000000-0000-4000-8000-000000000001', weapon: 'foil', gender: 'men', category: 'Senior', participants: 'individual', format: 'standard' },
  { id: 'bb000000-0000-4000-8000-000000000002', weapon: 'epee', gender: 'women', category: 'Senior', participants: 'individual', format: 'standard' },
];

/** Two tables of 64, thirty first-round bouts of each on a piste of their own: 1-30 and 31-60. */
export function bench_register(): LogRegister {
  const r = new LogRegister('bench.aa');
  EVENTS.forEach((e, k) => {
    r.write(...key_value_pair('rounds', e.id, [{ kind: 'de', hits: 15, third: false }]));
    const ids = Array.from({ length: 64 }, (_, i) => `${'fg'[k]}${String(i + 1).padStart(7, '0')}`);
    ids.forEach((id, i) =>
      r.write(...key_value_pair('fencer', e.id, id, { given: `Given${i + 1}`, family: `Family${i + 1}`, club: '', nation: 'GBR', licence: '', rank: i + 1 })),
    );
    r.write(...key_value_pair('tableau', e.id, { id: `t${k}`, pools: '', seeds: ids }));
    for (let n = 1; n <= 30; n++) r.write(where_key(e.id, `de/t${k}/64/${n}`), { piste: String(k * 30 + n), referee: '' });
  });
  return r;
}

async function host(mode: 'engine' | 'signed-in' | 'baseline', driver: string): Promise<void> {
  const register = bench_register();
  const m = await start_machines_host(driver, { id: COMPETITION, name: 'Bench Open', events: EVENTS, entries: register.entries });
  let uploads = 0;
  const service = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      if (req.method === 'POST' && req.url === `/api/competitions/${COMPETITION}/machines`) uploads++;
      res.writeHead(204).end();
    });
  });
  await new Promise<void>((resolve) => service.listen(0, '127.0.0.1', resolve));
  const serviceUrl = `http://127.0.0.1:${(service.address() as { port: number }).port}/api/competitions/${COMPETITION}/machines`;

  if (mode !== 'baseline') {
    const engine = await m.engine({
      signedIn: () => mode === 'signed-in',
      upload: (body) => fetch(serviceUrl, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
    });
    await until(() => engine.snapshot().brq2Status?.state === 'listening' && engine.snapshot().pistes.length === 60, 20_000, 'the engine');
    // The status bar's subscription, as on the desktop.
    engine.subscribe(() => {});
  } else {
    await m.host.call('brq2_host', { port: m.brokerPort });
    const board = build_log_board(register.read(), EVENTS, Date.now()) as unknown as Json;
    // Pushed as the engine pushes: at most once a frame.
    let last = -Infinity;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const now_push = () => {
      last = performance.now();
      timer = null;
      void desktop_push_strip_pistes(COMPETITION, 'Bench Open', board);
      void local_server_push_pistes(COMPETITION, 'Bench Open', board).catch(() => {});
    };
    const push = () => {
      if (timer !== null) return;
      const wait = last + FRAME_MS - performance.now();
      if (wait <= 0) now_push();
      else timer = setTimeout(now_push, wait);
    };
    bridge()!.listen('cyrano', push);
    bridge()!.listen('brq2', push);
  }
  console.log(JSON.stringify({ ready: true, cyranoPort: m.cyranoPort, brokerPort: m.brokerPort, base: m.base, competitionId: COMPETITION }));

  let started: { cpu: NodeJS.CpuUsage; at: number } | null = null;
  for await (const line of createInterface({ input: process.stdin })) {
    if (line === 'go') {
      uploads = 0;
      started = { cpu: process.cpuUsage(), at: performance.now() };
    } else if (line === 'stop' && started !== null) {
      const cpu = process.cpuUsage(started.cpu);
      const wallMs = performance.now() - started.at;
      console.log(JSON.stringify({ cpuMs: (cpu.user + cpu.system) / 1000, wallMs, uploads }));
      break;
    }
  }
  service.close();
  await m.close();
  process.exit(0);
}

const [role, mode, driver] = process.argv.slice(2);
if (role === 'host') void host(mode as 'engine' | 'signed-in' | 'baseline', driver);
