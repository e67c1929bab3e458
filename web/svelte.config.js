import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The router compares this with "/_app/version.json" to notice a newer web
// build. It is fixed so that the same sources always give the same output:
// raise it when a changed web build ships.
const BUILD_VERSION = '1796845136879';

// The program's build puts the output into its own build tree.
const OUT = process.env.VANTO_WEB_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // Every route is drawn in the browser, so one shell page answers them all.
    adapter: adapter({ pages: OUT, assets: OUT, fallback: 'index.html', strict: true }),
    // The shell page is served for every route path, so asset URLs must not be relative to it.
    paths: { relative: false },
    version: { name: BUILD_VERSION, pollInterval: 3_600_000 },
    typescript: {
      config(tsconfig) {
        tsconfig.include.push('../vite-plugins/**/*.ts');
      },
    },
  },
};

export default config;
