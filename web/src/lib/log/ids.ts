// Fresh random ids for devices, records and draws. Pages served over plain
// http on the venue network are not a secure context and have no
// crypto.randomUUID, so a version-4 UUID is also made from random bytes.

type RandomSource = { randomUUID?: () => string; getRandomValues?: <T extends Uint8Array>(array: T) => T };

function random_bytes(source: RandomSource | undefined, n: number): Uint8Array {
  const bytes = new Uint8Array(n);
  if (typeof source?.getRandomValues === 'function') return source.getRandomValues(bytes);
  // Only engines without any crypto get here; ids must still differ.
  for (let i = 0; i < n; i++) bytes[i] = Math.floor(Math.random() * 256);
  return bytes;
}

/** A version-4 UUID from 16 random bytes, 8-4-4-4-12 lowercase hex. */
export function uuid_from_bytes(bytes: Uint8Array): string {
  const b = Uint8Array.from(bytes.subarray(0, 16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20, 32)}`;
}

/** A fresh version-4 UUID: the platform's generator when present, else one made from random bytes. */
export function random_uuid(source: RandomSource | undefined = (globalThis as { crypto?: RandomSource }).crypto): string {
  if (typeof source?.randomUUID === 'function') {
    try {
      return source.randomUUID();
    } catch {
      // Present but refused (an insecure context): made from bytes below.
    }
  }
  return uuid_from_bytes(random_bytes(source, 16));
}

/** The first `n` (at most 8) hex digits of a fresh UUID, as ids of devices, fencers and draws take them. */
export function random_hex(n: number): string {
  return random_uuid().slice(0, Math.min(8, n));
}
