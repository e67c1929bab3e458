// npm run bench:delivery: a device in Chromium with 20,000 waiting entries of
// 1 kB reconnects to the program's LAN server (the vault driver hosting on
// loopback) and delivers them, paired with a bare loop that posts the same
// bytes in 2 MiB bodies. Prints min / median / max of the ratio and the
// longest task on the page's thread.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { createServer as netServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';

import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from './chromium_args.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const PAIRS = Number(process.env.PAIRS ?? 5);
const N = 20_000;
const TARGET_RATIO = 1.5;
const TARGET_TASK_MS = 50;

const driverPath = process.env.VANTO_VAULT_DRIVER ?? path.join(here, '../../build/bin/vault-driver');
if (!existsSync(driverPath)) {
  console.log(`delivery: no vault-driver at ${driverPath} (build the program, or VANTO_VAULT_DRIVER)`);
  process.exit(1);
}
const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();

const port = await new Promise((resolve) => {
  const s = netServer();
  s.listen(0, '127.0.0.1', () => {
    const p = s.address().port;
    s.close(() => resolve(p));
  });
});

const dir = mkdtempSync(path.join(tmpdir(), 'vanto-delivery-bench-'));
const child = spawn(driverPath, ['--data-dir', path.join(dir, 'data'), '--loopback'], { stdio: ['pipe', 'pipe', 'inherit'] });
const waiting = [];
createInterface({ input: child.stdout }).on('line', (line) => {
  const parsed = JSON.parse(line);
  if (parsed.event === undefined) waiting.shift()?.(parsed);
});
const call = (command, args) =>
  new Promise((resolve, reject) => {
    waiting.push((a) => (a.error !== undefined ? reject(new Error(a.error)) : resolve(a.ok)));
    child.stdin.write(JSON.stringify({ command, args }) + '\n');
  });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  // Each side of each pair gets a competition of its own on an empty hub,
  // so that neither reads what the other wrote.
  let hosted = 0;
  const host = async () => {
    await call('local_server_stop', undefined).catch(() => {});
    const id = `9c3d4e5f-6a7b-4c8d-9e0f-${String(++hosted).padStart(12, '0')}`;
    const meta = {
      competitionId: id,
      hostAccount: 'local',
      competition: { id, name: 'Bench' },
      events: [],
      organisers: [],
      referees: [],
      screens: [],
      refereePermissions: {},
      captainPermissions: {},
    };
    const status = await call('local_server_start', { args: { competitionId: id, hostAccount: 'local', port, meta, initialEntries: [] } });
    const joined = await (
      await fetch(`http://127.0.0.1:${port}/api/lan/join`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ code: status.joinCodes.organizer, label: 'bench' }),
      })
    ).json();
    return { id, session: joined };
  };
  const status = { port };
  const script = (
    await build({ entryPoints: [path.join(here, 'delivery-page.ts')], bundle: true, format: 'iife', write: false, target: 'es2022', logLevel: 'silent' })
  ).outputFiles[0].text;
  const front = createServer((req, res) => {
    if (req.url.startsWith('/api/')) {
      const up = request({ host: '127.0.0.1', port: status.port, method: req.method, path: req.url, headers: req.headers }, (a) => {
        res.writeHead(a.statusCode ?? 502, a.headers);
        a.pipe(res);
      });
      req.pipe(up);
      return;
    }
    res.writeHead(200, { 'content-type': req.url === '/bench.js' ? 'text/javascript' : 'text/html' });
    res.end(req.url === '/bench.js' ? script : '<!doctype html><meta charset="utf-8"><script src="/bench.js"></script>');
  });
  await new Promise((resolve) => front.listen(0, '127.0.0.1', resolve));
  const context = await chromium.launchPersistentContext(path.join(dir, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${front.address().port}/`);

  const ratios = [];
  const tasks = [];
  const sessionMs = [];
  const bareMs = [];
  for (let i = 0; i < PAIRS; i++) {
    const runSession = async () => {
      const { id, session } = await host();
      await page.evaluate(([c, p, n]) => globalThis.vantoDelivery.prepare(c, p, n), [id, session.devicePrefix, N]);
      return page.evaluate(([c, p, t]) => globalThis.vantoDelivery.deliver(c, p, t), [id, session.devicePrefix, session.token]);
    };
    const runBare = async () => {
      const { id, session } = await host();
      return page.evaluate(([c, p, t, n]) => globalThis.vantoDelivery.bare(c, p, t, n), [id, session.devicePrefix, session.token, N]);
    };
    // The first side alternates.
    let s;
    let r;
    if (i % 2 === 0) {
      s = await runSession();
      r = await runBare();
    } else {
      r = await runBare();
      s = await runSession();
    }
    if (s.waiting !== 0) throw new Error(`the session left ${s.waiting} entries waiting`);
    ratios.push(s.ms / r.ms);
    tasks.push(s.longest);
    sessionMs.push(s.ms);
    bareMs.push(r.ms);
  }
  const med = median(ratios);
  console.log(`Chromium ${context.browser()?.version() ?? ''}: ${PAIRS} pairs of ${N} entries of 1 kB, each side on an empty hub`);
  console.log(`  session ${median(sessionMs).toFixed(0)} ms, bare loop ${median(bareMs).toFixed(0)} ms (medians)`);
  console.log(
    `  ratio session / bare: min ${Math.min(...ratios).toFixed(2)} median ${med.toFixed(2)} max ${Math.max(...ratios).toFixed(2)} (target ≤ ${TARGET_RATIO}: ${med <= TARGET_RATIO ? 'met' : 'missed'})`,
  );
  console.log(
    `  longest task while delivering: ${Math.max(...tasks).toFixed(0)} ms (target ≤ ${TARGET_TASK_MS} ms: ${Math.max(...tasks) <= TARGET_TASK_MS ? 'met' : 'missed'})`,
  );
  await context.close();
  front.close();
  await call('local_server_stop', undefined).catch(() => {});
} finally {
  child.stdin.end();
  await new Promise((r) => child.once('exit', r));
  rmSync(dir, { recursive: true, force: true });
}
