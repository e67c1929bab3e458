// The window's session storage: what one tab keeps across a reload. Failures
// (storage off, private mode) count as nothing stored.

function storage(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

/** Reads a key once: it is removed as it is read. */
export function take_session_item(key: string): string | null {
  const s = storage();
  if (s === null) return null;
  try {
    const value = s.getItem(key);
    s.removeItem(key);
    return value;
  } catch {
    return null;
  }
}

export function set_session_item(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Nothing is kept; the page opens on its default.
  }
}
