// The web application's layers point down. The competition logic and the
// apparatus engines are plain modules over the log, the log knows no page,
// the host door knows only entries, ui/ holds generic widgets, and routes
// only mount pages. Read from the import lines of every source file.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';

const SRC = fileURLToPath(new URL('../src', import.meta.url));
const LIB = path.join(SRC, 'lib');

function sources(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? sources(p) : /\.(svelte|ts)$/.test(e.name) && !e.name.endsWith('.test.ts') ? [p] : [];
  });
}

/** Every module a source names: static imports and re-exports, side-effect imports, dynamic imports. */
export function imported_specifiers(text: string): string[] {
  const out: string[] = [];
  const patterns = [
    /\b(?:import|export)\s+(?:type\s+)?[^'";]*?\bfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const re of patterns) for (const m of text.matchAll(re)) out.push(m[1]);
  return out;
}

/** A specifier as a path under src/ ("lib/log/keys.ts"), or the bare package name. */
function target(file: string, spec: string): string {
  let abs: string;
  if (spec.startsWith('$lib/')) abs = path.join(LIB, spec.slice(5));
  else if (spec.startsWith('.')) abs = path.resolve(path.dirname(file), spec);
  else return spec;
  const found = [abs, `${abs}.ts`, path.join(abs, 'index.ts')].find((c) => existsSync(c) && statSync(c).isFile()) ?? abs;
  return path.relative(SRC, found).split(path.sep).join('/');
}

interface Edge {
  from: string;
  to: string;
}

function edges_of(folder: string): Edge[] {
  return sources(path.join(SRC, folder)).flatMap((file) =>
    imported_specifiers(readFileSync(file, 'utf8')).map((spec) => ({ from: path.relative(SRC, file).split(path.sep).join('/'), to: target(file, spec) })),
  );
}

const under =
  (...folders: string[]) =>
  (to: string) =>
    folders.some((f) => to.startsWith(`lib/${f}/`));
// The i18n and nations modules that are tables, types and pure functions:
// not the catalogue loader (page state) and not the flag images.
const pure_tables = (to: string) =>
  (to.startsWith('lib/i18n/') && to !== 'lib/i18n/index.ts') || (to.startsWith('lib/nations/') && to !== 'lib/nations/flags.ts');
const not_svelte = (to: string) => !to.endsWith('.svelte') && !to.startsWith('svelte') && !to.startsWith('$app/');

function breaches(folder: string, allowed: (to: string) => boolean): string[] {
  return edges_of(folder)
    .filter((e) => !allowed(e.to))
    .map((e) => `${e.from} → ${e.to}`);
}

describe('layers', () => {
  it('the competition logic and the apparatus engines import only the log, each other and pure tables', () => {
    const allowed = (to: string) => under('log', 'competition', 'apparatus')(to) || pure_tables(to);
    expect([...breaches('lib/competition', allowed), ...breaches('lib/apparatus', allowed)]).toEqual([]);
  });

  it('the competition logic and the apparatus engines touch no page, storage or network', () => {
    const globals = /\b(?:document|window|localStorage|sessionStorage|indexedDB|fetch|EventSource|navigator)\b\s*[.(]/;
    const offending = [...sources(path.join(LIB, 'competition')), ...sources(path.join(LIB, 'apparatus'))]
      .filter((f) => f.endsWith('.svelte') || globals.test(readFileSync(f, 'utf8')))
      .map((f) => path.relative(SRC, f));
    expect(offending).toEqual([]);
  });

  it('the log imports no page code', () => {
    const allowed = (to: string) => (under('log', 'host')(to) || pure_tables(to) || !to.startsWith('lib/')) && not_svelte(to);
    expect(breaches('lib/log', allowed)).toEqual([]);
  });

  it('the host door knows the log only by its entries', () => {
    const allowed = (to: string) => under('host')(to) || to === 'lib/log/entry.ts';
    expect(breaches('lib/host', allowed)).toEqual([]);
  });

  it('ui holds generic widgets: no data, host or competition behind them', () => {
    const allowed = (to: string) => under('ui', 'i18n', 'nations')(to) || !to.startsWith('lib/');
    expect(breaches('lib/ui', allowed)).toEqual([]);
  });

  it('routes mount page components and nothing else', () => {
    const pages = edges_of('routes').filter((e) => e.from.endsWith('.svelte'));
    expect(pages.filter((e) => !e.to.startsWith('lib/components/')).map((e) => `${e.from} → ${e.to}`)).toEqual([]);
    for (const file of sources(path.join(SRC, 'routes')).filter((f) => f.endsWith('.svelte'))) {
      const markup = readFileSync(file, 'utf8')
        .replace(/<script[\s\S]*?<\/script>/, '')
        .trim();
      expect(markup.split('\n'), path.relative(SRC, file)).toHaveLength(1);
    }
  });

  it('reads every kind of import line', () => {
    const text = `import a from './a';\nimport { b,\n type C } from "../b";\nexport { d } from './d';\nimport './e.css';\nconst f = await import('./f');\nimport type { G } from '$lib/g';`;
    expect(imported_specifiers(text).sort()).toEqual(['$lib/g', '../b', './a', './d', './e.css', './f'].sort());
  });
});
