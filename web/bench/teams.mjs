// node bench/teams.mjs [runs]: the team event benchmark (relay matches of 64
// teams in a 100,000-entry register) in Node and in Debian's Chromium, each
// figure beside its baseline. The log is built once; each run measures it in
// a fresh process or page. Medians over the runs are printed last.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { in_node_and_chromium } from './chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Math.max(1, Number(process.argv[2] ?? 3));

const line = (f) => {
  const met = f.medianMs < f.targetMs ? 'met' : 'missed';
  return `  ${f.name}: median ${f.medianMs.toFixed(1)} ms, best ${f.bestMs.toFixed(1)} ms; baseline ${f.baselineMs.toFixed(1)} ms (target < ${f.targetMs} ms: ${met}; ${f.detail})`;
};

/** Each figure's median over the runs (of its medians), best of the bests. */
function summary(where, all) {
  console.log(`${where}, ${all.length} runs:`);
  all[0].forEach((f, i) => {
    const pick = (key) => all.map((r) => r[i][key]).sort((a, b) => a - b)[Math.floor(all.length / 2)];
    console.log(line({ ...f, medianMs: pick('medianMs'), baselineMs: pick('baselineMs'), bestMs: Math.min(...all.map((r) => r[i].bestMs)) }));
  });
}

let entries = [];
const node = [];
const ran = await in_node_and_chromium(path.join(here, 'teams-bench.ts'), 'teams', {
  node: async (bench, { dir, file }) => {
    entries = bench.team_event_entries();
    const entriesFile = path.join(dir, 'entries.json');
    writeFileSync(entriesFile, JSON.stringify(entries));
    for (let i = 0; i < runs; i++) {
      const script = `import(${JSON.stringify(pathToFileURL(file).href)}).then(async (b) => {
      const { readFileSync } = await import('node:fs');
      process.stdout.write(JSON.stringify(b.teams_bench(JSON.parse(readFileSync(${JSON.stringify(entriesFile)}, 'utf8')))));
    });`;
      node.push(JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' })));
      console.log(`Node ${process.version}, run ${i + 1}`);
      for (const f of node.at(-1)) console.log(line(f));
    }
  },
  browser: async (open) => {
    const browser = [];
    let version = '';
    for (let i = 0; i < runs; i++) {
      const opened = await open();
      version = opened.version;
      const page = opened.page;
      browser.push(await page.evaluate((list) => globalThis.vantoBench.teams_bench(list), entries));
      await page.close();
      console.log(`Chromium ${version}, run ${i + 1}`);
      for (const f of browser.at(-1)) console.log(line(f));
    }
    summary(`Node ${process.version}`, node);
    summary(`Chromium ${version}`, browser);
  },
});
if (!ran) summary(`Node ${process.version}`, node);
