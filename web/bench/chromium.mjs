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
