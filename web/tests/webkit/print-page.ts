// Runs in the program's own window (WebKitGTK): the console's pools part and
// a download, for tests/platform/print_window_test.cc, which answers the
// print request itself and reads what the page reports.
import '../browser/print/page';
import { pools_then_table } from '../browser/print/fixtures';

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
const report = (value: Record<string, unknown>) => (globalThis as T).__VANTO__?.invoke('report', value);
const p = (globalThis as T).vantoPrint;

p.show('console', { ...pools_then_table(20, [7, 7, 6]), tab: 'pools' });
window.addEventListener('afterprint', () => void report({ afterprint: p.marks() }));
(globalThis as T).vantoWindow = {
  /** Ctrl+P as the user presses it; the print returns before this does. */
  print() {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true, cancelable: true }));
    // The part prints after the page has shown its printed-at time.
    setTimeout(() => void report({ printed: p.marks() }), 500);
  },
  download: (name: string, text: string) => p.download(name, text),
};
requestAnimationFrame(() => void report({ ready: true }));
