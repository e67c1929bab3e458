// The splash window's behaviour. The build compiles this module (through
// entry.ts) into the one inline script of splash.html, whose hash goes into
// the page's content security policy. That policy admits no style attributes,
// so widths are set through element.style, never through a style attribute.
import { appVersion, invoke, listen, startDragging } from '../host/door';
import { splash_texts, type SplashTexts } from './texts';

/** How long the skip button stays hidden unless an update is announced. */
export const SKIP_DELAY_MS = 1500;

interface SplashElements {
  version: HTMLElement;
  progress: HTMLElement; // the progress bar's track, role progressbar
  bar: HTMLElement;
  status: HTMLElement;
  skip: HTMLButtonElement;
}

function element<T extends HTMLElement>(doc: Document, id: string): T {
  const found = doc.getElementById(id);
  if (found === null) throw new Error(`splash.html lacks #${id}`);
  return found as T;
}

function nonEmptyText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

const ignore = () => {};

/**
 * Wires the splash page in `doc` (which must hold the elements #version,
 * #progress, #bar, #status and #skip) to the desktop host, in the language of
 * `texts`. Without a host the page stays as drawn apart from the timed skip
 * button, and nothing throws.
 */
export function startSplash(doc: Document, texts: SplashTexts = splash_texts(doc.defaultView?.navigator?.language)): void {
  const el: SplashElements = {
    version: element(doc, 'version'),
    progress: element(doc, 'progress'),
    bar: element(doc, 'bar'),
    status: element(doc, 'status'),
    skip: element<HTMLButtonElement>(doc, 'skip'),
  };
  doc.documentElement.lang = texts.lang;
  el.progress.setAttribute('aria-label', texts.opening);
  el.skip.textContent = texts.skip;
  let updateVersion: string | null = null; // the version being installed, once announced
  let skipped = false;

  // Once the user chose to skip, update progress must not replace "Opening app…".
  const setStatus = (text: string) => {
    if (!skipped) el.status.textContent = text;
  };
  const showSkip = () => {
    el.skip.hidden = false;
  };
  const showVersion = (version: unknown) => {
    if (nonEmptyText(version)) el.version.textContent = `v${version}`;
  };

  setTimeout(showSkip, SKIP_DELAY_MS);

  appVersion().then(showVersion, ignore);
  listen('app-version', showVersion);

  listen('update-available', (version) => {
    showSkip();
    if (!nonEmptyText(version)) return;
    updateVersion = version;
    setStatus(texts.updating(version));
  });

  listen('updating', (progress) => {
    showSkip();
    if (typeof progress !== 'number' || !Number.isFinite(progress)) return;
    const pct = Math.min(100, Math.max(0, Math.round(100 * progress)));
    el.progress.classList.add('determinate');
    el.progress.setAttribute('aria-valuenow', String(pct));
    el.bar.style.width = `${pct}%`;
    if (updateVersion !== null) setStatus(texts.updatingProgress(updateVersion, pct));
  });

  el.skip.addEventListener('click', () => {
    if (skipped) return;
    el.status.textContent = texts.openingApp;
    skipped = true;
    el.skip.disabled = true;
    invoke('skip_update').catch(ignore);
  });

  // The window has no title bar: the page itself moves it, except on the button.
  doc.body.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (target?.closest?.('button')) return;
    startDragging().catch(ignore);
  });
}
