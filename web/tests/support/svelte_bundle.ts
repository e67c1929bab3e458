// Bundles a test page that mounts Svelte components, for Chromium. The
// components are compiled as the application build compiles them; Vite's
// import.meta.glob (catalogues, flags) becomes an empty map here, so pages run
// in English without flag images.
import { readFile } from 'node:fs/promises';

import { build, type Plugin } from 'esbuild';
import { compile } from 'svelte/compiler';

const svelte: Plugin = {
  name: 'svelte',
  setup(b) {
    b.onLoad({ filter: /\.svelte$/ }, async (args) => {
      const source = await readFile(args.path, 'utf8');
      const out = compile(source, { filename: args.path, css: 'injected', generate: 'client', dev: false });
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
    plugins: [svelte],
    define: { 'import.meta.glob': '__vantoGlob', 'import.meta.env': '{}' },
    banner: { js: 'var __vantoGlob = () => ({});' },
  });
  return out.outputFiles[0].text;
}
