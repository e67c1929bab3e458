// node bench/pools.mjs [runs]: the pool draw and stage derivation benchmark in
// Node and in Debian's Chromium, each figure beside its baseline. The event's
// log is built once; each run derives it in a fresh process or page, so the
// first derivation is a page's first. Medians over the runs are printed last.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { in_node_and_chromium } from './chromium.mjs';
import { figure_line, print_summary } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Math.max(1, Number(process.argv[2] ?? 3));

let entries = [];
const node = [];
const ran = await in_node_and_chromium(path.join(here, 'pools-bench.ts'), 'pools', {
  node: async (bench, { dir, file }) => {
    entries = bench.event_entries();
    const entriesFile = path.join(dir, 'entries.json');
    writeFileSync(entriesFile, JSON.stringify(entries));
    for (let i = 0; i < runs; i++) {
      const script = `import(${JSON.stringify(pathToFileURL(file).href)}).then(async (b) => {
      const { readFileSync } = await import('node:fs');
      const derive = b.derive_bench(JSON.parse(readFileSync(${JSON.stringify(entriesFile)}, 'utf8')));
      process.stdout.write(JSON.stringify([b.draw_bench(), ...derive]));
    });`;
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
      const page = opened.page;
      browser.push(
        await page.evaluate((list) => {
          const b = globalThis.vantoBench;
          const derive = b.derive_bench(list);
          return [b.draw_bench(), ...derive];
        }, entries),
      );
      await page.close();
      console.log(`Chromium ${version}, run ${i + 1}`);
      for (const f of browser.at(-1)) console.log(figure_line(f));
    }
    print_summary(`Node ${process.version}`, node);
    print_summary(`Chromium ${version}`, browser);
  },
});
if (!ran) print_summary(`Node ${process.version}`, node);
