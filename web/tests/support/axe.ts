// axe-core's checks on a page as it stands, for the browser suites.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import type { Page } from 'playwright-core';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

interface Violation {
  id: string;
  help: string;
  nodes: { target: string[] }[];
}

/** axe's violations, one line per rule: its first element and how many more; `what`, when given, names the state checked. */
export async function axe_violations(page: Page, what = ''): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: AXE });
  const found = await page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (c: Document) => Promise<{ violations: unknown[] }> } }).axe;
    return (await axe.run(document)).violations;
  });
  return (found as Violation[]).map((v) => {
    const more = v.nodes.length > 1 ? ` and ${v.nodes.length - 1} more` : '';
    return `${what ? `${what}: ` : ''}${v.id} (${v.help}) at ${v.nodes[0].target.join(' ')}${more}`;
  });
}
