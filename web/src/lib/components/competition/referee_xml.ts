// Referees read from an XML file other fencing programs write: the Arbitre
// elements of the first Arbitres element.
import { bytes_to_text } from '../../competition/entries/decode';
import { xml_tags } from '../../competition/entries/fie_xml';

export interface XmlReferee {
  given: string;
  family: string;
  nation: string;
  club: string;
  licence: string;
  category: string;
}

// The tag reader has resolved references and the five entities already; a
// non-breaking space, as a character or as the HTML entity, is a space.
const value = (attributes: Map<string, string>, name: string): string => (attributes.get(name) ?? '').replace(/&nbsp;|\u00a0/g, ' ').trim();

/** The referees of the file's bytes, decoded as entry files are (declared, else UTF-8, else Windows-1252); nameless ones skipped. */
export function read_referee_xml(bytes: Uint8Array): XmlReferee[] {
  const text = bytes_to_text(bytes);
  const out: XmlReferee[] = [];
  let inside = false;
  for (const tag of xml_tags(text)) {
    if (tag.name === 'Arbitres') {
      if (tag.end) {
        if (inside) break;
        continue;
      }
      inside = true;
      if (tag.empty) break;
      continue;
    }
    if (!inside || tag.end || tag.name !== 'Arbitre') continue;
    const a = tag.attributes;
    const r: XmlReferee = {
      given: value(a, 'Prenom'),
      family: value(a, 'Nom'),
      nation: value(a, 'Nation').toUpperCase(),
      club: value(a, 'Club'),
      licence: value(a, 'Licence'),
      category: value(a, 'Categorie').toUpperCase(),
    };
    if (r.given !== '' && r.family !== '') out.push(r);
  }
  return out;
}
