// node bench/tableau.mjs: the direct-elimination and results benchmark in Node
// and in Debian’s Chromium, each figure beside its straightforward baseline.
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

async function bundle(format) {
  const out = await build({
    entryPoints: [path.join(here, 'tableau-bench.ts')],
    bundle: true,
    format,
    globalName: format === 'iife' ? 'vantoBench' : undefined,
    write: false,
    target: 'es2022',
    logLevel: 'silent',
  });
  return out.outputFiles[0].text;
}

const report = (where, { figures, events }) => {
  console.log(where);
  for (const e of events) console.log(`  ${e}`);
  for (const f of figures) {
    const met = f.medianMs < f.targetMs ? 'met' : 'missed';
    console.log(
      `  ${f.name}: median ${f.medianMs.toFixed(1)} ms, best ${f.bestMs.toFixed(1)} ms; baseline ${f.baselineMs.toFixed(1)} ms (target < ${f.targetMs} ms: ${met})`,
    );
  }
};

function find_chromium() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

const dir = mkdtempSync(path.join(tmpdir(), 'vanto-tableau-bench-'));
try {
  const file = path.join(dir, 'bench.mjs');
  writeFileSync(file, await bundle('esm'));
  const bench = await import(pathToFileURL(file).href);
  report(`Node ${process.version}`, bench.run_bench());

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
      report(`Chromium ${version}`, await page.evaluate(() => globalThis.vantoBench.run_bench()));
    } finally {
      await context.close();
      server.close();
    }
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
