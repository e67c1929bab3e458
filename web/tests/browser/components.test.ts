// Keyboard and pointer use of the shared components in Chromium.
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { describe, expect, it, vi } from 'vitest';

import { use_served_page } from '../support/chromium_page';
import { bundle_components } from '../support/svelte_bundle';

vi.setConfig({ testTimeout: 30_000 });

let page: Page;
use_served_page(
  () => bundle_components(fileURLToPath(new URL('components/page.ts', import.meta.url))),
  (p) => (page = p),
);

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const show = (kind: string, props: Record<string, unknown> = {}) => page.evaluate(([k, p]) => (globalThis as T).vantoTest.show(k, p), [kind, props] as const);
const log = () => page.evaluate(() => JSON.parse(JSON.stringify((globalThis as T).vantoTest.log)));
const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent?.replace(/\s+/g, ' ').trim() || '');

describe('Autocomplete', () => {
  it('ranks, groups and picks from the keyboard, with the combo box state for assistive technology', async () => {
    await show('autocomplete');
    const field = page.getByRole('combobox', { name: 'Venue' });
    await field.focus();
    expect(await field.getAttribute('aria-expanded')).toBe('true');
    await field.pressSequentially('st');
    const options = page.getByRole('option');
    expect((await options.allTextContents()).map((text) => text.replace(/\s+/g, ' ').trim())).toEqual(['Stoke', 'St Albans', 'East Kent Canterbury']);
    expect(await page.getByRole('listbox').getAttribute('aria-label')).toBe('Venue suggestions');
    expect(await page.getByRole('group', { name: 'Saved' }).count()).toBe(1);

    await field.press('ArrowUp');
    const last = await field.getAttribute('aria-activedescendant');
    expect(await page.locator(`[id="${last}"]`).textContent()).toContain('East Kent');
    await field.press('ArrowDown');
    await field.press('ArrowDown');
    await field.press('Enter');
    expect(await field.inputValue()).toBe('St Albans');
    expect(await field.getAttribute('aria-expanded')).toBe('false');
    expect(await log()).toEqual([
      ['input', 's'],
      ['input', 'st'],
      ['input', 'St Albans'],
      ['select', 'St Albans'],
    ]);

    // Enter without a highlight is not taken: the form submits.
    await field.press('Enter');
    expect((await log()).at(-1)).toEqual(['submit', 'St Albans']);
  });

  it('closes on Escape without letting it through, picks by pointer, and resets with its form', async () => {
    await show('autocomplete');
    const field = page.getByRole('combobox', { name: 'Venue' });
    await field.click();
    await field.pressSequentially('e');
    await page.evaluate(() => {
      const keys: string[] = ((globalThis as T).keys = []);
      window.addEventListener('keydown', function seen(e) {
        keys.push(e.key);
        if (keys.length === 1) window.removeEventListener('keydown', seen);
      });
    });
    await field.press('Escape');
    expect(await field.getAttribute('aria-expanded')).toBe('false');
    await field.press('Escape');
    // The first Escape closed the list and stopped there; the second went on.
    expect(await page.evaluate(() => (globalThis as T).keys)).toEqual(['Escape']);
    await field.fill('');
    await field.pressSequentially('kent');
    await page.getByRole('option', { name: /East Kent/ }).click();
    expect(await field.inputValue()).toBe('East Kent');
    expect(await focused()).toBe('place');
    await page.getByRole('button', { name: 'Reset' }).click();
    expect(await field.inputValue()).toBe('');
  });
});

describe('SegmentedTabs', () => {
  it('reaches only the selected tab with Tab and moves with arrows, Home and End', async () => {
    await show('tabs');
    await page.getByRole('button', { name: 'before' }).focus();
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Two 3');
    await page.keyboard.press('ArrowRight');
    expect(await focused()).toBe('Three');
    await page.keyboard.press('ArrowRight');
    expect(await focused()).toBe('One');
    await page.keyboard.press('End');
    await page.keyboard.press('Home');
    await page.getByRole('tab', { name: 'One' }).click();
    expect((await page.getByRole('tab', { selected: true }).textContent())?.trim()).toBe('One');
    expect(await log()).toEqual(['c', 'a', 'c', 'a']);
  });

  it('with a value matching no tab selects none and lets Tab reach the first', async () => {
    await show('tabs', { tabValue: 'zz' });
    expect(await page.getByRole('tab', { selected: true }).count()).toBe(0);
    await page.getByRole('button', { name: 'before' }).focus();
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('One');
  });
});

describe('Modal', () => {
  it('stacks: Escape closes the top one, Tab stays inside, focus and scrolling come back', async () => {
    await show('modals');
    await page.locator('#open').click();
    expect(await page.evaluate(() => document.documentElement.style.overflow)).toBe('hidden');
    expect(await page.getByRole('dialog', { name: 'First' }).isVisible()).toBe(true);
    // The first field has the focus; Tab wraps both ways.
    expect(await focused()).toBe('a');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('open2');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('Close');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('a');
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('Close');
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('open2');

    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Second' }).waitFor();
    expect(await page.evaluate(() => (globalThis as T).vantoTest.open_count())).toBe(2);
    await page.keyboard.press('Escape');
    expect(await log()).toEqual(['close second']);
    expect(await focused()).toBe('open2');
    expect(await page.evaluate(() => document.documentElement.style.overflow)).toBe('hidden');

    await page.keyboard.press('Escape');
    expect(await log()).toEqual(['close second', 'close first']);
    expect(await focused()).toBe('open');
    expect(await page.evaluate(() => document.documentElement.style.overflow)).toBe('');
  });

  it('closes from the scrim', async () => {
    await show('modals');
    await page.locator('#open').click();
    await page.mouse.click(5, 5);
    expect(await log()).toEqual(['close first']);
  });
});

describe('PistesEditor', () => {
  it('adds the proposed range, named pistes with Enter, removes one and sends typed names', async () => {
    await show('pistes', { initial: ['1', '2', '3', '4', '5', '6', '7', '8'] });
    expect(await page.locator('#pistes-from').getAttribute('placeholder')).toBe('9');
    expect(await page.locator('#pistes-to').getAttribute('placeholder')).toBe('16');
    await page.getByRole('group', { name: 'Pistes' }).getByRole('button', { name: 'Add' }).first().click();
    expect(await page.getByText('16 pistes').count()).toBe(1);
    await page.locator('#pistes-from').fill('5');
    await page.locator('#pistes-to').fill('3');
    await page.locator('#pistes-to').press('Enter');
    expect(await page.getByText('16 pistes').count()).toBe(1);
    await page.getByRole('button', { name: 'Remove piste 16' }).click();
    await page.getByLabel('Add named piste').fill('Finals');
    await page.getByLabel('Add named piste').press('Enter');
    await page.getByLabel('Add named piste').fill('Red');
    await page.getByRole('button', { name: 'Save' }).click();
    expect(await log()).toEqual(['1-15, Finals, Red']);
    await page.getByRole('button', { name: 'Clear all' }).click();
    expect(await page.getByText('No pistes added yet.').count()).toBe(1);
  });
});

describe('CopyButton', () => {
  it('copies without the clipboard API on a plain page and says so politely', async () => {
    await show('copy');
    await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true }));
    const button = page.getByRole('button', { name: 'Copy code' });
    await button.click();
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    expect(await page.locator('[aria-live="polite"]').textContent()).toBe('Copied');
    await page.getByRole('button', { name: 'Copy code' }).waitFor();
  });
});

describe('actions', () => {
  it('click_outside tells of presses outside only; focus_trap wraps over what Tab can reach', async () => {
    await show('tabs');
    await page.evaluate(() => {
      const v = (globalThis as T).vantoTest;
      const box = document.createElement('div');
      box.innerHTML = '<button id="in1">1</button><input id="hid" type="hidden"><button id="in2">2</button><button disabled>3</button>';
      document.body.append(box);
      const presses: string[] = ((globalThis as T).presses = []);
      v.click_outside(box, (e: MouseEvent) => presses.push((e.target as HTMLElement).textContent ?? ''));
      v.focus_trap(box);
    });
    await page.locator('#in2').click();
    await page.getByRole('button', { name: 'before' }).click();
    expect(await page.evaluate(() => (globalThis as T).presses)).toEqual(['before']);
    await page.locator('#in2').focus();
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('in1');
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('in2');
  });
});
