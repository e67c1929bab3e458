// node bench/board.mjs [rounds]: the piste board of the production build in
// Debian's Chromium at 1920×1080, fed 60 pistes by the LAN "pistes" stream at
// 10 pushes a second for DURATION seconds (30 unless set), beside a baseline
// of the same board with the stream open and no pushes. From a performance
// trace of each run: the main thread's work per frame (the update it shows and
// the frame's own work), its 99th percentile against 16 ms, and the longest
// task. The board turns its page every 15 s in both. The build is VANTO_WEB_OUT's, else web/build.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';
import { find_chromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(1, Number(process.argv[2] ?? 3));
const DURATION = Number(process.env.DURATION ?? 30);
const RATE = 10;
const PISTES = 60;
const TARGET_MS = 16;
const C = 'b0a4d000-1111-4222-8333-444455556666';
const BUILD = path.resolve(process.env.VANTO_WEB_OUT ?? path.join(here, '../build'));
if (!existsSync(path.join(BUILD, 'index.html'))) {
  console.log(`board: no production build in ${BUILD} (npm run build, or VANTO_WEB_OUT)`);
  process.exit(1);
}

const side = (name, score, light) => ({
  name,
  nation: 'FRA',
  score: String(score),
  status: '',
  yellow: score % 7 === 3,
  red: false,
  light,
  white: false,
  pcard: '',
});
function board(tick) {
  return Array.from({ length: PISTES }, (_, i) => {
    const n = tick + i;
    return {
      piste: String(i + 1),
      state: n % 9 === 0 ? 'H' : 'F',
      weapon: 'E',
      stopwatch: `${Math.floor((180 - (n % 180)) / 60)}:${String((180 - (n % 180)) % 60).padStart(2, '0')}`,
      priority: '',
      context: `Senior Men's Épée · Pool ${(i % 58) + 1} · ${(n % 15) + 1}/15`,
      right: side(`Given${i} FAMILYNAME${i}`, n % 15, n % 3 === 0),
      left: side(`Other${i} SURNAME${i}`, (n * 7) % 15, n % 4 === 0),
      source: 'machine',
      updatedAt: Date.now(),
    };
  });
}

const types = {
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.html': 'text/html',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};
let streams = [];
const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (url.pathname === `/api/lan/competitions/${C}/pistes/stream`) {
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-store' });
    res.write(`event: pistes\ndata: ${JSON.stringify({ title: 'Bench Open', pistes: board(0) })}\n\n`);
    streams.push(res);
    req.on('close', () => (streams = streams.filter((s) => s !== res)));
    return;
  }
  if (url.pathname === `/api/lan/competitions/${C}/pistes`) {
    res.writeHead(200, { 'content-type': 'application/json', 'cache-control': 'no-store' });
    res.end(JSON.stringify({ title: 'Bench Open', pistes: board(0) }));
    return;
  }
  let file = path.join(BUILD, path.normalize(url.pathname).replace(/^(\.\.[/\\])+/, ''));
  if (!file.startsWith(BUILD) || !existsSync(file) || !path.extname(file)) file = path.join(BUILD, 'index.html');
  res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

const percentile = (list, p) => (list.length === 0 ? 0 : [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor((p / 100) * list.length))]);
const median = (list) => percentile(list, 50);

/**
 * Frame work from the trace's renderer main thread: for each frame, the top-level
 * tasks of the 100 ms before its start (the update it shows) and the frame's own
 * task, each counted once.
 */
function frames_of(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const on_main = events.filter((e) => main && e.pid === main.pid && e.tid === main.tid);
  const tasks = on_main.filter((e) => e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask').sort((a, b) => a.ts - b.ts);
  const starts = on_main
    .filter((e) => e.name === 'BeginMainThreadFrame' || e.name === 'BeginFrame')
    .map((e) => e.ts)
    .sort((a, b) => a - b);
  const work = [];
  let t = 0;
  for (const start of starts) {
    let sum = 0;
    while (t < tasks.length && tasks[t].ts <= start) {
      if (tasks[t].ts > start - 100_000) sum += tasks[t].dur / 1000;
      t++;
    }
    work.push(sum);
  }
  if (process.env.BENCH_BREAKDOWN) {
    const by = new Map();
    for (const e of on_main) if (e.ph === 'X' && e.dur) by.set(e.name, (by.get(e.name) ?? 0) + e.dur / 1000);
    console.log(
      [...by]
        .sort((a, b) => b[1] - a[1])
        .slice(0, 25)
        .map(([n, d]) => `${n} ${d.toFixed(0)}`)
        .join('\n'),
    );
  }
  return { work, longest: Math.max(0, ...tasks.map((x) => x.dur / 1000)), tasks: tasks.length };
}

async function run(page, cdp, pushing) {
  await page.goto(`${origin}/pistes/${C}`);
  await page.locator('li.strip').first().waitFor();
  const chunks = [];
  cdp.on('Tracing.dataCollected', (d) => chunks.push(...d.value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { categories: 'toplevel,devtools.timeline,disabled-by-default-devtools.timeline.frame', transferMode: 'ReportEvents' });
  let tick = 0;
  const timer = pushing
    ? setInterval(() => {
        tick += 1;
        const text = `event: pistes\ndata: ${JSON.stringify({ title: 'Bench Open', pistes: board(tick) })}\n\n`;
        for (const s of streams) s.write(text);
      }, 1000 / RATE)
    : null;
  await new Promise((resolve) => setTimeout(resolve, DURATION * 1000));
  if (timer) clearInterval(timer);
  await cdp.send('Tracing.end');
  await done;
  cdp.removeAllListeners('Tracing.dataCollected');
  const shown = await page.locator('li.strip').count();
  if (process.env.BENCH_SCREENSHOT && pushing) await page.screenshot({ path: process.env.BENCH_SCREENSHOT });
  return { ...frames_of(chunks), pushes: tick, shown };
}

const executablePath = find_chromium();
if (executablePath === null) {
  console.log('Chromium: not on PATH, skipped');
  process.exit(0);
}
const browser = await chromium.launch({
  executablePath,
  headless: true,
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
const results = { idle: [], stream: [] };
try {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 }, locale: 'en-GB' });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  for (let r = 0; r < rounds; r++) {
    for (const [name, pushing] of [
      ['idle', false],
      ['stream', true],
    ]) {
      const x = await run(page, cdp, pushing);
      results[name].push(x);
      console.log(
        `round ${r + 1} ${name}: ${x.pushes} pushes, ${x.work.length} frames, ${x.tasks} tasks, ${x.shown} strips shown; frame work p50 ${percentile(x.work, 50).toFixed(2)} ms, ` +
          `p99 ${percentile(x.work, 99).toFixed(2)} ms, longest task ${x.longest.toFixed(1)} ms`,
      );
    }
  }
  console.log(`Chromium ${browser.version()}, 1920×1080, ${PISTES} pistes, ${RATE} pushes/s for ${DURATION} s, medians of ${rounds} rounds:`);
  for (const name of ['idle', 'stream']) {
    const p99 = median(results[name].map((x) => percentile(x.work, 99)));
    const longest = median(results[name].map((x) => x.longest));
    const label = name === 'idle' ? 'baseline (stream open, no pushes)' : 'board fed by the stream';
    console.log(
      `  ${label}: frame work p99 ${p99.toFixed(2)} ms, longest task ${longest.toFixed(1)} ms${name === 'stream' ? ` (target p99 < ${TARGET_MS} ms: ${p99 < TARGET_MS ? 'met' : 'missed'})` : ''}`,
    );
  }
} finally {
  await browser.close();
  server.close();
  for (const s of streams) s.destroy();
}
