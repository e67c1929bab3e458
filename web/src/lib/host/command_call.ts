// How the page's command wrappers call the host: on the desktop the command
// runs; without a host each wrapper gives its fixed neutral value, so every
// page also runs in a plain browser.
import { bridge } from './bridge';

// Calls the command, or gives `none` without a host; a failure is passed on.
export async function call<T>(command: string, args: Record<string, unknown> | undefined, none: T): Promise<T> {
  const b = bridge();
  if (b === null) return none;
  return b.invoke<T>(command, args);
}

// As `call`, but a failure gives `fallback` (these never fail).
export async function quiet<T>(command: string, args: Record<string, unknown> | undefined, none: T, fallback = none): Promise<T> {
  try {
    return await call(command, args, none);
  } catch {
    return fallback;
  }
}

// Calls a command that has no neutral value: without a host it fails with `missing`.
export async function required<T>(command: string, args: Record<string, unknown> | undefined, missing: string): Promise<T> {
  const b = bridge();
  if (b === null) throw new Error(missing);
  return b.invoke<T>(command, args);
}
