// Flag images: the 4:3 SVG flags, one per lower-case two-letter or
// subdivision code, "xx" the placeholder. They are files of the build (and so
// of the program's embedded assets), never fetched from elsewhere.
import { SPECIAL, is_nation, iso_of_nation } from './nations';

const files = import.meta.glob<string>('/node_modules/flag-icons/flags/4x3/*.svg', {
  query: '?url',
  import: 'default',
  eager: true,
});

const URLS = new Map<string, string>();
for (const [file, url] of Object.entries(files)) {
  const name = /\/([a-z0-9-]+)\.svg$/.exec(file)?.[1];
  if (name) URLS.set(name, url);
}

/** Every flag image name there is. */
export const FLAG_NAMES: ReadonlySet<string> = new Set(URLS.keys());

/**
 * The flag image name of a nation, special code or image name; "" when there
 * is none. Only names of the known set come out, so a value from outside
 * never turns into an arbitrary address.
 */
export function flag_image_code(text: string): string {
  const trimmed = text.trim();
  const up = trimmed.toUpperCase();
  let name = '';
  const special = SPECIAL[up];
  if (special) name = special.image;
  else if (is_nation(up)) name = iso_of_nation(up).toLowerCase();
  else if (/^[a-z]{2}(-[a-z0-9]{2,3})?$/.test(trimmed)) name = trimmed;
  return FLAG_NAMES.has(name) ? name : '';
}

/** The address of a code's flag image, or "" when it has none. */
export function flag_url(text: string): string {
  const name = flag_image_code(text);
  return name === '' ? '' : (URLS.get(name) ?? '');
}

/** The placeholder flag's address. */
export const placeholder_flag_url = (): string => URLS.get('xx') ?? '';
