// Mounts one shared component per call, for the component tests in Chromium.
import { mount, unmount } from 'svelte';

import Autocomplete from '../../../src/lib/ui/Autocomplete.svelte';
import Harness from './Harness.svelte';
import ShellHarness from './ShellHarness.svelte';
import { click_outside } from '../../../src/lib/ui/actions/click_outside';
import { focus_trap } from '../../../src/lib/ui/actions/focus_trap';
import { listen_shortcuts } from '../../../src/lib/ui/actions/shortcut';
import { open_count } from '../../../src/lib/ui/modal_stack';

const log: unknown[] = [];
let current: ReturnType<typeof mount> | null = null;

function show(kind: string, props: Record<string, unknown> = {}) {
  if (current) unmount(current);
  document.body.replaceChildren();
  const target = document.createElement('div');
  document.body.append(target);
  log.length = 0;
  current = kind === 'shell' ? mount(ShellHarness, { target, props: { log, ...props } }) : mount(Harness, { target, props: { kind, log, ...props } });
}

(globalThis as Record<string, unknown>).vantoTest = { show, log, open_count, click_outside, focus_trap, listen_shortcuts, Autocomplete };
