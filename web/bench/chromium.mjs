// How every benchmark runs its TypeScript in Node and in Debian's Chromium:
// the module bundled once per format, Chromium found on PATH and a page that
// loads the module.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from './chromium_args.mjs';
import { figure_line, print_summary } from './figures.mjs';

/** The benchmark module as one script: `esm` for Node, `iife` (as globalThis.vantoBench) for a page. */
export async function bundle(entry, format) {
  const out = await build({
    entryPoints: [entry],
    bundle: true,
    format,
    globalName: format === 'iife' ? 'vantoBench' : undefined,
    write: false,
    target: 'es2022',
    logLevel: 'silent',
  });
  return out.outputFiles[0].text;
}

/** Debian's chromium, or null when it is not on PATH. */
export function find_chromium() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}

/**
 * Runs `entry` in Node (`node(bench, { dir, file })` with the imported module and
 * its bundled file in a scratch folder), then in Chromium (`browser(open)`,
 * where `open()` gives a fresh page with the module loaded and the browser's
 * version). Says so and gives false when Chromium is not on PATH.
 */
export async function in_node_and_chromium(entry, name, { node, browser }) {
  const dir = mkdtempSync(path.join(tmpdir(), `vanto-${name}-bench-`));
  try {
    const file = path.join(dir, 'bench.mjs');
    writeFileSync(file, await bundle(entry, 'esm'));
    await node(await import(pathToFileURL(file).href), { dir, file });

    const executablePath = find_chromium();
    if (executablePath === null) {
      console.log('Chromium: not on PATH, skipped');
      return false;
    }
    const script = await bundle(entry, 'iife');
    const server = createServer((req, res) => {
      res.writeHead(200, { 'content-type': req.url === '/bench.js' ? 'text/javascript' : 'text/html' });
      res.end(req.url === '/bench.js' ? script : '<!doctype html><meta charset="utf-8"><script src="/bench.js"></script>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const context = await chromium.launchPersistentContext(path.join(dir, 'profile'), {
      executablePath,
      headless: true,
      args: CHROMIUM_ARGS,
    });
    try {
      await browser(async () => {
        const page = await context.newPage();
        await page.goto(`http://127.0.0.1:${server.address().port}/`);
        const version = context.browser()?.version() ?? (await page.evaluate(() => navigator.userAgent));
        return { page, version };
      });
    } finally {
      await context.close();
      server.close();
    }
    return true;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/**
 * The module's `run_bench()` once in Node and once in a Chromium page, each
 * result given to `report(where, result, page)`; `page` only in Chromium.
 */
export function run_bench_in_node_and_chromium(entry, name, report) {
  return in_node_and_chromium(entry, name, {
    node: async (bench) => report(`Node ${process.version}`, await bench.run_bench()),
    browser: async (open) => {
      const { page, version } = await open();
      await report(`Chromium ${version}`, await page.evaluate(() => globalThis.vantoBench.run_bench()), page);
    },
  });
}

/**
 * The module's export `measure(entries)`, `runs` times in Node and then in
 * Chromium, each run in a fresh process or page so that its first work is a
 * page's first; the entries are built once, by `build(bench)`. Prints each
 * run's figures and, last, the medians over the runs.
 */
export async function fresh_runs_in_node_and_chromium(entry, name, runs, build, measure) {
  let entries = [];
  const node = [];
  const ran = await in_node_and_chromium(entry, name, {
    node: async (bench, { dir, file }) => {
      entries = build(bench);
      const entriesFile = path.join(dir, 'entries.json');
      writeFileSync(entriesFile, JSON.stringify(entries));
      const script = `import(${JSON.stringify(pathToFileURL(file).href)}).then(async (b) => {
        const { readFileSync } = await import('node:fs');
        process.stdout.write(JSON.stringify(b[${JSON.stringify(measure)}](JSON.parse(readFileSync(${JSON.stringify(entriesFile)}, 'utf8')))));
      });`;
      for (let i = 0; i < runs; i++) {
        node.push(JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' })));
        console.log(`Node ${process.version}, run ${i + 1}`);
        for (const f of node.at(-1)) console.log(figure_line(f));
      }
    },
    browser: async (open) => {
      const browser = [];
      let version = '';
      for (let i = 0; i < runs; i++) {
        const opened = await open();
        version = opened.version;
        browser.push(await opened.page.evaluate(([m, list]) => globalThis.vantoBench[m](list), [measure, entries]));
        await opened.page.close();
        console.log(`Chromium ${version}, run ${i + 1}`);
        for (const f of browser.at(-1)) console.log(figure_line(f));
      }
      print_summary(`Node ${process.version}`, node);
      print_summary(`Chromium ${version}`, browser);
    },
  });
  if (!ran) print_summary(`Node ${process.version}`, node);
}
