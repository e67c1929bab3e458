// node bench/entries.mjs: the entry import and seeding benchmark in Node and
// in Debian's Chromium, each figure beside its plain-way baseline.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { run_bench_in_node_and_chromium } from './chromium.mjs';
import { figure_line } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const report = (where, figures) => {
  console.log(where);
  for (const f of figures) console.log(figure_line(f));
};

await run_bench_in_node_and_chromium(path.join(here, 'entries-bench.ts'), 'entries', report);
