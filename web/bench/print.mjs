// node bench/print.mjs: the printed parts of a 400-fencer event to PDF in
// Debian's Chromium (58 pool sheets; the table of 256 with the third place
// and places to 32), each beside plain sheets of the same size.
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { bundle_svelte_page } from '../tests/webkit/bundle-svelte-page.mjs';
import { CHROMIUM_ARGS } from './chromium_args.mjs';
import { find_chromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const RUNS = 5;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// Plain sheets: the same number of tables and lines, no components and no print marks.
const plain_pools = (pools, size) =>
  Array.from(
    { length: pools },
    (_, p) =>
      `<section style="break-after:page"><h2>Pool ${p + 1}</h2><table border="1">${Array.from(
        { length: size },
        (_, r) =>
          `<tr><td>${r + 1}</td><td>Given${r} FAMILY${p * size + r}</td><td>Club ${r}</td>${Array.from({ length: size + 5 }, () => '<td>V5</td>').join('')}</tr>`,
      ).join('')}</table><ol>${Array.from({ length: (size * (size - 1)) / 2 }, (_, b) => `<li>${b + 1}. Given A v Given B 5–2</li>`).join('')}</ol></section>`,
  ).join('');
const plain_table = (rows) =>
  `<table border="1">${Array.from({ length: rows }, (_, r) => `<tr><td>${r + 1}</td><td>Given${r} FAMILY${r}</td><td>15</td><td>Given${r + 1} FAMILY${r + 1}</td><td>9</td></tr>`).join('')}</table>`;

const executablePath = find_chromium();
if (executablePath === null) {
  console.log('Chromium: not on PATH, skipped');
  process.exit(0);
}
const script = await bundle_svelte_page(path.join(here, '../tests/browser/print/page.ts'));
const server = createServer((req, res) => {
  res.writeHead(200, { 'content-type': req.url === '/app.js' ? 'text/javascript' : 'text/html' });
  res.end(req.url === '/app.js' ? script : '<!doctype html><meta charset="utf-8"><title>bench</title><script src="/app.js"></script>');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const dir = mkdtempSync(path.join(tmpdir(), 'vanto-print-bench-'));
const context = await chromium.launchPersistentContext(path.join(dir, 'profile'), {
  executablePath,
  headless: true,
  args: CHROMIUM_ARGS,
});
try {
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const version = context.browser()?.version() ?? (await page.evaluate(() => navigator.userAgent));

  /** Prints the part of the console shown by `fixture`; gives the PDF's milliseconds and pages. */
  async function part(fixture, args, name) {
    const took = [];
    let pages = 0;
    for (let i = 0; i < RUNS; i++) {
      await page.evaluate(
        ([f, a]) => {
          const p = globalThis.vantoPrint;
          p.show('console', { ...p.fixture(f, ...a), tab: 'pools' });
          p.hold_prints();
        },
        [fixture, args],
      );
      const printing = page.evaluate((n) => globalThis.vantoPrint.print_part(n), name);
      await page.waitForFunction(() => globalThis.vantoPrint.requests.length > 0);
      const t0 = performance.now();
      const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
      took.push(performance.now() - t0);
      pages = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) ?? []).length;
      await page.evaluate(() => globalThis.vantoPrint.answer_print());
      await printing;
    }
    return { ms: median(took), best: Math.min(...took), pages };
  }
  async function plain(html) {
    const took = [];
    for (let i = 0; i < RUNS; i++) {
      await page.evaluate((h) => (document.body.innerHTML = h), html);
      const t0 = performance.now();
      await page.pdf({ printBackground: true });
      took.push(performance.now() - t0);
    }
    return { ms: median(took), best: Math.min(...took) };
  }
  const show = (name, r, base, target) =>
    console.log(
      `  ${name}: median ${r.ms.toFixed(0)} ms, best ${r.best.toFixed(0)} ms, ${r.pages} pages; plain sheets ${base.ms.toFixed(0)} ms (target < ${target} ms: ${r.ms < target ? 'met' : 'missed'})`,
    );
  console.log(`Chromium ${version}`);
  show('58 pool sheets to PDF', await part('many_pools', [400, 58], 'pools'), await plain(plain_pools(58, 7)), 2000);
  show('table of 256 to PDF', await part('table_only', [200, { third: true, placement: 32 }], 'tableau'), await plain(plain_table(256)), 1000);
} finally {
  await context.close();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
