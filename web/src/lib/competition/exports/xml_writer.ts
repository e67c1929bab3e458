// The XML writer of the results files: elements with their attributes in the
// order given, children indented by a tab each, self-closing when empty.

export type XmlValue = string | number | null | undefined;

export interface XmlElement {
  name: string;
  attributes: readonly (readonly [string, XmlValue])[];
  children: readonly XmlElement[];
}

export const xml = (name: string, attributes: readonly (readonly [string, XmlValue])[] = [], children: readonly XmlElement[] = []): XmlElement => ({
  name,
  attributes,
  children,
});

// C0 controls other than tab, LF and CR, and the two non-characters, have no
// place in an XML document: one of them makes the whole file unreadable.
// eslint-disable-next-line no-control-regex
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
// eslint-disable-next-line no-control-regex
const SPECIAL = /[&<>"\u0000-\u001F\uFFFE\uFFFF]/;
const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\t': '&#9;', '\n': '&#10;', '\r': '&#13;' };

/**
 * An attribute value as written. Tab, LF and CR are character references:
 * written plainly, a parser would turn each into a space.
 */
export function xml_attribute(value: string): string {
  // Most values (numbers, codes, plain names) need nothing.
  if (!SPECIAL.test(value)) return value;
  return value.replace(NOT_XML, '').replace(/[&<>"\t\n\r]/g, (c) => ESCAPES[c]);
}

// Appends to one text: cheaper than joining a line list for large files.
function write(element: XmlElement, indent: string, text: string): string {
  text += `${indent}<${element.name}`;
  for (const [name, value] of element.attributes) {
    if (value === null || value === undefined || value === '') continue;
    text += ` ${name}="${typeof value === 'number' ? value : xml_attribute(value)}"`;
  }
  if (element.children.length === 0) return `${text}/>\n`;
  text += '>\n';
  const inner = `${indent}\t`;
  for (const child of element.children) text = write(child, inner, text);
  return `${text}${indent}</${element.name}>\n`;
}

/** The declaration, the root element and a closing line feed. */
export function xml_document(root: XmlElement): string {
  return write(root, '', '<?xml version="1.0" encoding="UTF-8"?>\n');
}
