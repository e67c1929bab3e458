// Values cleaned before they are stored or packed: no NUL characters and no
// unpaired surrogates, which the vault's UTF-8 files cannot hold.
import type { Entry } from './entry';

const isPlainObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function sanitize_string(s: string): string {
  let out = s.includes('\u0000') ? s.replaceAll('\u0000', '') : s;
  // Unpaired surrogates cannot be written as UTF-8 (the vault's files).
  if (!/[\uD800-\uDFFF]/.test(out)) return out;
  let fixed = '';
  for (let i = 0; i < out.length; i++) {
    const c = out.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < out.length) {
      const d = out.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        fixed += out[i] + out[i + 1];
        i++;
        continue;
      }
    }
    fixed += c >= 0xd800 && c <= 0xdfff ? '\uFFFD' : out[i];
  }
  return fixed;
}

/** The same value when nothing changes, so callers can tell by identity. */
export function sanitize_value<T>(value: T): T {
  if (typeof value === 'string') return sanitize_string(value) as T;
  if (Array.isArray(value)) {
    let copy: unknown[] | null = null;
    value.forEach((item, i) => {
      const clean = sanitize_value(item);
      if (clean !== item) {
        copy ??= value.slice();
        copy[i] = clean;
      }
    });
    return (copy ?? value) as T;
  }
  if (isPlainObject(value)) {
    let copy: Record<string, unknown> | null = null;
    for (const [name, item] of Object.entries(value)) {
      const clean = sanitize_value(item);
      if (clean !== item) {
        copy ??= { ...value };
        copy[name] = clean;
      }
    }
    return (copy ?? value) as T;
  }
  return value;
}

export function sanitize_entry(entry: Entry): Entry {
  const value = sanitize_value(entry.value);
  return value === entry.value ? entry : { ...entry, value };
}
