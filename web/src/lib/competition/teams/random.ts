// The random source behind team and member ids, captain codes and the lots of
// seeded pairs: the platform's crypto unless a caller hands in another (tests
// hand in a scripted one). Pages on the venue network are not a secure
// context, but getRandomValues works there too.
import { uuid_from_bytes } from '../../log/ids';

export interface RandomSource {
  getRandomValues<T extends Uint8Array | Uint32Array>(array: T): T;
}

const fallback: RandomSource = {
  // Only engines without any crypto get here; draws must still differ.
  getRandomValues<T extends Uint8Array | Uint32Array>(array: T): T {
    const top = array instanceof Uint8Array ? 256 : 2 ** 32;
    for (let i = 0; i < array.length; i++) array[i] = Math.floor(Math.random() * top);
    return array;
  },
};

export function crypto_source(): RandomSource {
  const crypto = (globalThis as { crypto?: Partial<RandomSource> }).crypto;
  return typeof crypto?.getRandomValues === 'function' ? (crypto as RandomSource) : fallback;
}

export function random_bytes(source: RandomSource, n: number): Uint8Array {
  return source.getRandomValues(new Uint8Array(n));
}

/** A uniform number in [0, 1). */
export function random_unit(source: RandomSource): number {
  return source.getRandomValues(new Uint32Array(1))[0] / 2 ** 32;
}

/** An id as the page makes them: the first 8 hex digits of a fresh version-4 UUID, never one in `used` (which it joins). */
export function fresh_id(source: RandomSource, used: Set<string>): string {
  for (let tries = 0; tries < 1000; tries++) {
    const id = uuid_from_bytes(random_bytes(source, 16)).slice(0, 8);
    if (!used.has(id)) {
      used.add(id);
      return id;
    }
  }
  throw new Error('No fresh id');
}

/** Fisher–Yates with the source's draws. */
export function shuffled<T>(items: readonly T[], source: RandomSource): T[] {
  const out = [...items];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Math.floor(random_unit(source) * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}
