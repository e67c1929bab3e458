// Bytes of an entry file to text. Files come from other programs in whatever
// encoding they chose: a byte-order mark wins, then an XML declaration's
// encoding, then UTF-8 when the bytes are valid UTF-8, else Windows-1252
// (what older programs on Windows write, and a superset of ISO-8859-1's
// printable range).

// Windows-1252's 0x80-0x9F; the rest of the byte range is ISO-8859-1.
// prettier-ignore
const CP1252_HIGH = [
  0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
  0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
];

let latin1: TextDecoder | null | undefined;

export function decode_windows_1252(bytes: Uint8Array): string {
  // The engine's byte decoder is fast, but some engines read the label as
  // ISO-8859-1: its C1 controls are mapped through the table after.
  if (latin1 === undefined) {
    try {
      latin1 = new TextDecoder('latin1');
    } catch {
      latin1 = null;
    }
  }
  if (latin1 === null) return decode_table(bytes);
  return latin1.decode(bytes).replace(/[\u0080-\u009f]/g, (c) => String.fromCharCode(CP1252_HIGH[c.charCodeAt(0) - 0x80]));
}

export function decode_table(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    const chunk = bytes.subarray(i, i + 8192);
    out += String.fromCharCode(...Array.from(chunk, (b) => (b >= 0x80 && b < 0xa0 ? CP1252_HIGH[b - 0x80] : b)));
  }
  return out;
}

// The web's rule: these labels all mean Windows-1252.
const WINDOWS_1252_LABELS = new Set([
  'ansi_x3.4-1968',
  'ascii',
  'cp1252',
  'cp819',
  'csisolatin1',
  'ibm819',
  'iso-8859-1',
  'iso-ir-100',
  'iso8859-1',
  'iso88591',
  'iso_8859-1',
  'iso_8859-1:1987',
  'l1',
  'latin1',
  'us-ascii',
  'windows-1252',
  'x-cp1252',
]);

/** The encoding an XML declaration in the first 200 bytes names, lower-cased; null when none. */
export function declared_encoding(bytes: Uint8Array): string | null {
  const head = String.fromCharCode(...bytes.subarray(0, 200));
  const m = /^\s*<\?xml\s[^>]*?\bencoding\s*=\s*(["'])([A-Za-z0-9._:-]+)\1/.exec(head);
  return m ? m[2].toLowerCase() : null;
}

function decode_with(label: string, bytes: Uint8Array): string | null {
  if (WINDOWS_1252_LABELS.has(label)) return decode_windows_1252(bytes);
  try {
    return new TextDecoder(label).decode(bytes);
  } catch {
    // An encoding this engine does not know: read as if undeclared.
    return null;
  }
}

function utf8_or_1252(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return decode_windows_1252(bytes);
  }
}

export function bytes_to_text(bytes: Uint8Array): string {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder('utf-8').decode(bytes.subarray(3));
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes.subarray(2));
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes.subarray(2));
  const declared = declared_encoding(bytes);
  if (declared !== null) {
    const text = decode_with(declared, bytes);
    if (text !== null) return text;
  }
  return utf8_or_1252(bytes);
}
