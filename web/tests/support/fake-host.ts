// A stand-in for the bridge the desktop host injects, recording what a page
// asks of it.
import type { VantoHost } from '../../src/lib/host/door';

type Handler = (payload: unknown) => void;

export interface FakeHost extends VantoHost {
  invoked: Array<{ command: string; args?: Record<string, unknown> }>;
  dragStarts: number;
  unlistened: string[];
  /** Delivers `payload` to every handler registered for `event`. */
  emit(event: string, payload: unknown): void;
  handlerCount(event: string): number;
}

export interface FakeHostOptions {
  version?: () => Promise<string>;
  invoke?: (command: string) => Promise<unknown>;
  /** Registration of a listener; the default confirms at once. */
  confirm?: (event: string) => Promise<void>;
  startDragging?: () => Promise<void>;
}

export function fakeHost(options: FakeHostOptions = {}): FakeHost {
  const handlers = new Map<string, Set<Handler>>();
  const host: FakeHost = {
    invoked: [],
    dragStarts: 0,
    unlistened: [],
    invoke(command, args) {
      host.invoked.push(args === undefined ? { command } : { command, args });
      return options.invoke ? options.invoke(command) : Promise.resolve(null);
    },
    async listen(event, handler) {
      await (options.confirm ? options.confirm(event) : Promise.resolve());
      const set = handlers.get(event) ?? new Set<Handler>();
      handlers.set(event, set);
      const registration: Handler = (payload) => handler(payload);
      set.add(registration);
      return async () => {
        host.unlistened.push(event);
        set.delete(registration);
      };
    },
    window: {
      startDragging() {
        host.dragStarts += 1;
        return options.startDragging ? options.startDragging() : Promise.resolve();
      },
    },
    app: { version: options.version ?? (() => Promise.resolve('0.1.321')) },
    emit(event, payload) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
    },
    handlerCount(event) {
      return handlers.get(event)?.size ?? 0;
    },
  };
  return host;
}

/** Lets every pending promise callback run (host answers, then page reactions). */
export async function settle(): Promise<void> {
  for (let i = 0; i < 3; i += 1) await new Promise<void>((resolve) => setImmediate(resolve));
}
