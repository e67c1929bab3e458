// Mounts the relay sheet over a two-team match, for its test in Chromium.
import { mount } from 'svelte';

import SheetHarness from './SheetHarness.svelte';

const batches: unknown[] = [];
(globalThis as Record<string, unknown>).vantoSheet = { batches };
// The script runs in the page's head, before there is a body.
document.addEventListener('DOMContentLoaded', () => mount(SheetHarness, { target: document.body, props: { batches } }));
