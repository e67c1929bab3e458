// The names and media types of the export files: the event's title reduced
// to a slug, followed by the file's own suffix.

export type ExportKind = 'csv' | 'sport80' | 'usa_fencing' | 'fie_xml' | 'audit' | 'pool_layout';

const FILES: Record<Exclude<ExportKind, 'pool_layout'>, { separator: string; suffix: string; type: string }> = {
  csv: { separator: '.', suffix: 'csv', type: 'text/csv' },
  sport80: { separator: '-', suffix: 'sport80.csv', type: 'text/csv' },
  usa_fencing: { separator: '-', suffix: 'usafencing.csv', type: 'text/csv' },
  fie_xml: { separator: '.', suffix: 'xml', type: 'application/xml' },
  audit: { separator: '.', suffix: 'dt-audit.txt', type: 'text/plain' },
};
const POOL_LAYOUT_TYPE = 'text/plain;charset=utf-8';
const SLUG_MAX = 60;

/** "Senior Men’s Épée" gives "senior-mens-epee"; a title with no letter or digit gives "event". */
export function title_slug(title: string): string {
  const slug = title
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/['’]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, SLUG_MAX)
    .replace(/-+$/, '');
  return slug === '' ? 'event' : slug;
}

/** A file's name and media type; the pool layout report names its round from the second on. */
export function export_file_name(kind: ExportKind, title: string, round = 1): { name: string; type: string } {
  const slug = title_slug(title);
  if (kind === 'pool_layout') return { name: `${slug}${round >= 2 ? `-r${round}` : ''}-pool-layout.txt`, type: POOL_LAYOUT_TYPE };
  const f = FILES[kind];
  return { name: `${slug}${f.separator}${f.suffix}`, type: f.type };
}
