// One Chromium tab on a served test page for the tests of one file: opened
// before they run, closed after them.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

import { find_chromium, launch, serve, type Browser, type ServedPage } from './chromium';

/** Serves the script `script()` makes and hands its open tab to `opened`. */
export function use_served_page(script: () => Promise<string>, opened: (page: Page) => void): void {
  const executable = find_chromium();
  let browser: Browser | undefined;
  let served: ServedPage | undefined;
  beforeAll(async () => {
    if (executable === null) throw new Error('chromium is not on PATH: run scripts/setup');
    served = await serve(await script());
    browser = await launch(executable);
    const page = await browser.context.newPage();
    await page.goto(served.url);
    opened(page);
  }, 60_000);
  afterAll(async () => {
    await browser?.close();
    await served?.close();
  });
}
