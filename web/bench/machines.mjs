// node bench/machines.mjs [rounds]: the machines engine as the LAN host under
// 30 Cyrano pistes (UDP from 127.0.0.2) and 30 BRQ2 pistes (paho clients on
// the driver's broker), each sending a new score 10 times a second for
// DURATION seconds (60 unless set). Each round runs the engine signed out,
// a baseline that takes the same events and pushes a fixed board, and the
// engine signed in and uploading, each in a host process of its own whose
// CPU time is counted. The delay is from a
// score leaving its machine to its arrival on the LAN piste stream; a score
// is lost when it never arrives and reordered when it arrives after a later
// one. Medians over the rounds are printed last. BENCH_PROFILE=DIR writes a
// CPU profile of each host process into DIR.
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { build } from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(1, Number(process.argv[2] ?? 3));
const DURATION = Number(process.env.DURATION ?? 60);
const RATE = 10;
const PISTES = 30;
const TARGETS = { cpu: 20, p95: 50, p99: 150 };

const driver = process.env.VANTO_VAULT_DRIVER ?? path.join(here, '../../build/bin/vault-driver');
if (!existsSync(driver)) {
  console.log(`machines: no vault-driver at ${driver} (build the program, or VANTO_VAULT_DRIVER)`);
  process.exit(1);
}

const dir = mkdtempSync(path.join(tmpdir(), 'vanto-machines-bench-'));
const bundle = path.join(dir, 'host.mjs');
const out = await build({
  entryPoints: [path.join(here, 'machines-bench.ts')],
  bundle: true,
  platform: 'node',
  format: 'esm',
  write: false,
  target: 'node18',
  logLevel: 'silent',
  define: { 'import.meta.glob': '__vantoGlob', 'import.meta.env': '{}' },
  banner: { js: 'var __vantoGlob = () => ({});' },
});
writeFileSync(bundle, out.outputFiles[0].text);

function lines_of(child) {
  const queue = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const w = waiting.shift();
    if (w) w(line);
    else queue.push(line);
  });
  return () => new Promise((resolve) => (queue.length > 0 ? resolve(queue.shift()) : waiting.push(resolve)));
}

async function json_line(next) {
  for (;;) {
    const line = await next();
    if (line === undefined) throw new Error('host ended');
    if (line.startsWith('{')) return JSON.parse(line);
  }
}

/** The piste stream: every record's right score as it arrives. */
function follow_stream(url, onBoard) {
  const controller = new AbortController();
  void (async () => {
    const response = await fetch(url, { signal: controller.signal });
    const decoder = new TextDecoder();
    let buffer = '';
    for await (const chunk of response.body) {
      buffer += decoder.decode(chunk, { stream: true });
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const data = block
          .split('\n')
          .filter((l) => l.startsWith('data:'))
          .map((l) => l.slice(5).trimStart())
          .join('\n');
        if (data) onBoard(JSON.parse(data), Date.now());
      }
    }
  })().catch(() => {});
  return () => controller.abort();
}

const percentile = (sorted, p) => (sorted.length === 0 ? NaN : sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]);

async function run(mode) {
  const child = spawn(
    process.execPath,
    [...(process.env.BENCH_PROFILE ? ['--cpu-prof', `--cpu-prof-dir=${process.env.BENCH_PROFILE}`] : []), bundle, 'host', mode, driver],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const next = lines_of(child);
  const ready = await json_line(next);
  const messages = DURATION * RATE;

  // What each piste sent and when, and what the stream showed.
  const sent = new Map();
  const seen = new Map();
  const delays = [];
  let reordered = 0;
  const note_sent = (piste, n, at) => {
    if (!sent.has(piste)) sent.set(piste, new Map());
    sent.get(piste).set(n, at);
  };
  const stop_stream = follow_stream(`${ready.base}/api/lan/competitions/${ready.competitionId}/pistes/stream`, (board, at) => {
    for (const r of board.pistes ?? []) {
      if (r.source !== 'machine') continue;
      const score = Number(r.right?.score);
      if (!Number.isInteger(score) || score < 1) continue;
      const last = seen.get(r.piste)?.last ?? 0;
      if (score < last) reordered++;
      if (score <= last) continue;
      const s = seen.get(r.piste) ?? { last: 0, got: new Set() };
      s.last = score;
      s.got.add(score);
      seen.set(r.piste, s);
      const t = sent.get(r.piste)?.get(score);
      if (t !== undefined) delays.push(at - t);
    }
  });

  const brq2 = spawn(
    '/usr/bin/python3',
    [path.join(here, 'brq2_load.py'), String(ready.brokerPort), String(PISTES + 1), String(PISTES), String(messages), String(1 / RATE)],
    {
      stdio: ['pipe', 'pipe', 'inherit'],
    },
  );
  const brq2Lines = lines_of(brq2);
  while ((await brq2Lines()) !== 'ready');
  const udp = createSocket({ type: 'udp4', reuseAddr: true });
  await new Promise((resolve) => udp.bind(ready.cyranoPort, '127.0.0.2', resolve));
  await new Promise((r) => setTimeout(r, 500));

  child.stdin.write('go\n');
  brq2.stdin.write('go\n');
  void (async () => {
    for (;;) {
      const line = await brq2Lines();
      if (line === undefined || line === 'done') return;
      const [, piste, n, at] = line.split(' ');
      note_sent(piste, Number(n), Number(at));
    }
  })();
  const start = Date.now();
  const timers = [];
  await new Promise((resolve) => {
    let finished = 0;
    for (let p = 1; p <= PISTES; p++) {
      let n = 0;
      const send = () => {
        n++;
        const text = `|EFP1|INFO|${p}|aa000000|1|A64|${p}||||I|F|N|F|%|x|A. ALPHA|GBR|${n}|U|%|y|B. BRAVO|GBR|0|U|%|`;
        note_sent(String(p), n, Date.now());
        udp.send(Buffer.from(text, 'latin1'), ready.cyranoPort, '127.0.0.1');
        if (n >= messages) {
          clearInterval(timers[p]);
          if (++finished === PISTES) resolve();
        }
      };
      // Spread over the tenth of a second so the pistes do not all send at once.
      setTimeout(() => (timers[p] = setInterval(send, 1000 / RATE)), (p * 1000) / RATE / PISTES);
    }
  });
  await new Promise((resolve) => brq2.once('exit', resolve));
  const sendWall = Date.now() - start;
  await new Promise((r) => setTimeout(r, 1000));
  child.stdin.write('stop\n');
  const result = await json_line(next);
  stop_stream();
  udp.close();
  await new Promise((resolve) => child.once('exit', resolve));

  let lost = 0;
  let lastOnBoard = 0;
  for (const [piste, list] of sent) {
    const got = seen.get(piste)?.got ?? new Set();
    for (const n of list.keys()) if (!got.has(n)) lost++;
    if ((seen.get(piste)?.last ?? 0) === list.size) lastOnBoard++;
  }
  delays.sort((a, b) => a - b);
  return {
    mode,
    cpuPercent: (100 * result.cpuMs) / result.wallMs,
    uploadsPerSecond: (1000 * result.uploads) / result.wallMs,
    p50: percentile(delays, 50),
    p95: percentile(delays, 95),
    p99: percentile(delays, 99),
    scores: [...sent.values()].reduce((a, m) => a + m.size, 0),
    lost,
    reordered,
    lastOnBoard,
    pistes: sent.size,
    sendWall,
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const all = [];
try {
  for (let i = 0; i < rounds; i++) {
    const engine = await run('engine');
    const baseline = await run('baseline');
    const signedIn = await run('signed-in');
    all.push({ engine, baseline, signedIn });
    console.log(
      `round ${i + 1}: engine ${engine.cpuPercent.toFixed(1)}% CPU, baseline ${baseline.cpuPercent.toFixed(1)}%; ` +
        `delay p50 ${engine.p50} ms, p95 ${engine.p95} ms, p99 ${engine.p99} ms; ${engine.scores} scores, ${engine.lost} lost, ` +
        `${engine.reordered} reordered, last score on the board for ${engine.lastOnBoard}/${engine.pistes} pistes; ` +
        `signed in ${signedIn.cpuPercent.toFixed(1)}% CPU, ${signedIn.uploadsPerSecond.toFixed(1)} uploads/s, delay p95 ${signedIn.p95} ms, ${signedIn.lost} lost`,
    );
  }
  const e = (k) => median(all.map((r) => r.engine[k]));
  const b = (k) => median(all.map((r) => r.baseline[k]));
  const s = (k) => median(all.map((r) => r.signedIn[k]));
  const met = (ok) => (ok ? 'met' : 'missed');
  console.log(`machines, ${rounds} rounds of ${DURATION} s, medians:`);
  console.log(
    `  engine CPU ${e('cpuPercent').toFixed(1)}% of one core; baseline ${b('cpuPercent').toFixed(1)}% (target < ${TARGETS.cpu}%: ${met(e('cpuPercent') < TARGETS.cpu)})`,
  );
  console.log(
    `  delay p95 ${e('p95')} ms (target < ${TARGETS.p95} ms: ${met(e('p95') < TARGETS.p95)}), p99 ${e('p99')} ms (target < ${TARGETS.p99} ms: ${met(e('p99') < TARGETS.p99)}), p50 ${e('p50')} ms`,
  );
  console.log(`  lost ${e('lost')}, reordered ${e('reordered')}, last score on the final board ${e('lastOnBoard')}/${e('pistes')} pistes`);
  console.log(
    `  signed in to the stand-in service: ${s('uploadsPerSecond').toFixed(1)} uploads per second, engine CPU ${s('cpuPercent').toFixed(1)}%, delay p95 ${s('p95')} ms, p99 ${s('p99')} ms, lost ${s('lost')}`,
  );
} finally {
  rmSync(dir, { recursive: true, force: true });
}
