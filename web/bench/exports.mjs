// node bench/exports.mjs: the results files of a 400-fencer event in Node and
// in Debian's Chromium, each figure beside its baseline.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { run_bench_in_node_and_chromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const report = (where, { figures, events }) => {
  console.log(where);
  for (const e of events) console.log(`  ${e}`);
  for (const f of figures) {
    const met = f.medianMs < f.targetMs ? 'met' : 'missed';
    const size = f.bytes ? `, ${(f.bytes / 1024).toFixed(0)} KiB` : '';
    console.log(
      `  ${f.name}: median ${f.medianMs.toFixed(1)} ms, best ${f.bestMs.toFixed(1)} ms${size}; ${f.baseline} ${f.baselineMs.toFixed(1)} ms (target < ${f.targetMs} ms: ${met})`,
    );
  }
};

await run_bench_in_node_and_chromium(path.join(here, 'exports-bench.ts'), 'exports', report);
