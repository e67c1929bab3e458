// npm run bench: the register benchmark in Node and in Debian's Chromium.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { in_node_and_chromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const TARGET_MS = 200;

const report = (where, r) =>
  console.log(
    `${where}: ${r.entries} entries, ${r.keys} keys, ${r.eventKeys} keys of one event read; median ` +
      `build ${r.buildMs.toFixed(1)} ms + read ${r.readMs.toFixed(1)} ms = ${r.totalMs.toFixed(1)} ms, ` +
      `best ${r.bestMs.toFixed(1)} ms (target < ${TARGET_MS} ms: ${r.totalMs < TARGET_MS ? 'met' : 'missed'})`,
  );

await in_node_and_chromium(path.join(here, 'register-bench.ts'), 'register', {
  node: async (bench) => {
    const { entries, events } = bench.realistic_log();
    report(`Node ${process.version}`, bench.run_bench(entries, events[0]));
  },
  browser: async (open) => {
    const { page, version } = await open();
    const r = await page.evaluate(() => {
      const b = globalThis.vantoBench;
      const { entries, events } = b.realistic_log();
      return b.run_bench(entries, events[0]);
    });
    report(`Chromium ${version}`, r);
  },
});
