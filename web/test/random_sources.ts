// Random sources for tests: repeatable draws in place of the platform's crypto.
import type { RandomSource } from '../src/lib/competition/teams/random';

/** Bytes counting up from `start`: ids and codes differ from draw to draw. */
export function counting(start = 0): RandomSource {
  let n = start;
  return {
    getRandomValues<T extends Uint8Array | Uint32Array>(a: T): T {
      for (let i = 0; i < a.length; i++) a[i] = n++ % (a instanceof Uint8Array ? 256 : 2 ** 32);
      return a;
    },
  };
}

/** Each draw the next of `values` (fractions of the range), round and round. */
export function scripted(values: readonly number[]): RandomSource {
  let i = 0;
  return {
    getRandomValues<T extends Uint8Array | Uint32Array>(a: T): T {
      for (let k = 0; k < a.length; k++) a[k] = Math.floor(values[i++ % values.length] * (a instanceof Uint8Array ? 256 : 2 ** 32));
      return a;
    },
  };
}
