// Mounts the print harnesses, for the print tests in Chromium and in the
// program's window, and for the print benchmark.
import { mount, unmount } from 'svelte';

import ElementHarness from './ElementHarness.svelte';
import PrintHarness from './PrintHarness.svelte';
import UndoHarness from './UndoHarness.svelte';
import { many_pools, pools_then_table, table_only, type Fixture } from './fixtures';
import { print_element, print_part, set_print_call } from '../../../src/lib/print/print';
import { offer_download } from '../../../src/lib/host/download';

const HARNESSES = { console: PrintHarness, element: ElementHarness, undo: UndoHarness } as const;
const FIXTURES: Record<string, (...args: never[]) => Fixture> = { pools_then_table, table_only, many_pools };

let current: ReturnType<typeof mount> | null = null;

/** The print call answered from outside: each call waits until `answer_print` is called. */
const requests: { part: string | null; landscape: boolean; at: number; done: () => void }[] = [];
function hold_prints(): void {
  set_print_call(
    () =>
      new Promise<void>((done) => {
        requests.push({
          part: document.querySelector('[data-print-part]')?.getAttribute('data-print-part') ?? null,
          landscape: [...document.querySelectorAll('style')].some((s) => /size: landscape/.test(s.textContent ?? '')),
          at: performance.now(),
          done,
        });
      }),
  );
}

(globalThis as Record<string, unknown>).vantoPrint = {
  fixture(name: string, ...args: never[]): Fixture {
    return FIXTURES[name](...args);
  },
  show(kind: keyof typeof HARNESSES, props: Record<string, unknown> = {}) {
    if (current) unmount(current);
    document.body.replaceChildren();
    const target = document.createElement('div');
    document.body.append(target);
    current = mount(HARNESSES[kind] as never, { target, props });
  },
  hold_prints,
  requests,
  /** Answers the oldest print request (the dialog closes, printed or cancelled). */
  answer_print() {
    requests.shift()?.done();
  },
  browser_prints() {
    set_print_call(null);
  },
  print_part: (part: string) => print_part(document.querySelector('main')!, part),
  print_element: (selector: string, landscape = false) => print_element(document.querySelector<HTMLElement>(selector)!, landscape),
  marks: () =>
    document.querySelectorAll('[data-print-part],[data-print-target],[data-print-ancestor],[data-print-active],[data-print-path],[data-print-scope]').length,
  open_folds: () => document.querySelectorAll('details[open]').length,
  download: (name: string, text: string) => offer_download(name, 'text/csv', text),
};
