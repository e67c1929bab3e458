// npm run bench: the register benchmark in Node and in Debian's Chromium.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const TARGET_MS = 200;

async function bundle(format) {
  const out = await build({
    entryPoints: [path.join(here, 'register-bench.ts')],
    bundle: true,
    format,
    globalName: format === 'iife' ? 'vantoBench' : undefined,
    write: false,
    target: 'es2022',
    logLevel: 'silent',
  });
  return out.outputFiles[0].text;
}

const report = (where, r) =>
  console.log(
    `${where}: ${r.entries} entries, ${r.keys} keys, ${r.eventKeys} keys of one event read; median ` +
      `build ${r.buildMs.toFixed(1)} ms + read ${r.readMs.toFixed(1)} ms = ${r.totalMs.toFixed(1)} ms, ` +
      `best ${r.bestMs.toFixed(1)} ms (target < ${TARGET_MS} ms: ${r.totalMs < TARGET_MS ? 'met' : 'missed'})`,
  );

function find_chromium() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

const dir = mkdtempSync(path.join(tmpdir(), 'vanto-bench-'));
try {
  const file = path.join(dir, 'bench.mjs');
  writeFileSync(file, await bundle('esm'));
  const bench = await import(pathToFileURL(file).href);
  const { entries, events } = bench.realistic_log();
  report(`Node ${process.version}`, bench.run_bench(entries, events[0]));

  const executablePath = find_chromium();
  if (executablePath === null) {
    console.log('Chromium: not on PATH, skipped');
  } else {
    const script = await bundle('iife');
    const server = createServer((req, res) => {
      res.writeHead(200, { 'content-type': req.url === '/bench.js' ? 'text/javascript' : 'text/html' });
      res.end(req.url === '/bench.js' ? script : '<!doctype html><script src="/bench.js"></script>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const context = await chromium.launchPersistentContext(path.join(dir, 'profile'), {
      executablePath,
      headless: true,
      args: CHROMIUM_ARGS,
    });
    try {
      const page = await context.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/`);
      const version = context.browser()?.version() ?? (await page.evaluate(() => navigator.userAgent));
      const r = await page.evaluate(() => {
        const b = globalThis.vantoBench;
        const { entries, events } = b.realistic_log();
        return b.run_bench(entries, events[0]);
      });
      report(`Chromium ${version}`, r);
    } finally {
      await context.close();
      server.close();
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
