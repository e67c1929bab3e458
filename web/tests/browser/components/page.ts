// Mounts one shared component per call, for the component tests in Chromium.
import { mount, unmount } from 'svelte';

import Autocomplete from '../../../src/lib/ui/Autocomplete.svelte';
import Harness from './Harness.svelte';
import ShellHarness from './ShellHarness.svelte';
import { click_outside } from '../../../src/lib/ui/actions/click_outside';
import { focus_trap } from '../../../src/lib/ui/actions/focus_trap';
import { listen_shortcuts } from '../../../src/lib/ui/actions/shortcut';
import { open_count } from '../../../src/lib/ui/modal_stack';
import { set_bridge } from '../../../src/lib/host/bridge';
import { read_backup_file } from '../../../src/lib/log/backup';

const calls: [string, unknown][] = [];
const listeners = new Map<string, ((payload: unknown) => void)[]>();
/** A scripted desktop host: each command answers from the table (a function is called with the arguments). */
function desktop(answers: Record<string, unknown> | null) {
  calls.length = 0;
  if (answers === null) return set_bridge(null);
  set_bridge({
    async invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      calls.push([command, args]);
      if (!(command in answers)) throw new Error(`unexpected ${command}`);
      const a = answers[command];
      return (typeof a === 'function' ? a(args) : structuredClone(a)) as T;
    },
    listen(event, handler) {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      return () =>
        listeners.set(
          event,
          (listeners.get(event) ?? []).filter((h) => h !== handler),
        );
    },
  });
}
const emit = (event: string, payload: unknown) => (listeners.get(event) ?? []).forEach((h) => h(payload));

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

(globalThis as Record<string, unknown>).vantoTest = {
  read_backup_file,
  show,
  log,
  desktop,
  calls,
  emit,
  open_count,
  click_outside,
  focus_trap,
  listen_shortcuts,
  Autocomplete,
};
