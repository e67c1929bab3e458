// A bridge that records calls and answers from a table (a function may throw).
import { set_bridge, type Bridge } from '../src/lib/host/bridge';

export function table_bridge(answers: Record<string, unknown | ((args: Record<string, unknown>) => unknown)> = {}) {
  const calls: [string, Record<string, unknown> | undefined][] = [];
  const handlers = new Map<string, (p: unknown) => void>();
  const bridge: Bridge = {
    async invoke<T>(command: string, args?: Record<string, unknown>) {
      calls.push([command, args]);
      const a = answers[command];
      return (typeof a === 'function' ? (a as (x: Record<string, unknown>) => unknown)(args ?? {}) : a) as T;
    },
    listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  set_bridge(bridge);
  return { calls, handlers };
}
