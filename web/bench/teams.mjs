// node bench/teams.mjs [runs]: the team event benchmark (relay matches of 64
// teams in a 100,000-entry register) in Node and in Debian's Chromium, each
// figure beside its baseline. The log is built once; each run measures it in
// a fresh process or page. Medians over the runs are printed last.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fresh_runs_in_node_and_chromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Math.max(1, Number(process.argv[2] ?? 3));

await fresh_runs_in_node_and_chromium(path.join(here, 'teams-bench.ts'), 'teams', runs, (bench) => bench.team_event_entries(), 'teams_bench');
