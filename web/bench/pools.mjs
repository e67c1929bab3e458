// node bench/pools.mjs [runs]: the pool draw and stage derivation benchmark in
// Node and in Debian's Chromium, each figure beside its baseline. The event's
// log is built once; each run derives it in a fresh process or page, so the
// first derivation is a page's first. Medians over the runs are printed last.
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
const runs = Math.max(1, Number(process.argv[2] ?? 3));

async function bundle(format) {
  const out = await build({
    entryPoints: [path.join(here, 'pools-bench.ts')],
    bundle: true,
    format,
    globalName: format === 'iife' ? 'vantoBench' : undefined,
    write: false,
    target: 'es2022',
    logLevel: 'silent',
  });
  return out.outputFiles[0].text;
}

const line = (f) => {
  const met = f.medianMs < f.targetMs ? 'met' : 'missed';
  return `  ${f.name}: median ${f.medianMs.toFixed(1)} ms, best ${f.bestMs.toFixed(1)} ms; baseline ${f.baselineMs.toFixed(1)} ms (target < ${f.targetMs} ms: ${met}; ${f.detail})`;
};

/** Each figure's median over the runs (of its medians), best of the bests. */
function summary(where, all) {
  console.log(`${where}, ${all.length} runs:`);
  all[0].forEach((f, i) => {
    const pick = (key) => all.map((r) => r[i][key]).sort((a, b) => a - b)[Math.floor(all.length / 2)];
    console.log(line({ ...f, medianMs: pick('medianMs'), baselineMs: pick('baselineMs'), bestMs: Math.min(...all.map((r) => r[i].bestMs)) }));
  });
}

function find_chromium() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

const dir = mkdtempSync(path.join(tmpdir(), 'vanto-pools-bench-'));
try {
  const file = path.join(dir, 'bench.mjs');
  writeFileSync(file, await bundle('esm'));
  const bench = await import(pathToFileURL(file).href);
  const entries = bench.event_entries();
  const entriesFile = path.join(dir, 'entries.json');
  writeFileSync(entriesFile, JSON.stringify(entries));

  const node = [];
  for (let i = 0; i < runs; i++) {
    const script = `import(${JSON.stringify(pathToFileURL(file).href)}).then(async (b) => {
      const { readFileSync } = await import('node:fs');
      const derive = b.derive_bench(JSON.parse(readFileSync(${JSON.stringify(entriesFile)}, 'utf8')));
      process.stdout.write(JSON.stringify([b.draw_bench(), ...derive]));
    });`;
    node.push(JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' })));
    console.log(`Node ${process.version}, run ${i + 1}`);
    for (const f of node.at(-1)) console.log(line(f));
  }

  const executablePath = find_chromium();
  if (executablePath === null) {
    console.log('Chromium: not on PATH, skipped');
    summary(`Node ${process.version}`, node);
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
    const browser = [];
    let version = '';
    try {
      for (let i = 0; i < runs; i++) {
        const page = await context.newPage();
        await page.goto(`http://127.0.0.1:${server.address().port}/`);
        version = context.browser()?.version() ?? (await page.evaluate(() => navigator.userAgent));
        browser.push(
          await page.evaluate((list) => {
            const b = globalThis.vantoBench;
            const derive = b.derive_bench(list);
            return [b.draw_bench(), ...derive];
          }, entries),
        );
        await page.close();
        console.log(`Chromium ${version}, run ${i + 1}`);
        for (const f of browser.at(-1)) console.log(line(f));
      }
    } finally {
      await context.close();
      server.close();
    }
    summary(`Node ${process.version}`, node);
    summary(`Chromium ${version}`, browser);
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
