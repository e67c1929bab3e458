// Printing one element of a page: it and its ancestors are marked, every
// other element under the body is hidden by the print rules, and the page
// may turn landscape; the marks go once the print dialog closes.

const ACTIVE = 'data-print-active';
const PATH = 'data-print-path';

export function print_element(element: HTMLElement, landscape = false): void {
  const marked: Element[] = [];
  for (let e: Element | null = element.parentElement; e !== null && e !== document.documentElement; e = e.parentElement) {
    e.setAttribute(PATH, '');
    marked.push(e);
  }
  element.setAttribute(ACTIVE, '');
  const page = document.createElement('style');
  page.textContent = `@page { size: ${landscape ? 'landscape' : 'auto'}; margin: ${landscape ? '10mm' : '12mm'}; }`;
  document.head.append(page);
  document.documentElement.setAttribute('data-print-scope', '');
  let done = false;
  const clear = () => {
    if (done) return;
    done = true;
    element.removeAttribute(ACTIVE);
    for (const e of marked) e.removeAttribute(PATH);
    page.remove();
    document.documentElement.removeAttribute('data-print-scope');
    window.removeEventListener('afterprint', clear);
  };
  window.addEventListener('afterprint', clear);
  try {
    window.print();
  } finally {
    clear();
  }
}
