// node bench/permissions.mjs [runs]: the referee and captain permission maps
// of a 400-fencer event and a 32-team relay event, for 60 referees, in Node,
// each run in a fresh process, beside one referee's map. Medians over the
// runs are printed last.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { build } from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Math.max(1, Number(process.argv[2] ?? 5));

const line = (f) => {
  const met = f.medianMs < f.targetMs ? 'met' : 'missed';
  return `  ${f.name}: median ${f.medianMs.toFixed(1)} ms, best ${f.bestMs.toFixed(1)} ms; baseline ${f.baselineMs.toFixed(1)} ms (target < ${f.targetMs} ms: ${met}; ${f.detail})`;
};

const dir = mkdtempSync(path.join(tmpdir(), 'vanto-permissions-bench-'));
try {
  const out = await build({
    entryPoints: [path.join(here, 'permissions-bench.ts')],
    bundle: true,
    format: 'esm',
    write: false,
    target: 'es2022',
    logLevel: 'silent',
  });
  const file = path.join(dir, 'bench.mjs');
  writeFileSync(file, out.outputFiles[0].text);
  const all = [];
  for (let i = 0; i < runs; i++) {
    const script = `import(${JSON.stringify(pathToFileURL(file).href)}).then((b) => process.stdout.write(JSON.stringify(b.permissions_bench())));`;
    all.push(JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' })));
    console.log(`Node ${process.version}, run ${i + 1}`);
    for (const f of all.at(-1)) console.log(line(f));
  }
  console.log(`Node ${process.version}, ${runs} runs:`);
  all[0].forEach((f, i) => {
    const pick = (key) => all.map((r) => r[i][key]).sort((a, b) => a - b)[Math.floor(all.length / 2)];
    console.log(line({ ...f, medianMs: pick('medianMs'), baselineMs: pick('baselineMs'), bestMs: Math.min(...all.map((r) => r[i].bestMs)) }));
  });
} finally {
  rmSync(dir, { recursive: true, force: true });
}
