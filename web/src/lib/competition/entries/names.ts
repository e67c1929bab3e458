// Fencers' names: a full name split into given and family names, and the
// display form (given names capitalised, family name in capitals).

const PARTICLES = new Set([
  'da',
  'das',
  'de',
  'del',
  'della',
  'delle',
  'degli',
  'di',
  'do',
  'dos',
  'du',
  'la',
  'le',
  'van',
  'von',
  'der',
  'den',
  'ten',
  'ter',
  'te',
  'al',
  'bin',
]);

const is_letter = (ch: string) => ch.toLowerCase() !== ch.toUpperCase();

/** Written wholly in capitals: two or more letters, all upper case; or the single letter Ó. */
function in_capitals(word: string): boolean {
  if (word === 'Ó') return true;
  let letters = 0;
  for (const ch of word) {
    if (!is_letter(ch)) continue;
    if (ch !== ch.toUpperCase()) return false;
    letters++;
  }
  return letters >= 2;
}

export function split_name(text: string): { given: string; family: string } {
  const words = text.trim().split(/\s+/).filter(Boolean);
  const title = words.length > 0 && /^dr\.?$/i.test(words[0]) ? words.shift()! : null;
  const withTitle = (given: string[]) => [...(title !== null ? [title] : []), ...given].join(' ');
  if (words.length === 0) return { given: withTitle([]), family: '' };
  const capitals = words.map(in_capitals);
  const some = capitals.some(Boolean);
  if (some && !capitals.every(Boolean)) {
    return { given: withTitle(words.filter((_, i) => !capitals[i])), family: words.filter((_, i) => capitals[i]).join(' ') };
  }
  let first = words.length - 1;
  while (first > 1 && PARTICLES.has(words[first - 1].toLowerCase())) first--;
  return { given: withTitle(words.slice(0, first)), family: words.slice(first).join(' ') };
}

/** "jean-pierre" and "JEAN-PIERRE" become "Jean-Pierre"; "McDonald" and single capitals stay. */
function normalise_word(word: string): string {
  const ls = word.match(/\p{L}/gu) ?? [];
  const lower = word === word.toLowerCase();
  const upper = word === word.toUpperCase() && ls.length >= 2;
  if (!(lower || upper) || ls.length === 0) return word;
  let out = '';
  let start = true;
  for (const ch of word.toLowerCase()) {
    out += start && /\p{L}/u.test(ch) ? ch.toUpperCase() : ch;
    if (/\p{L}/u.test(ch)) start = false;
    if (ch === '-' || ch === "'" || ch === '’') start = true;
  }
  return out;
}

const words_of = (text: string) => text.split(/\s+/).filter((w) => /[\p{L}\p{N}]/u.test(w));

export function display_name(value: { given?: string; family?: string }): string {
  const given = words_of(value.given ?? '').map(normalise_word);
  const family = (value.family ?? '').trim().replace(/\s+/g, ' ');
  if (given.length === 0) return family === family.toLowerCase() ? family.split(' ').map(normalise_word).join(' ') : family;
  return family === '' ? given.join(' ') : `${given.join(' ')} ${family.toUpperCase()}`;
}
