// FIE XML entry files: the fencers (Tireur tags inside the first Tireurs
// element) and the weapon and gender the file says it is for. Read as XML
// allows it to be written: any white space around "=", either quote, a ">"
// inside a value, character references and the five entities.

export interface XmlTag {
  name: string;
  attributes: Map<string, string>;
  /** A closing tag (</name>). */
  end: boolean;
  /** A tag that closes itself (<name/>). */
  empty: boolean;
}

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

/** Character references and the five entities decoded; a reference to no character stays as typed. */
export function decode_xml_text(text: string): string {
  return text.replace(/&(?:#[xX]([0-9A-Fa-f]+)|#([0-9]+)|([A-Za-z]+));/g, (whole, hex?: string, dec?: string, name?: string) => {
    if (name !== undefined) return Object.hasOwn(ENTITIES, name) ? ENTITIES[name] : whole;
    const code = hex !== undefined ? parseInt(hex, 16) : parseInt(dec!, 10);
    const valid = code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
    return valid ? String.fromCodePoint(code) : whole;
  });
}

const NAME = /[^\s/>=]+/y;
const SPACE = /\s*/y;

function match_at(re: RegExp, text: string, at: number): string | null {
  re.lastIndex = at;
  const m = re.exec(text);
  return m ? m[0] : null;
}

/** Every start and end tag in order; comments, declarations, processing instructions and CDATA are skipped. */
export function* xml_tags(text: string): Generator<XmlTag> {
  let i = 0;
  while (true) {
    i = text.indexOf('<', i);
    if (i < 0) return;
    if (text.startsWith('<!--', i)) {
      const close = text.indexOf('-->', i + 4);
      i = close < 0 ? text.length : close + 3;
      continue;
    }
    if (text.startsWith('<![CDATA[', i)) {
      const close = text.indexOf(']]>', i + 9);
      i = close < 0 ? text.length : close + 3;
      continue;
    }
    if (text[i + 1] === '?' || text[i + 1] === '!') {
      const close = text.indexOf('>', i + 2);
      i = close < 0 ? text.length : close + 1;
      continue;
    }
    const end = text[i + 1] === '/';
    let at = end ? i + 2 : i + 1;
    const name = match_at(NAME, text, at);
    if (name === null) {
      i++;
      continue;
    }
    at += name.length;
    const attributes = new Map<string, string>();
    let empty = false;
    while (at < text.length) {
      at += match_at(SPACE, text, at)!.length;
      const ch = text[at];
      if (ch === '>') {
        at++;
        break;
      }
      if (ch === '/' && text[at + 1] === '>') {
        empty = true;
        at += 2;
        break;
      }
      const attr = match_at(NAME, text, at);
      if (attr === null) {
        at++;
        continue;
      }
      at += attr.length;
      at += match_at(SPACE, text, at)!.length;
      if (text[at] !== '=') continue;
      at++;
      at += match_at(SPACE, text, at)!.length;
      const quote = text[at];
      if (quote !== '"' && quote !== "'") continue;
      const close = text.indexOf(quote, at + 1);
      const raw = close < 0 ? text.slice(at + 1) : text.slice(at + 1, close);
      at = close < 0 ? text.length : close + 1;
      if (!attributes.has(attr)) attributes.set(attr, decode_xml_text(raw.replace(/[\t\r\n]/g, ' ')));
    }
    yield { name, attributes, end, empty };
    i = at;
  }
}

export interface FieFile {
  fencers: Map<string, string>[];
  /** The weapon and gender the file says it is for, when it says. */
  weapon: 'foil' | 'epee' | 'sabre' | null;
  gender: 'men' | 'women' | null;
}

const clean = (value: string) => value.replace(/\u00a0/g, ' ').trim();

/** The Tireur tags of the first Tireurs element, their attribute values cleaned. */
export function read_fie_xml(text: string): FieFile {
  const out: FieFile = { fencers: [], weapon: null, gender: null };
  let seenCompetition = false;
  let inside = false;
  let done = false;
  for (const tag of xml_tags(text)) {
    if (!tag.end && !seenCompetition && /^(?:Base)?Competition/.test(tag.name)) {
      seenCompetition = true;
      const arme = clean(tag.attributes.get('Arme') ?? '').toUpperCase();
      out.weapon = arme === 'F' ? 'foil' : arme === 'E' ? 'epee' : arme === 'S' ? 'sabre' : null;
      const sexe = clean(tag.attributes.get('Sexe') ?? '').toUpperCase();
      out.gender = sexe === 'M' || sexe === 'H' ? 'men' : sexe === 'F' || sexe === 'D' ? 'women' : null;
    }
    if (done) {
      if (seenCompetition) break;
      continue;
    }
    if (tag.name === 'Tireurs') {
      if (tag.end) {
        if (inside) done = true;
      } else if (tag.empty) done = true;
      else inside = true;
      continue;
    }
    if (inside && !tag.end && tag.name === 'Tireur') {
      out.fencers.push(new Map([...tag.attributes].map(([k, v]) => [k, clean(v)])));
    }
  }
  return out;
}
