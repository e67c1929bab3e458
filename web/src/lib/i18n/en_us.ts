// American English: the English catalogue rewritten word by word.

// Left alone: placeholders, web addresses, the product's own words and
// path-like words.
const TOKEN = /\{[^}]*\}|https?:\/\/\S+|\bvanto\S*|(?<![\w/])\/\S+|[A-Za-z]+/g;

const STEMS: [RegExp, string][] = [
  [/^(organis)(e|ed|es|er|ers|ing)$/i, 'organiz'],
  [/^(licenc)(e|es|ed|ing)$/i, 'licens'],
  [/^(recognis)(e|ed|es|ing)$/i, 'recogniz'],
  [/^(finalis)(e|ed|es|ing)$/i, 'finaliz'],
  [/^(honour)(|s|ed|ing)$/i, 'honor'],
  [/^(colour)(|s|ed|ing)$/i, 'color'],
];

const WHOLE: Record<string, string> = {
  piste: 'strip',
  pistes: 'strips',
  centre: 'center',
  centres: 'centers',
  centred: 'centered',
};

// The replacement in the case pattern of the word it replaces.
function in_case_of(word: string, replacement: string): string {
  if (word.length > 1 && word === word.toUpperCase()) return replacement.toUpperCase();
  if (word[0] === word[0].toUpperCase()) return replacement[0].toUpperCase() + replacement.slice(1);
  return replacement;
}

function rewrite_word(word: string): string | null {
  const whole = WHOLE[word.toLowerCase()];
  if (whole) return in_case_of(word, whole);
  for (const [pattern, stem] of STEMS) {
    const m = pattern.exec(word);
    if (m) return in_case_of(word, stem + m[2].toLowerCase());
  }
  return null;
}

// Where a sentence starts: the message's beginning, or after ". ", "! ", "? ".
function starts_sentence(text: string, at: number): boolean {
  const before = text.slice(0, at).trimEnd();
  return before === '' || /[.!?]$/.test(before);
}

export function to_en_us(message: string): string {
  return message.replace(TOKEN, (token, offset: number) => {
    if (!/^[A-Za-z]+$/.test(token)) return token;
    if (token === 'DT') return starts_sentence(message, offset) ? 'Bout committee' : 'bout committee';
    return rewrite_word(token) ?? token;
  });
}
