// The printed parts in Chromium: each part printed with the print call
// answered by a PDF of the page while the marks are on, read back with
// poppler's pdftotext and pdfinfo; QR codes read back from screenshots;
// the console's undo shortcut and its prompt before leaving.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import jsQR from 'jsqr';
import type { Page } from 'playwright-core';
import { afterAll, describe, expect, it, vi } from 'vitest';

import { use_served_page } from '../support/chromium_page';
import { bundle_components } from '../support/svelte_bundle';

vi.setConfig({ testTimeout: 60_000 });

let page: Page;
use_served_page(
  () => bundle_components(fileURLToPath(new URL('print/page.ts', import.meta.url))),
  (p) => (page = p),
);
const scratch = mkdtempSync(path.join(tmpdir(), 'vanto-print-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const call = <R>(fn: string, ...args: unknown[]): Promise<R> =>
  page.evaluate(([f, a]) => (globalThis as T).vantoPrint[f as string](...(a as unknown[])), [fn, args] as const) as Promise<R>;

async function show_console(fixture: string, args: unknown[], tab: string): Promise<void> {
  await page.evaluate(
    ([name, a, t]) => {
      const p = (globalThis as T).vantoPrint;
      p.show('console', { ...p.fixture(name, ...(a as unknown[])), tab: t });
      p.hold_prints();
    },
    [fixture, args, tab] as const,
  );
}

interface Printed {
  text: string;
  pages: string[];
  width: number;
  height: number;
  part: string | null;
}

/** Waits for the page's print call, makes the PDF while it waits, then lets the print return. */
async function printed(): Promise<Printed> {
  await page.waitForFunction(() => (globalThis as T).vantoPrint.requests.length > 0);
  const part = await page.evaluate(() => (globalThis as T).vantoPrint.requests[0].part as string | null);
  const pdf = await page.pdf({ preferCSSPageSize: true, printBackground: true });
  await call('answer_print');
  const file = path.join(scratch, `${Math.random().toString(36).slice(2)}.pdf`);
  writeFileSync(file, pdf);
  const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info)!;
  return { text, pages: text.split('\f').filter((p) => p.trim() !== ''), width: Number(size[1]), height: Number(size[2]), part };
}

describe('printing a part', () => {
  it('prints the pools of the open pools tab on Ctrl+P: one pool per page with its bouts and both footers, nothing else', async () => {
    await show_console('pools_then_table', [20, [7, 7, 6]], 'pools');
    await page.keyboard.press('Control+p');
    const pdf = await printed();
    expect(pdf.part).toBe('pools');
    expect(pdf.pages).toHaveLength(3);
    pdf.pages.forEach((p, i) => {
      expect(p).toContain(`Pool ${i + 1}`);
      expect(p).toMatch(/ v /);
      expect(p).toContain('Referee’s signature');
      expect(p).toContain('Fencers’ verification');
    });
    // The pool referee entered as an address is written as nothing.
    expect(pdf.pages[1]).toContain('Referee 1');
    for (const other of ['EDITOR', 'TABS', 'Signature\n', 'Table of', 'Ranking after', 'ref.one@example.org', 'Hall A']) expect(pdf.text).not.toContain(other);
    expect(await call('marks')).toBe(0);
    // The fold the pools sit in was opened for the print and closed again.
    expect(await call('open_folds')).toBe(0);
  });

  it('prints a table of 64 on landscape pages', async () => {
    await show_console('table_only', [64], 'elimination');
    await page.keyboard.press('Control+p');
    const pdf = await printed();
    expect(pdf.part).toBe('tableau');
    expect(pdf.width).toBeGreaterThan(pdf.height);
    expect(pdf.text).toContain('Table of 64');
    expect(pdf.text).toContain('FAMILY64');
    expect(pdf.text).not.toContain('EDITOR');
    // Back to portrait afterwards.
    expect(await page.evaluate(() => [...document.querySelectorAll('style')].some((s) => /size: landscape/.test(s.textContent ?? '')))).toBe(false);
  });

  it('writes each ready bout on a slip, an address given as its referee as nothing', async () => {
    await show_console('pools_then_table', [20, [7, 7, 6]], 'pools');
    const printing = call('print_part', 'slips');
    const pdf = await printed();
    expect(pdf.part).toBe('slips');
    const slips = pdf.text.split(/Autumn Open · Senior Men’s Épée/).slice(1);
    expect(slips.length).toBeGreaterThan(2);
    expect(pdf.text).not.toContain('invited@example.org');
    // The bout whose referee is an address shows an empty referee; the others their referee.
    expect(slips.find((s) => s.includes('Piste 99'))).toMatch(/Piste 99\s+Referee\s*\n/);
    expect(slips.some((s) => /Piste \d+\s+Referee Referee \d/.test(s))).toBe(true);
    expect(pdf.text).toContain('To 15 hits. Winner');
    expect(await printing).toBe(true);
  });

  it('leaves no mark and closes the folds again when the dialog is cancelled', async () => {
    await show_console('pools_then_table', [20, [7, 7, 6]], 'pools');
    await page.keyboard.press('Control+p');
    await page.waitForFunction(() => (globalThis as T).vantoPrint.requests.length > 0);
    expect(await call('marks')).toBeGreaterThan(0);
    expect(await call('open_folds')).toBe(1);
    await call('answer_print');
    await page.waitForFunction(() => (globalThis as T).vantoPrint.marks() === 0);
    expect(await call('open_folds')).toBe(0);
  });

  it('lets the browser print the page as usual on a tab without a part', async () => {
    await show_console('pools_then_table', [20, [7, 7, 6]], 'format');
    await page.evaluate(() => {
      (globalThis as T).printedPage = 0;
      window.print = () => void (globalThis as T).printedPage++;
    });
    await page.keyboard.press('Control+p');
    expect(await page.evaluate(() => [(globalThis as T).printedPage, (globalThis as T).vantoPrint.requests.length])).toEqual([1, 0]);
  });
});

describe('printing an element', () => {
  it('prints the captain cards alone, and clears its marks', async () => {
    await call('show', 'element', { kind: 'captain' });
    await call('hold_prints');
    const printing = call('print_element', '#cards');
    const pdf = await printed();
    await printing;
    expect(pdf.text).toContain('Team code');
    expect(pdf.text).toContain('K7M4');
    expect(pdf.text).toContain('Q2ZX');
    expect(pdf.text).toContain('Scan or enter this code at the live event page');
    for (const other of ['ON SCREEN ONLY', 'Captain access', 'Team captain check-in', 'Wolves (4–5–6)']) expect(pdf.text).not.toContain(other);
    expect(await call('marks')).toBe(0);
  });
});

describe('QR codes', () => {
  const VALUES = ['0123456789012345', 'HTTP://10.0.0.5:8080/CAPTAIN', 'http://10.0.0.5:8080/captain/c1?event=e1&team=t1&code=K7M4', 'Équipe Zoë · 東京 ✓'];

  it('decode from a screenshot to the text they hold, whatever the mode', async () => {
    await call('show', 'element', { kind: 'qr', values: VALUES });
    const read: (string | null)[] = [];
    for (let i = 0; i < VALUES.length; i++) {
      const png = await page.locator(`[data-case="${i}"] svg`).screenshot();
      const pixels = await page.evaluate(async (b64) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const ctx = canvas.getContext('2d')!;
        ctx.drawImage(bitmap, 0, 0);
        return { w: bitmap.width, h: bitmap.height, data: Array.from(ctx.getImageData(0, 0, bitmap.width, bitmap.height).data) };
      }, png.toString('base64'));
      read.push(jsQR(Uint8ClampedArray.from(pixels.data), pixels.w, pixels.h)?.data ?? null);
    }
    expect(read).toEqual(VALUES);
    // Each code carries its text as a label beside it.
    expect(await page.locator('figcaption').allTextContents()).toEqual(VALUES);
  });
});

describe('undo in the console', () => {
  it('undoes with Ctrl+Z outside fields, not in a score field or while a dialog is open', async () => {
    await call('show', 'undo');
    const value = () => page.getByTestId('value').textContent();
    await page.getByRole('button', { name: 'Score' }).click();
    expect(await page.getByTestId('undo').textContent()).toBe('Undo the last tableau score');
    await page.getByRole('spinbutton', { name: 'Score field' }).focus();
    await page.keyboard.press('Control+z');
    expect(await value()).toContain('"winner":0');
    await page.getByRole('button', { name: 'Open dialog' }).click();
    await page.getByRole('dialog', { name: 'A dialog' }).waitFor();
    await page.keyboard.press('Control+z');
    expect(await value()).toContain('"winner":0');
    await page.getByRole('button', { name: 'Close' }).click();
    await page.getByRole('checkbox', { name: 'Here' }).focus();
    await page.keyboard.press('Control+Shift+z');
    expect(await value()).toContain('"winner":0');
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => document.querySelector('[data-testid="value"]')?.textContent === 'null');
    expect(await page.getByTestId('undo').textContent()).toBe('nothing to undo');
  });

  it('asks before the page is left while a write is in flight', async () => {
    const other = await page.context().newPage();
    const asked: string[] = [];
    other.on('dialog', (d) => {
      asked.push(d.type());
      void d.dismiss();
    });
    await other.goto(page.url());
    await other.evaluate(() => (globalThis as T).vantoPrint.show('undo', { hold: true }));
    await other.getByRole('button', { name: 'Score' }).click();
    await expect.poll(() => other.getByTestId('undo').textContent()).toBe('Undo the last tableau score');
    await other.close({ runBeforeUnload: true });
    await expect.poll(() => asked).toEqual(['beforeunload']);
    expect(other.isClosed()).toBe(false);
    // The tab goes with the browser; without the console nothing holds it.
    await other.evaluate(() => (globalThis as T).vantoPrint.show('element', { kind: 'qr' }));
  });
});
