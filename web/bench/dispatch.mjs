// node bench/dispatch.mjs: the dispatch, timetable and referee-draw benchmark in Node
// and in Debian’s Chromium, each figure beside the least work of its kind.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { run_bench_in_node_and_chromium } from './chromium.mjs';
import { figure_line } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const report = (where, { figures, events, replay }) => {
  console.log(where);
  for (const e of events) console.log(`  ${e}`);
  const met = replay.slowestMs < replay.targetMs ? 'met' : 'missed';
  console.log(
    `  recomputation while ${replay.scores} table scores arrive one by one (log read, every event derived, the pass): ` +
      `slowest ${replay.slowestMs.toFixed(1)} ms, median ${replay.medianMs.toFixed(1)} ms; baseline, the derivation alone at its slowest, ${replay.derivationMs.toFixed(1)} ms (target < ${replay.targetMs} ms: ${met})`,
  );
  for (const f of figures) console.log(figure_line(f));
};

await run_bench_in_node_and_chromium(path.join(here, 'dispatch-bench.ts'), 'dispatch', report);
