// node bench/pools.mjs [runs]: the pool draw and stage derivation benchmark in
// Node and in Debian's Chromium, each figure beside its baseline. The event's
// log is built once; each run derives it in a fresh process or page, so the
// first derivation is a page's first. Medians over the runs are printed last.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fresh_runs_in_node_and_chromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Math.max(1, Number(process.argv[2] ?? 3));

await fresh_runs_in_node_and_chromium(path.join(here, 'pools-bench.ts'), 'pools', runs, (bench) => bench.event_entries(), 'pools_bench');
