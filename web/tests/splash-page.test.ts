// Runs the real splash page (the template with the compiled script, as the
// build writes it) in a DOM with a fake host and a clock the test moves.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { JSDOM, VirtualConsole } from 'jsdom';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import { compileSplashScript, renderSplashPage } from '../vite-plugins/splash-page';
import { type FakeHost, fakeHost, settle } from './support/fake-host';

const WEB_ROOT = fileURLToPath(new URL('..', import.meta.url));
let page = '';

beforeAll(async () => {
  page = renderSplashPage(readFileSync(`${WEB_ROOT}/static/splash.html`, 'utf8'), await compileSplashScript(WEB_ROOT));
});

// setTimeout of the page's window, advanced by hand.
class Clock {
  private now = 0;
  private timers: Array<{ at: number; run: () => void }> = [];

  setTimeout = (run: () => void, ms = 0) => {
    this.timers.push({ at: this.now + ms, run });
    return this.timers.length;
  };

  advance(ms: number) {
    this.now += ms;
    const due = this.timers.filter((t) => t.at <= this.now);
    this.timers = this.timers.filter((t) => t.at > this.now);
    for (const t of due) t.run();
  }
}

let open: JSDOM[] = [];
afterEach(() => {
  for (const dom of open) dom.window.close();
  open = [];
});

async function openSplash(host: FakeHost | null, language?: string) {
  const errors: unknown[] = [];
  const virtualConsole = new VirtualConsole();
  virtualConsole.on('jsdomError', (e) => errors.push(e));
  const clock = new Clock();
  const dom = new JSDOM(page, {
    runScripts: 'dangerously',
    virtualConsole,
    beforeParse(window) {
      Object.assign(window, { setTimeout: clock.setTimeout });
      if (host) Object.assign(window, { __VANTO__: host });
      if (language) Object.defineProperty(window.navigator, 'language', { value: language });
    },
  });
  open.push(dom);
  await settle();
  const doc = dom.window.document;
  const byId = (id: string) => doc.getElementById(id) as HTMLElement;
  return {
    dom,
    doc,
    clock,
    errors,
    version: byId('version'),
    progress: byId('progress'),
    bar: byId('bar'),
    status: byId('status'),
    skip: byId('skip') as HTMLButtonElement,
    press(target: Element, button = 0) {
      target.dispatchEvent(new dom.window.MouseEvent('mousedown', { bubbles: true, button }));
    },
  };
}

describe('splash page as drawn', () => {
  it('shows the product, an empty version and status, a labelled bar and a hidden skip button', async () => {
    const s = await openSplash(fakeHost({ version: () => new Promise(() => {}) }));
    expect(s.doc.querySelector('h1')?.textContent).toBe('vanto');
    expect(s.version.textContent).toBe('');
    expect(s.status.textContent).toBe('');
    expect(s.progress.getAttribute('role')).toBe('progressbar');
    expect(s.progress.getAttribute('aria-label')).toBe('Opening vanto');
    expect(s.progress.hasAttribute('aria-valuenow')).toBe(false);
    expect(s.skip.hidden).toBe(true);
    expect(s.skip.textContent).toBe('Skip and open app');
    expect(s.errors).toEqual([]);
  });

  it('has one inline script and one style element carrying the nonce token', () => {
    const doc = new JSDOM(page).window.document;
    expect(doc.querySelectorAll('script').length).toBe(1);
    expect(doc.querySelector('script')?.hasAttribute('src')).toBe(false);
    expect([...doc.querySelectorAll('style')].map((s) => s.getAttribute('nonce'))).toEqual(['__VANTO_STYLE_NONCE__']);
    // The policy admits no style attributes: everything is in the nonce'd element.
    expect(doc.querySelectorAll('[style]').length).toBe(0);
  });

  it('takes its colours from the light or dark preference and stops the bar for reduced motion', async () => {
    const s = await openSplash(null);
    const rules = [...(s.doc.styleSheets[0].cssRules as unknown as CSSRule[])];
    const media = (query: string) => rules.find((r): r is CSSMediaRule => 'media' in r && (r as CSSMediaRule).media.mediaText === query);
    const style = (list: Iterable<CSSRule>, selector: string) => [...list].find((r): r is CSSStyleRule => (r as CSSStyleRule).selectorText === selector)?.style;
    const palette = (decl?: CSSStyleDeclaration) => ['--paper', '--ink', '--accent'].map((p) => decl?.getPropertyValue(p).trim());

    expect(palette(style(rules, ':root'))).toEqual(['#fff', '#0b0c0c', '#00703c']);
    expect(palette(style(media('(prefers-color-scheme: dark)')!.cssRules, ':root'))).toEqual(['#111318', '#f3f4f6', '#009954']);
    expect(style(rules, '.bar')?.width).toBe('30%');
    expect(style(rules, '.bar')?.animation).toContain('1.1s');
    expect(style(media('(prefers-reduced-motion: reduce)')!.cssRules, '.bar')?.animation).toBe('none');
  });
});

describe('version line', () => {
  it('shows the host version and then each non-empty app-version payload', async () => {
    const host = fakeHost();
    const s = await openSplash(host);
    expect(s.version.textContent).toBe('v0.1.321');
    for (const ignored of ['', null, 7]) host.emit('app-version', ignored);
    expect(s.version.textContent).toBe('v0.1.321');
    host.emit('app-version', '0.1.322');
    expect(s.version.textContent).toBe('v0.1.322');
  });

  it('stays empty when the host cannot tell the version', async () => {
    const refusal = 'Command plugin:app|version not allowed by ACL';
    const s = await openSplash(fakeHost({ version: () => Promise.reject(refusal) }));
    expect(s.version.textContent).toBe('');
    expect(s.errors).toEqual([]);
  });
});

describe('skip button visibility', () => {
  it('appears after 1,500 ms with no update announced', async () => {
    const s = await openSplash(fakeHost());
    s.clock.advance(1499);
    expect(s.skip.hidden).toBe(true);
    s.clock.advance(1);
    expect(s.skip.hidden).toBe(false);
  });

  it.each([
    ['update-available', '0.2.0'],
    ['updating', 0.1],
  ])('appears at once on %s', async (event, payload) => {
    const host = fakeHost();
    const s = await openSplash(host);
    host.emit(event, payload);
    expect(s.skip.hidden).toBe(false);
  });
});

describe('update progress', () => {
  it('announces the version, then shows determinate progress with it', async () => {
    const host = fakeHost();
    const s = await openSplash(host);
    host.emit('update-available', '0.2.0');
    expect(s.status.textContent).toBe('Updating to 0.2.0…');
    expect(s.progress.classList.contains('determinate')).toBe(false);
    host.emit('updating', 0.424);
    expect(s.status.textContent).toBe('Updating to 0.2.0… 42%');
    expect(s.progress.classList.contains('determinate')).toBe(true);
  });

  it.each([
    [0, 0],
    [0.005, 1],
    [0.424, 42],
    [0.999, 100],
    [1, 100],
    [-0.2, 0],
    [1.7, 100],
  ])('progress %d gives a bar of %d %%', async (progress, pct) => {
    const host = fakeHost();
    const s = await openSplash(host);
    host.emit('updating', progress);
    expect(s.bar.style.width).toBe(`${pct}%`);
    expect(s.progress.getAttribute('aria-valuenow')).toBe(String(pct));
    // No version was announced, so the status says nothing about one.
    expect(s.status.textContent).toBe('');
  });

  it('ignores progress that is not a number', async () => {
    const host = fakeHost();
    const s = await openSplash(host);
    host.emit('update-available', '0.2.0');
    for (const bad of ['0.5', null, Number.NaN, Number.POSITIVE_INFINITY]) host.emit('updating', bad);
    expect(s.bar.style.width).toBe('');
    expect(s.progress.hasAttribute('aria-valuenow')).toBe(false);
    expect(s.status.textContent).toBe('Updating to 0.2.0…');
  });
});

describe('in the browser’s language', () => {
  it.each([
    ['de-AT', 'de-AT', 'Überspringen und App öffnen', 'vanto wird geöffnet', 'Update auf 0.2.0 … 42 %', 'App wird geöffnet …'],
    ['ja', 'ja', 'スキップしてアプリを開く', 'vanto を起動しています', '0.2.0 に更新しています… 42%', 'アプリを開いています…'],
    ['tr-TR', 'en-GB', 'Skip and open app', 'Opening vanto', 'Updating to 0.2.0… 42%', 'Opening app…'],
  ])('%s: the page, its bar, the update and the skip speak it', async (language, lang, skip, bar, progress, opening) => {
    const host = fakeHost();
    const s = await openSplash(host, language);
    expect([s.doc.documentElement.lang, s.skip.textContent, s.progress.getAttribute('aria-label')]).toEqual([lang, skip, bar]);
    host.emit('update-available', '0.2.0');
    host.emit('updating', 0.424);
    expect(s.status.textContent).toBe(progress);
    s.skip.click();
    expect(s.status.textContent).toBe(opening);
  });
});

describe('skip click', () => {
  it('acts once: disables the button, says "Opening app…" and asks the host to skip', async () => {
    const host = fakeHost();
    const s = await openSplash(host);
    host.emit('update-available', '0.2.0');
    s.skip.click();
    expect(s.skip.disabled).toBe(true);
    expect(s.status.textContent).toBe('Opening app…');
    s.skip.disabled = false; // even a click that gets through sends nothing more
    s.skip.click();
    await settle();
    expect(host.invoked).toEqual([{ command: 'skip_update' }]);
    host.emit('updating', 0.5);
    expect(s.status.textContent).toBe('Opening app…');
  });

  it('ignores a failed skip_update', async () => {
    const host = fakeHost({ invoke: () => Promise.reject('Command skip_update not allowed by ACL') });
    const s = await openSplash(host);
    s.clock.advance(1500);
    s.skip.click();
    await settle();
    expect(s.status.textContent).toBe('Opening app…');
    expect(s.errors).toEqual([]);
  });
});

describe('drag regions', () => {
  it.each([
    ['the body', 'body', 0, 1],
    ['the main block', 'main', 0, 1],
    ['the heading inside main', 'h1', 0, 1],
    ['the skip button', '#skip', 0, 0],
    ['the body with the secondary button', 'body', 2, 0],
  ])('a mousedown on %s', async (_, selector, button, drags) => {
    const host = fakeHost();
    const s = await openSplash(host);
    s.skip.hidden = false;
    s.press(s.doc.querySelector(selector)!, button);
    await settle();
    expect(host.dragStarts).toBe(drags);
  });

  it('ignores a failed drag', async () => {
    const host = fakeHost({ startDragging: () => Promise.reject('no drag') });
    const s = await openSplash(host);
    s.press(s.doc.body);
    await settle();
    expect(host.dragStarts).toBe(1);
    expect(s.errors).toEqual([]);
  });
});

describe('in a plain browser', () => {
  it('runs without a host: no errors, the timed button, and a click that only says so', async () => {
    const s = await openSplash(null);
    s.press(s.doc.body);
    s.clock.advance(1500);
    expect(s.skip.hidden).toBe(false);
    s.skip.click();
    await settle();
    expect(s.status.textContent).toBe('Opening app…');
    expect(s.errors).toEqual([]);
  });

  it('survives a host whose every call throws', async () => {
    const fail = () => {
      throw 'broken';
    };
    const broken = { invoke: fail, listen: fail, window: { startDragging: fail }, app: { version: fail } };
    const s = await openSplash(broken as unknown as FakeHost);
    s.press(s.doc.body);
    s.clock.advance(1500);
    s.skip.click();
    await settle();
    expect(s.errors).toEqual([]);
    expect(s.status.textContent).toBe('Opening app…');
  });
});
