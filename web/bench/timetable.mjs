// node bench/timetable.mjs: the timetable and referee-usage benchmark in Node
// and in Debian's Chromium (there also local mode's competition answer),
// each figure beside its straightforward baseline.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { in_node_and_chromium } from './chromium.mjs';
import { figure_line } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const report = (where, { figures, facts }) => {
  console.log(where);
  for (const f of facts) console.log(`  ${f}`);
  for (const f of figures) console.log(figure_line(f));
};

await in_node_and_chromium(path.join(here, 'timetable-bench.ts'), 'timetable', {
  node: async (bench) => report(`Node ${process.version}`, await bench.run_bench()),
  browser: async (open) => {
    const { page, version } = await open();
    report(`Chromium ${version}`, await page.evaluate(() => globalThis.vantoBench.run_bench()));
    console.log(figure_line(await page.evaluate(() => globalThis.vantoBench.run_local_answer())));
  },
});
