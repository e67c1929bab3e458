// node bench/timetable.mjs: the timetable and referee-usage benchmark in Node
// and in Debian's Chromium (there also local mode's competition answer),
// each figure beside its straightforward baseline.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { run_bench_in_node_and_chromium } from './chromium.mjs';
import { figure_line } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const report = (where, { figures, facts }) => {
  console.log(where);
  for (const f of facts) console.log(`  ${f}`);
  for (const f of figures) console.log(figure_line(f));
};

await run_bench_in_node_and_chromium(path.join(here, 'timetable-bench.ts'), 'timetable', async (where, result, page) => {
  report(where, result);
  // Local mode's competition answer reads IndexedDB: in the page only.
  if (page) console.log(figure_line(await page.evaluate(() => globalThis.vantoBench.run_local_answer())));
});
