// Printing from the console: one part of the page (its pools, its table, its
// slips, ...) or one element of any page (a relay sheet, captain cards, the
// venue poster, the timetable). The part or element and its ancestors are
// marked, the print rules hide everything else, the browser's print runs,
// and every mark goes again, also when the dialog is cancelled.
import { on_print } from '../host/window_events';
import { open_count } from '../ui/modal_stack';
import './print.css';
import { hold_print_copies } from './printing.svelte';

/** The browser's print; a promise when something else answers it (tests). */
export type PrintCall = () => void | Promise<void>;

let print_call: PrintCall = () => window.print();

/** Puts another print call in place of the browser's (null: the browser's again). */
export function set_print_call(call: PrintCall | null): void {
  print_call = call ?? (() => window.print());
}

const PART = 'data-print-part';
const TARGET = 'data-print-target';
const ANCESTOR = 'data-print-ancestor';
const ACTIVE = 'data-print-active';
const PATH = 'data-print-path';
const SCOPE = 'data-print-scope';
const LANDSCAPE_PAGE = '@page { size: landscape; margin: 10mm; }';

/** The part an open tab prints: entries, results, a pools tab itself, an elimination tab its tableau; null for the others. */
export function tab_part(tab: string): string | null {
  if (tab === 'entries' || tab === 'results' || /^pools(-\d+)?$/.test(tab)) return tab;
  const m = /^elimination(-\d+)?$/.exec(tab);
  return m ? `tableau${m[1] ?? ''}` : null;
}

export const is_landscape_part = (part: string): boolean => part.startsWith('tableau');

/** "HH:MM" of the local time. */
export const print_time = (at: Date): string => `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;

/** The header's meta line: the known items joined by " · ". */
export const meta_line = (items: readonly (string | null | undefined)[]): string => items.filter((x): x is string => !!x && x.trim() !== '').join(' · ');

function landscape_page(doc: Document): HTMLStyleElement {
  const style = doc.createElement('style');
  style.textContent = LANDSCAPE_PAGE;
  doc.head.append(style);
  return style;
}

const next_frame = (): Promise<void> => new Promise((resolve) => requestAnimationFrame(() => resolve()));

export interface PrintPartOptions {
  /** Sets the console's printed-at time (HH:MM) for its header. */
  printedAt?: (time: string) => void;
  /** Resolves once the page shows the printed-at time; the next frame unless given. */
  update?: () => Promise<void>;
  now?: () => Date;
}

/** The section of the console that carries a part name. */
export const part_element = (main: ParentNode, part: string): HTMLElement | null => main.querySelector<HTMLElement>(`[data-part="${CSS.escape(part)}"]`);

/**
 * Prints one part of the console: the part and its ancestors up to `main`
 * are marked, closed folds among them opened, a tableau printed landscape.
 * False, printing nothing, when the page has no such part.
 */
export async function print_part(main: HTMLElement, part: string, options: PrintPartOptions = {}): Promise<boolean> {
  main.setAttribute(PART, part);
  const release = hold_print_copies();
  options.printedAt?.(print_time((options.now ?? (() => new Date()))()));
  const opened: HTMLDetailsElement[] = [];
  const marked: Element[] = [];
  let page: HTMLStyleElement | null = null;
  try {
    await (options.update ?? next_frame)();
    const target = part_element(main, part);
    if (target === null) return false;
    target.setAttribute(TARGET, '');
    for (let e: HTMLElement | null = target; e !== null && e !== main; e = e.parentElement) {
      if (e !== target) {
        e.setAttribute(ANCESTOR, '');
        marked.push(e);
      }
      if (e instanceof HTMLDetailsElement && !e.open) {
        e.open = true;
        opened.push(e);
      }
    }
    marked.push(target);
    if (is_landscape_part(part)) page = landscape_page(main.ownerDocument);
    await print_call();
    return true;
  } finally {
    for (const e of marked) {
      e.removeAttribute(TARGET);
      e.removeAttribute(ANCESTOR);
    }
    for (const d of opened) d.open = false;
    page?.remove();
    main.removeAttribute(PART);
    release();
  }
}

/**
 * Prints one element of the page as if it were the whole page, landscape
 * when asked. The marks go on the browser's after-print event or when the
 * print call returns, whichever comes first.
 */
export async function print_element(element: HTMLElement, landscape = false): Promise<void> {
  const doc = element.ownerDocument;
  const root = doc.documentElement;
  const path: Element[] = [];
  for (let e = element.parentElement; e !== null && e !== root; e = e.parentElement) {
    e.setAttribute(PATH, '');
    path.push(e);
  }
  element.setAttribute(ACTIVE, '');
  root.setAttribute(SCOPE, landscape ? 'landscape' : 'on');
  const page = landscape ? landscape_page(doc) : null;
  const view = doc.defaultView;
  let done = false;
  const clear = () => {
    if (done) return;
    done = true;
    view?.removeEventListener('afterprint', clear);
    element.removeAttribute(ACTIVE);
    for (const e of path) e.removeAttribute(PATH);
    root.removeAttribute(SCOPE);
    page?.remove();
  };
  view?.addEventListener('afterprint', clear);
  try {
    await print_call();
  } finally {
    clear();
  }
}

export interface ConsolePrint {
  /** The console's main element, which holds the parts. */
  main: () => HTMLElement | null;
  /** The open tab's id. */
  tab: () => string;
  /** Prints the part (the console passes its printed-at setter and update). */
  print: (part: string) => void;
}

/**
 * The console's answer to the print shortcut: with no dialog open, the part
 * of the open tab prints, when the page has it; otherwise the browser
 * prints the page as usual.
 */
export function listen_console_print(console: ConsolePrint): () => void {
  return on_print((event) => {
    if (event.defaultPrevented || open_count() > 0) return;
    const part = tab_part(console.tab());
    const main = console.main();
    if (part === null || main === null || part_element(main, part) === null) return;
    event.preventDefault();
    console.print(part);
  });
}

/** An open relay sheet prints itself on the print shortcut while it is the top-most dialog. */
export function listen_sheet_print(sheet: { element: () => HTMLElement | null; isTop: () => boolean }): () => void {
  return on_print((event) => {
    const element = sheet.element();
    if (event.defaultPrevented || element === null || !sheet.isTop()) return;
    event.preventDefault();
    void print_element(element);
  });
}
