// Log entries as tests write them by hand.
import type { Entry, Json } from '../src/lib/log/entry';

export const AT = '2026-10-03T09:00:00.000Z';

export const entry = (id: string, key: string, value: Json, replaces: string[] = [], at = AT): Entry => ({ id, key, value, replaces, at });
