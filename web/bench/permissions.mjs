// node bench/permissions.mjs [runs]: the referee and captain permission maps
// of a 400-fencer event and a 32-team relay event, for 60 referees, in Node,
// each run in a fresh process, beside one referee's map. Medians over the
// runs are printed last.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { bundle } from './chromium.mjs';
import { figure_line, print_summary } from './figures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const runs = Math.max(1, Number(process.argv[2] ?? 5));

const dir = mkdtempSync(path.join(tmpdir(), 'vanto-permissions-bench-'));
try {
  const file = path.join(dir, 'bench.mjs');
  writeFileSync(file, await bundle(path.join(here, 'permissions-bench.ts'), 'esm'));
  const all = [];
  for (let i = 0; i < runs; i++) {
    const script = `import(${JSON.stringify(pathToFileURL(file).href)}).then((b) => process.stdout.write(JSON.stringify(b.permissions_bench())));`;
    all.push(JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' })));
    console.log(`Node ${process.version}, run ${i + 1}`);
    for (const f of all.at(-1)) console.log(figure_line(f));
  }
  print_summary(`Node ${process.version}`, all);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
