// Bundles a test page that mounts Svelte components, for Chromium. The
// components are compiled as the application build compiles them; Vite's
// import.meta.glob (catalogues, flags) becomes an empty map here, so pages run
// in English without flag images.
import { readFile } from 'node:fs/promises';

import { build, transform, type Plugin } from 'esbuild';
import { compile, compileModule } from 'svelte/compiler';

// A stylesheet becomes a script that puts it into the page, as the build links it.
const css: Plugin = {
  name: 'css',
  setup(b) {
    b.onLoad({ filter: /\.css$/ }, async (args) => {
      const text = (await readFile(args.path, 'utf8')).replace(/^@import[^;]*;/gm, '');
      return { contents: `const s = document.createElement('style'); s.textContent = ${JSON.stringify(text)}; document.head.append(s);`, loader: 'js' };
    });
  },
};

const svelte: Plugin = {
  name: 'svelte',
  setup(b) {
    b.onLoad({ filter: /\.svelte$/ }, async (args) => {
      const source = await readFile(args.path, 'utf8');
      const out = compile(source, { filename: args.path, css: 'injected', generate: 'client', dev: false });
      return { contents: out.js.code, loader: 'js' };
    });
    // Rune modules (state kept beside the pages) are compiled too.
    b.onLoad({ filter: /\.svelte\.(ts|js)$/ }, async (args) => {
      let source = await readFile(args.path, 'utf8');
      if (args.path.endsWith('.ts')) source = (await transform(source, { loader: 'ts', target: 'es2022' })).code;
      const out = compileModule(source, { filename: args.path, generate: 'client', dev: false });
      return { contents: out.js.code, loader: 'js' };
    });
  },
};

export async function bundle_components(entry: string): Promise<string> {
  const out = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    write: false,
    target: 'es2022',
    logLevel: 'silent',
    conditions: ['browser', 'svelte'],
    mainFields: ['svelte', 'browser', 'module', 'main'],
    plugins: [svelte, css],
    define: { 'import.meta.glob': '__vantoGlob', 'import.meta.env': '{}' },
    banner: { js: 'var __vantoGlob = () => ({});' },
  });
  return out.outputFiles[0].text;
}
