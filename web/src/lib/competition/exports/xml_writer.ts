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
const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\t': '&#9;', '\n': '&#10;', '\r': '&#13;' };

/**
 * An attribute value as written. Tab, LF and CR are character references:
 * written plainly, a parser would turn each into a space.
 */
export function xml_attribute(value: string): string {
  return value.replace(NOT_XML, '').replace(/[&<>"\t\n\r]/g, (c) => ESCAPES[c]);
}

function write(element: XmlElement, indent: string, out: string[]): void {
  let head = `${indent}<${element.name}`;
  for (const [name, value] of element.attributes) {
    if (value === null || value === undefined || value === '') continue;
    head += ` ${name}="${xml_attribute(String(value))}"`;
  }
  if (element.children.length === 0) {
    out.push(`${head}/>`);
    return;
  }
  out.push(`${head}>`);
  for (const child of element.children) write(child, `${indent}\t`, out);
  out.push(`${indent}</${element.name}>`);
}

/** The declaration, the root element and a closing line feed. */
export function xml_document(root: XmlElement): string {
  const out = ['<?xml version="1.0" encoding="UTF-8"?>'];
  write(root, '', out);
  return `${out.join('\n')}\n`;
}
