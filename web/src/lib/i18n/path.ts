// Links to the maker's public pages carry the language: /fr/live/... .
import { is_language, type Language } from './languages';

const PUBLIC = new Set([
  'live',
  'archive',
  'fencers',
  'rankings',
  'clubs',
  'nations',
  'ratings',
  'hands',
  '2026',
  'run',
  'tools',
  'administrate',
  'search',
  'vs',
  'watch',
  'contact',
  'privacy',
  'terms',
]);

export function localised_path(path: string, code: Language): string {
  if (!path.startsWith('/') || path.startsWith('//')) return path;
  // The rest after the first segment: "", "/...", "?..." or "#...".
  const split = (p: string): [string, string] => {
    const m = /^\/([^/?#]*)(.*)$/s.exec(p)!;
    return [m[1], m[2]];
  };
  let [first, rest] = split(path);
  let bare = path;
  if (is_language(first)) {
    bare = rest.startsWith('/') ? rest : '/' + rest;
    [first, rest] = split(bare);
  }
  if (first !== '' && !PUBLIC.has(first)) return path;
  if (code === 'en') return bare;
  return bare === '/' ? `/${code}` : `/${code}${bare}`;
}
