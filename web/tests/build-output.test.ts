// What the program embeds from build/ (the asset table, the policy hashes of
// the pages' inline scripts) and what the LAN server relies on. Runs when a
// build exists: `npm run build` first (or `npm run verify`).
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

import { compileSplashScript, renderSplashPage } from '../vite-plugins/splash-page';
import { BUILD } from './support/web_build';

const WEB_ROOT = fileURLToPath(new URL('..', import.meta.url));
const IMMUTABLE_FOLDERS = ['assets', 'chunks', 'nodes', 'entry'];

// Paths relative to `root`, with "/" between folders, sorted.
function filesUnder(root: string, folder = ''): string[] {
  return readdirSync(path.join(root, folder), { withFileTypes: true })
    .flatMap((entry) => {
      const rel = folder === '' ? entry.name : `${folder}/${entry.name}`;
      return entry.isDirectory() ? filesUnder(root, rel) : [rel];
    })
    .sort();
}

const read = (file: string) => readFileSync(path.join(BUILD, file), 'utf8');
const parse = (file: string) => new JSDOM(read(file)).window.document;
const inlineScripts = (doc: Document) => [...doc.querySelectorAll('script')].filter((s) => !s.hasAttribute('src'));

describe.skipIf(!existsSync(BUILD))('production build', () => {
  it('holds the two pages, the version file and content-hashed files under _app/immutable only', () => {
    const files = filesUnder(BUILD);
    const fixed = ['index.html', 'splash.html', '_app/version.json'];
    expect(files).toEqual(expect.arrayContaining(fixed));
    const immutable = /^_app\/immutable\/(assets|chunks|nodes|entry)\/[^/]*[A-Za-z0-9_-]{8}\.[a-z0-9]+$/;
    const strays = files.filter((f) => !fixed.includes(f) && !immutable.test(f));
    expect(strays).toEqual([]);
    for (const folder of IMMUTABLE_FOLDERS) {
      expect(
        files.some((f) => f.startsWith(`_app/immutable/${folder}/`)),
        folder,
      ).toBe(true);
    }
  });

  it('carries the fixed build version', () => {
    expect(read('_app/version.json')).toBe('{"version":"1796845136879"}');
  });

  it('boots the router from index.html with one inline script and only files of the build', () => {
    const html = read('index.html');
    const doc = parse('index.html');
    expect(doc.documentElement.lang).toBe('en-GB');
    expect(doc.title).toBe('vanto');
    expect(doc.querySelector('meta[name="theme-color"]')?.getAttribute('content')).toBe('#0b0c0c');
    const scripts = inlineScripts(doc);
    expect(scripts.length).toBe(1);
    expect(scripts[0].textContent).toContain('base: ""');
    expect(scripts[0].textContent).toContain('kit.start(app, element)');
    expect(html).not.toMatch(/(src|href)="(https?:)?\/\//);
    const referenced = [...html.matchAll(/(?:href="|import\(")\/(_app\/[^"]+)"/g)].map((m) => m[1]);
    expect(referenced.length).toBeGreaterThan(0);
    for (const file of referenced) expect(existsSync(path.join(BUILD, file)), file).toBe(true);
  });

  it('ships splash.html with its compiled script and the style nonce token', async () => {
    const template = readFileSync(path.join(WEB_ROOT, 'static/splash.html'), 'utf8');
    expect(read('splash.html')).toBe(renderSplashPage(template, await compileSplashScript(WEB_ROOT)));
    const doc = parse('splash.html');
    expect(inlineScripts(doc).length).toBe(1);
    expect(doc.querySelectorAll('script').length).toBe(1);
    expect(doc.querySelector('style')?.getAttribute('nonce')).toBe('__VANTO_STYLE_NONCE__');
    // The host gives every token occurrence its own nonce; only the style element may carry one.
    expect(read('splash.html').split('__VANTO_STYLE_NONCE__').length - 1).toBe(1);
    expect(read('splash.html')).not.toContain('__VANTO_SCRIPT_NONCE__');
  });
});
