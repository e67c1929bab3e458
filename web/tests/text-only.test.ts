// Every message and every outside value is rendered as text: no view or
// module writes markup from a string.
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { expect, it } from 'vitest';

const SRC = fileURLToPath(new URL('../src', import.meta.url));

function files(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? files(p) : /\.(svelte|ts|js)$/.test(e.name) && !e.name.endsWith('.test.ts') ? [p] : [];
  });
}

it('no source renders markup from strings', () => {
  const offending = files(SRC).filter((f) => /\{@html|\.innerHTML\b|\.outerHTML\s*=|insertAdjacentHTML|document\.write\(/.test(readFileSync(f, 'utf8')));
  expect(offending.map((f) => path.relative(SRC, f))).toEqual([]);
});
