// node bench/console.mjs [runs]: the event console of the built application
// in Debian's Chromium, in local mode. A 400-fencer event drawn into 58
// pools, every bout but one per pool scored: the navigation to its pools tab
// until it is shown, beside the same navigation on an empty event; a grid
// score typed until the frame after it shows the sheet and the ranking
// updated, beside the same on a 24-fencer event of 4 pools. The bout lists
// of the sheets below the first screen come after the tab is shown: the time
// until every one is on the page is given beside it. Each run is a
// fresh page over a fresh copy of the log; medians over all runs are printed.
// The build is VANTO_WEB_OUT's, else web/build.
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from './chromium_args.mjs';
import { bundle, find_chromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = Math.max(1, Number(process.argv[2] ?? 5));
// Scores typed per run in the big event (of its 58 open bouts); the small one has 4.
const BIG_SCORES = 6;
const NAV_TARGET_MS = 1000;
const SCORE_TARGET_MS = 50;
// Not a private host name: a page served from one counts as a LAN server's.
const HOST = 'vanto.bench';

const out = process.env.VANTO_WEB_OUT ? path.resolve(process.env.VANTO_WEB_OUT) : path.join(here, '../build');
if (!existsSync(path.join(out, 'index.html'))) {
  console.log(`console: no web build at ${out} (npm run build, or VANTO_WEB_OUT)`);
  process.exit(1);
}
const executablePath = find_chromium();
if (executablePath === null) {
  console.log('Chromium: not on PATH, skipped');
  process.exit(0);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(path.join(tmpdir(), 'vanto-console-bench-'));
writeFileSync(path.join(dir, 'fixture.mjs'), await bundle(path.join(here, 'console-bench.ts'), 'esm'));
const { console_log } = await import(pathToFileURL(path.join(dir, 'fixture.mjs')).href);
const { entries, big, small, empty } = console_log();
const entriesJson = JSON.stringify(entries);

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
};
const server = createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://x');
  if (url.pathname === '/bench-seed.html') {
    res.writeHead(200, { 'content-type': 'text/html' });
    return res.end('<!doctype html><meta charset="utf-8"><title>seed</title>');
  }
  if (url.pathname === '/bench-entries.json') {
    res.writeHead(200, { 'content-type': 'application/json' });
    return res.end(entriesJson);
  }
  // Local mode answers everything itself; nothing else is served.
  if (url.pathname.startsWith('/api/')) {
    res.writeHead(404, { 'content-type': 'application/json' });
    return res.end('{}');
  }
  let file = path.join(out, path.normalize(decodeURIComponent(url.pathname)));
  if (!file.startsWith(out) || !existsSync(file) || statSync(file).isDirectory()) file = path.join(out, 'index.html');
  res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://${HOST}:${server.address().port}`;

const context = await chromium.launchPersistentContext(path.join(dir, 'profile'), {
  executablePath,
  headless: true,
  args: [...CHROMIUM_ARGS, `--host-resolver-rules=MAP ${HOST} 127.0.0.1`, `--unsafely-treat-insecure-origin-as-secure=${origin}`],
});

// Each page notes the frame, after its rendering, at which what it waits for
// (a selector, and how many must match) is first on screen.
const WATCH = () => {
  const want = JSON.parse(sessionStorage.getItem('bench-wait') ?? 'null');
  if (want === null) return;
  sessionStorage.removeItem('bench-wait');
  const after_paint = (fn) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => fn(performance.now());
    port2.postMessage(0);
  };
  const look = () => {
    const found = document.querySelectorAll(want.selector);
    const texts = want.text === undefined || [...found].some((e) => e.textContent.includes(want.text));
    if (found.length >= want.count && texts) after_paint((t) => (globalThis.benchShown = t));
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
};

const competition = (id) => ({
  id,
  name: 'Bench Open',
  slug: '',
  starts: '2026-06-06',
  ends: '2026-06-07',
  venue: '',
  country: 'FRA',
  jurisdiction: null,
  scope: 'tournament',
  published: false,
  test: false,
  events: [
    { id: big.id, weapon: 'foil', gender: 'women', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' },
    { id: small.id, weapon: 'epee', gender: 'men', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' },
    { id: empty.id, weapon: 'sabre', gender: 'men', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' },
  ],
});

/** A fresh competition in this profile's local mode, holding a copy of the log. */
async function seed(page, id) {
  await page.goto(`${origin}/bench-seed.html`);
  await page.evaluate(
    async ([c, name]) => {
      const list = JSON.parse(localStorage.getItem('vanto-local') ?? '[]');
      localStorage.setItem('vanto-local', JSON.stringify([...list, c]));
      const entries = await (await fetch('/bench-entries.json')).json();
      await new Promise((resolve, reject) => {
        const open = indexedDB.open(name, 2);
        open.onupgradeneeded = () => {
          open.result.createObjectStore('entries', { keyPath: 'id' });
          open.result.createObjectStore('state');
        };
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('entries', 'readwrite');
          for (const e of entries) tx.objectStore('entries').add(e);
          tx.oncomplete = () => (open.result.close(), resolve());
          tx.onerror = () => reject(tx.error);
        };
      });
    },
    [competition(id), `competition-${id}`],
  );
}

/** Milliseconds from the navigation's start to the frame showing `want`. */
async function navigate(page, competitionId, eventId, want) {
  await page.evaluate((w) => sessionStorage.setItem('bench-wait', JSON.stringify(w)), want);
  await page.goto(`${origin}/competitions/${competitionId}/events/${eventId}#pools`);
  await page.waitForFunction(() => globalThis.benchShown !== undefined, null, { timeout: 60_000 });
  return page.evaluate(() => globalThis.benchShown);
}

/**
 * Types the open bout of a pool into the grid ("V" for the right fencer,
 * "D3" for the left); milliseconds from the last Enter's key press to the
 * frame, after its rendering, in which the sheet says the pool is complete
 * and the ranking counts one bout more.
 */
async function score(page, bout) {
  const sheet = page.locator('section.pool').nth(bout.pool - 1);
  const ranking = page.locator('#ranking-heading').first();
  const before = await ranking.textContent();
  const right = sheet.getByRole('textbox', { name: `${bout.right} against ${bout.left}`, exact: true });
  const left = sheet.getByRole('textbox', { name: `${bout.left} against ${bout.right}`, exact: true });
  await right.fill('V');
  await right.press('Enter');
  await left.focus();
  await page.keyboard.type('D3');
  await page.evaluate(
    ([n, was, all]) => {
      globalThis.benchScored = undefined;
      const sheet = document.querySelectorAll('section.pool')[n - 1];
      const heading = document.querySelector('#ranking-heading');
      const after_paint = (fn) => {
        const { port1, port2 } = new MessageChannel();
        port1.onmessage = () => fn(performance.now());
        port2.postMessage(0);
      };
      addEventListener(
        'keydown',
        (e) => {
          if (e.key !== 'Enter') return;
          const t0 = performance.now();
          const look = () => {
            const done = sheet.querySelector('.progress')?.textContent?.includes(all) && heading?.textContent !== was;
            if (done) after_paint((t) => (globalThis.benchScored = t - t0));
            else requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
        },
        { capture: true, once: true },
      );
    },
    [bout.pool, before, `All ${bout.poolBouts} bouts complete`],
  );
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => globalThis.benchScored !== undefined, null, { timeout: 20_000 });
  return page.evaluate(() => globalThis.benchScored);
}

const figures = { bigNav: [], bigLists: [], emptyNav: [], bigScore: [], smallScore: [] };
let version = '';
try {
  await context.addInitScript(WATCH);
  for (let run = 0; run < RUNS; run++) {
    const page = await context.newPage();
    page.setDefaultTimeout(20_000);
    version = context.browser()?.version() ?? (await page.evaluate(() => navigator.userAgent));
    const id = `b0000000-0000-4000-8000-${String(run + 1).padStart(12, '0')}`;
    await seed(page, id);
    // The first load of the application in this page, so both navigations find its files cached.
    await navigate(page, id, empty.id, { selector: '#pools-heading', count: 1 });
    const emptyNav = await navigate(page, id, empty.id, { selector: '#pools-heading', count: 1 });
    const bigNav = await navigate(page, id, big.id, { selector: 'section.pool table.grid', count: big.pools, text: undefined });
    await page.waitForFunction((n) => document.querySelectorAll('section.pool details.bouts').length >= n, big.pools, { timeout: 60_000 });
    const bigLists = await page.evaluate(() => performance.now());
    await page.locator('#ranking').waitFor();
    const bigScore = [];
    for (let k = 0; k < BIG_SCORES; k++) bigScore.push(await score(page, big.open[(run * BIG_SCORES + k * 7) % big.open.length]));
    await navigate(page, id, small.id, { selector: 'section.pool table.grid', count: small.pools });
    await page.locator('#ranking').waitFor();
    const smallScore = [];
    for (const bout of small.open) smallScore.push(await score(page, bout));
    figures.emptyNav.push(emptyNav);
    figures.bigNav.push(bigNav);
    figures.bigLists.push(bigLists);
    figures.bigScore.push(...bigScore);
    figures.smallScore.push(...smallScore);
    console.log(
      `  run ${run + 1}: pools tab ${bigNav.toFixed(0)} ms (empty event ${emptyNav.toFixed(0)} ms; every bout list ${bigLists.toFixed(0)} ms); ` +
        `score median ${median(bigScore).toFixed(1)} ms (24 fencers ${median(smallScore).toFixed(1)} ms)`,
    );
    await page.close();
  }
  const met = (v, target) => (v < target ? 'met' : 'missed');
  const nav = median(figures.bigNav);
  const sc = median(figures.bigScore);
  console.log(
    `Chromium ${version}, ${RUNS} runs, ${entries.length} entries (${big.fencers} fencers in ${big.pools} pools, ${small.fencers} in ${small.pools}):`,
  );
  console.log(
    `  navigation to the pools tab shown: median ${nav.toFixed(0)} ms, best ${Math.min(...figures.bigNav).toFixed(0)} ms; ` +
      `baseline, an empty event: ${median(figures.emptyNav).toFixed(0)} ms (target < ${NAV_TARGET_MS} ms: ${met(nav, NAV_TARGET_MS)}); ` +
      `every sheet's bout list on the page: median ${median(figures.bigLists).toFixed(0)} ms`,
  );
  console.log(
    `  grid score to the frame with sheet and ranking updated: median ${sc.toFixed(1)} ms of ${figures.bigScore.length}, ` +
      `best ${Math.min(...figures.bigScore).toFixed(1)} ms; baseline, 24 fencers: ${median(figures.smallScore).toFixed(1)} ms ` +
      `(target < ${SCORE_TARGET_MS} ms: ${met(sc, SCORE_TARGET_MS)})`,
  );
} finally {
  await context.close();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
