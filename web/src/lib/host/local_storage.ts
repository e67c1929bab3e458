// Local storage as the data layer uses it: absent storage reads as empty, and
// write failures (quota, private mode) are ignored where the caller says so.

function storage(): Storage | null {
  try {
    const s = (globalThis as { localStorage?: Storage }).localStorage;
    return s && typeof s.getItem === 'function' ? s : null;
  } catch {
    return null;
  }
}

export function get_item(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a value; failures are passed on (callers that must not fail use `try_set_item`). */
export function set_item(key: string, value: string): void {
  const s = storage();
  if (s === null) throw new Error('Local storage is not available');
  s.setItem(key, value);
}

export function try_set_item(key: string, value: string): void {
  try {
    set_item(key, value);
  } catch {
    // Quota or private mode: the caller goes on without it.
  }
}

export function remove_item(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to remove when storage is out of reach.
  }
}

export function keys_with_prefix(prefix: string): string[] {
  const s = storage();
  if (s === null) return [];
  const out: string[] = [];
  try {
    for (let i = 0; i < s.length; i++) {
      const key = s.key(i);
      if (key !== null && key.startsWith(prefix)) out.push(key);
    }
  } catch {
    return out;
  }
  return out;
}

export function remove_prefix(prefix: string): void {
  for (const key of keys_with_prefix(prefix)) remove_item(key);
}
