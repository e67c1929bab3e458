// Puts the compiled splash script into splash.html. The page has exactly one
// inline script, fixed at build time: the host hashes it into the page's
// content security policy, and replaces the nonce tokens on every load.
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { build } from 'esbuild';
import type { Plugin } from 'vite';

/** The text of the template's script element that the compiled script replaces. */
export const SCRIPT_MARKER = '__VANTO_SPLASH_SCRIPT__';
const SCRIPT_SLOT = `<script>${SCRIPT_MARKER}</script>`;
// The host replaces these anywhere in an HTML page (asset_store.h).
const NONCE_TOKENS = ['__VANTO_SCRIPT_NONCE__', '__VANTO_STYLE_NONCE__'];
const STYLE_OPEN = `<style nonce="${NONCE_TOKENS[1]}">`;

function occurrences(text: string, needle: string): number {
  return text.split(needle).length - 1;
}

/**
 * Bundles src/lib/splash/entry.ts of the web folder `root` into one script.
 * The result depends only on the sources (paths in it are relative to root).
 */
export async function compileSplashScript(root: string): Promise<string> {
  const result = await build({
    absWorkingDir: root,
    entryPoints: [path.join(root, 'src/lib/splash/entry.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    platform: 'browser',
    target: 'es2020',
    legalComments: 'none',
    tsconfigRaw: {},
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}

/**
 * The page: `template` with its script slot filled by `script`. Fails when
 * the template lacks the one slot or the one nonce-carrying style element, or
 * when the script could end its element early or holds a token the host
 * replaces per load (which would break its hash).
 */
export function renderSplashPage(template: string, script: string): string {
  if (occurrences(template.toLowerCase(), '<script') !== 1 || occurrences(template, SCRIPT_SLOT) !== 1) {
    throw new Error(`splash.html must hold exactly one script element, ${SCRIPT_SLOT}`);
  }
  if (occurrences(template.toLowerCase(), '<style') !== 1 || occurrences(template, STYLE_OPEN) !== 1) {
    throw new Error(`splash.html must hold exactly one style element, opened as ${STYLE_OPEN}`);
  }
  const lower = script.toLowerCase();
  if (lower.includes('</script') || lower.includes('<!--') || lower.includes('<script')) {
    throw new Error('The splash script holds text that would end or escape its element');
  }
  if ([...NONCE_TOKENS, SCRIPT_MARKER].some((token) => script.includes(token))) {
    throw new Error('The splash script holds a placeholder token');
  }
  return template.replace(SCRIPT_SLOT, () => `<script>${script}</script>`);
}

/** Fills the script slot of splash.html in the client build's output. */
export function splashPage(): Plugin {
  let root = '';
  let ssr = false;
  return {
    name: 'vanto-splash-page',
    apply: 'build',
    configResolved(config) {
      root = config.root;
      ssr = Boolean(config.build.ssr);
    },
    async writeBundle(options) {
      if (ssr) return;
      if (!options.dir) throw new Error('The client build has no output folder');
      const file = path.join(options.dir, 'splash.html');
      const template = await readFile(file, 'utf8').catch(() => {
        throw new Error(`${file} is missing from the client build`);
      });
      await writeFile(file, renderSplashPage(template, await compileSplashScript(root)));
    },
  };
}
