// Bundles a test page that mounts Svelte components for the program's own
// window and the print benchmark, as tests/support/svelte_bundle.ts does for
// Chromium: node bundle-svelte-page.mjs <entry.ts> <out.js>
import { readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';

import { build, transform } from 'esbuild';
import { compile, compileModule } from 'svelte/compiler';

const plugin = {
  name: 'svelte',
  setup(b) {
    b.onLoad({ filter: /\.svelte$/ }, async (args) => {
      const source = await readFile(args.path, 'utf8');
      return { contents: compile(source, { filename: args.path, css: 'injected', generate: 'client', dev: false }).js.code, loader: 'js' };
    });
    b.onLoad({ filter: /\.svelte\.(ts|js)$/ }, async (args) => {
      let source = await readFile(args.path, 'utf8');
      if (args.path.endsWith('.ts')) source = (await transform(source, { loader: 'ts', target: 'es2022' })).code;
      return { contents: compileModule(source, { filename: args.path, generate: 'client', dev: false }).js.code, loader: 'js' };
    });
    b.onLoad({ filter: /\.css$/ }, async (args) => {
      const text = (await readFile(args.path, 'utf8')).replace(/^@import[^;]*;/gm, '');
      return { contents: `const s = document.createElement('style'); s.textContent = ${JSON.stringify(text)}; document.head.append(s);`, loader: 'js' };
    });
  },
};

/** The page's script: an IIFE with the components compiled for the browser. */
export async function bundle_svelte_page(entry) {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    write: false,
    target: 'es2020',
    logLevel: 'warning',
    conditions: ['browser', 'svelte'],
    mainFields: ['svelte', 'browser', 'module', 'main'],
    plugins: [plugin],
    define: { 'import.meta.glob': '__vantoGlob', 'import.meta.env': '{}' },
    banner: { js: 'var __vantoGlob = () => ({});' },
  });
  return result.outputFiles[0].text;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [entry, out] = process.argv.slice(2);
  await writeFile(out, await bundle_svelte_page(entry));
}
