// The tree of jurisdictions, from the international federation down to the
// regions of a country, and the look-ups on it.
import { SPECIAL, english_name, iso_of_nation, nation_flag, nation_of_iso, NATION_CODES } from './nations';
import { REGION_ROWS } from './regions';
import { ZONE_MEMBERS } from './tables';

export type JurisdictionKind = 'global' | 'zone' | 'federation' | 'constituent' | 'super_region' | 'region';

export interface Jurisdiction {
  id: string;
  kind: JurisdictionKind;
  name: string;
  shortName: string;
  parentId: string | null;
  secondaryParents: string[];
  ioc: string;
  iso2: string;
  flag: string;
  commonwealth: string;
  geonamesAdmin1: string[];
  keywords: string[];
  zones: string[];
}

// ---- text normalisation ----

export const plain = (text: string): string =>
  text
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .toLowerCase()
    .trim();
export const loose = (text: string): string =>
  plain(text)
    .replace(/[-_/]+/g, ' ')
    .replace(/ +/g, ' ');
export const slug_of = (text: string): string =>
  plain(text)
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');

// ---- the tree ----

const NODES = new Map<string, Jurisdiction>();
const CHILDREN = new Map<string, string[]>();
const SECONDARY_CHILDREN = new Map<string, string[]>();

function add(node: Partial<Jurisdiction> & Pick<Jurisdiction, 'id' | 'kind' | 'name'>): void {
  if (NODES.has(node.id)) return;
  const full: Jurisdiction = {
    shortName: node.name,
    parentId: null,
    secondaryParents: [],
    ioc: '',
    iso2: '',
    flag: '',
    commonwealth: '',
    geonamesAdmin1: [],
    keywords: [],
    zones: [],
    ...node,
  };
  NODES.set(full.id, full);
  if (full.parentId) CHILDREN.set(full.parentId, [...(CHILDREN.get(full.parentId) ?? []), full.id]);
  for (const p of full.secondaryParents) SECONDARY_CHILDREN.set(p, [...(SECONDARY_CHILDREN.get(p) ?? []), full.id]);
}

add({ id: 'fie', kind: 'global', name: 'FIE (International)', shortName: 'FIE', keywords: ['World', 'International'] });
const ZONES: [string, string, string, string[]][] = [
  ['efc', 'European Fencing Confederation', 'EFC', ['Europe', 'CEE']],
  ['cpe', 'Pan-American Fencing Confederation', 'CPE', ['Pan-America', 'Americas', 'PanAm']],
  ['fca', 'Fencing Confederation of Asia', 'FCA', ['Asia']],
  ['cae', 'African Fencing Confederation', 'CAE', ['Africa']],
  ['ofc', 'Oceania Fencing Confederation', 'OFC', ['Oceania']],
];
for (const [id, name, short, words] of ZONES) {
  add({ id, kind: 'zone', name, shortName: short, parentId: 'fie', keywords: [short, ...words] });
}
const zoneOf = new Map<string, string>();
for (const [zone, codes] of Object.entries(ZONE_MEMBERS)) for (const c of codes) zoneOf.set(c, zone);
for (const code of NATION_CODES) {
  const zone = zoneOf.get(code);
  if (!zone) continue;
  add({
    id: code.toLowerCase(),
    kind: 'federation',
    name: english_name(code),
    shortName: code,
    parentId: zone,
    ioc: code,
    iso2: iso_of_nation(code),
    flag: nation_flag(code),
  });
}
add({ id: 'ain', kind: 'federation', name: 'Individual Neutral Athletes', shortName: 'AIN', parentId: 'fie', ioc: 'AIN' });
add({ id: 'eor', kind: 'federation', name: 'Refugee Team', shortName: 'EOR', parentId: 'fie', ioc: 'EOR' });

const constituent = (id: string, name: string, short: string, admin: string[], keywords: string[], extra: Partial<Jurisdiction> = {}) => {
  const parent = id.slice(0, id.indexOf(':'));
  const special = SPECIAL[short];
  add({
    id,
    kind: 'constituent',
    name,
    shortName: short,
    parentId: parent,
    commonwealth: parent === 'gbr' ? short : '',
    iso2: special?.iso ?? '',
    flag: special?.flag ?? '',
    geonamesAdmin1: admin,
    keywords,
    ...extra,
  });
};
constituent('gbr:eng', 'England', 'ENG', ['ENG'], ['ENG', 'England Fencing']);
constituent('gbr:sco', 'Scotland', 'SCO', ['SCT'], ['SCO', 'SCT', 'Scottish Fencing', 'Edinburgh', 'Glasgow', 'Aberdeen']);
constituent('gbr:wal', 'Wales', 'WAL', ['WLS'], ['WAL', 'WLS', 'Cymru', 'Welsh Fencing', 'Cardiff', 'Swansea']);
constituent('gbr:nir', 'Northern Ireland', 'NIR', ['NIR'], ['NI', 'NIR', 'Belfast', 'Ulster', 'NI Fencing'], {
  secondaryParents: ['irl'],
});
constituent('gbr:jey', 'Jersey', 'JEY', [], ['JEY', 'Channel Islands']);
constituent('gbr:ggy', 'Guernsey', 'GGY', [], ['GGY', 'Channel Islands']);
constituent('gbr:iom', 'Isle of Man', 'IOM', [], ['IOM', 'Manx']);
constituent('bel:vsb', 'Vlaanderen', 'VSB', ['VLG'], ['Flanders', 'VSB', 'Antwerpen', 'Gent', 'Leuven']);
constituent('bel:ffceb', 'FFCEB', 'FFCEB', [], ['Francophone', 'Bruxelles', 'Wallonie']);

const SUPER_WORDS = [['Pacific Northwest'], ['Midwest'], ['Northeast', 'Mid-Atlantic'], ['West', 'Mountain'], ['South Central', 'Texas'], ['Southeast']];
SUPER_WORDS.forEach((words, i) => {
  const n = i + 1;
  add({ id: `usa:r${n}`, kind: 'super_region', name: `Region ${n}`, shortName: `R${n}`, parentId: 'usa', keywords: words });
});

const GB_CONSTITUENTS: Record<string, string> = { England: 'gbr:eng', Wales: 'gbr:wal', Scotland: 'gbr:sco' };
for (const row of REGION_ROWS) {
  const federation = row.country.toLowerCase();
  if (!NODES.has(federation)) continue;
  const constituentNames = (CHILDREN.get(federation) ?? [])
    .map((id) => NODES.get(id)!)
    .filter((n) => n.kind === 'constituent')
    .map((n) => plain(n.name));
  if (constituentNames.includes(plain(row.name))) continue;
  let parent = federation;
  const superRegion = /^Region ([1-6])$/.exec(row.detail);
  if (row.country === 'GBR' && GB_CONSTITUENTS[row.detail]) parent = GB_CONSTITUENTS[row.detail];
  else if (row.country === 'USA' && superRegion) parent = `usa:r${superRegion[1]}`;
  else if (row.country === 'BEL' && row.detail === 'FFCEB') parent = 'bel:ffceb';
  const s = row.slug ?? slug_of(row.name);
  if (s === '') continue;
  add({
    id: `${parent}:${s}`,
    kind: 'region',
    name: row.name,
    shortName: row.detail,
    parentId: parent,
    keywords: row.keywords,
    zones: row.zones,
  });
}

// ---- look-ups ----

export const jurisdiction = (id: string): Jurisdiction | null => NODES.get(id) ?? null;

export function children(id: string, includeSecondary = false): Jurisdiction[] {
  const ids = [...(CHILDREN.get(id) ?? []), ...(includeSecondary ? (SECONDARY_CHILDREN.get(id) ?? []) : [])];
  return ids.map((c) => NODES.get(c)!);
}

export function descendants(id: string, options: { kind?: JurisdictionKind; includeSecondary?: boolean } = {}): Jurisdiction[] {
  const seen = new Set<string>([id]);
  const out: Jurisdiction[] = [];
  const queue = [id];
  while (queue.length > 0) {
    for (const child of children(queue.shift()!, options.includeSecondary)) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      out.push(child);
      queue.push(child.id);
    }
  }
  return options.kind ? out.filter((n) => n.kind === options.kind) : out;
}

export function is_within(a: string, b: string, includeSecondary = false): boolean {
  if (!NODES.has(a) || !NODES.has(b)) return false;
  const seen = new Set<string>();
  const queue = [a];
  while (queue.length > 0) {
    const id = queue.shift()!;
    if (id === b) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    const node = NODES.get(id)!;
    if (node.parentId) queue.push(node.parentId);
    if (includeSecondary) queue.push(...node.secondaryParents);
  }
  return false;
}

export function federation_of(country: string): string {
  const up = country.trim().toUpperCase();
  const node = NODES.get(up.toLowerCase());
  if (node?.kind === 'federation') return node.id;
  if (up.length === 2) {
    const code = nation_of_iso(up);
    if (code && NODES.has(code.toLowerCase())) return code.toLowerCase();
  }
  return '';
}

// A node under `parent` that a text names.
function find_under(parent: string, text: string): Jurisdiction | null {
  if (text.trim() === '') return null;
  const byId = NODES.get(text);
  if (byId && (byId.id === parent || is_within(byId.id, parent, true))) return byId;
  const wanted = loose(text);
  const up = text.trim().toUpperCase();
  const all = descendants(parent, { includeSecondary: true });
  const hit = all.find(
    (n) =>
      loose(n.name) === wanted ||
      loose(n.id.slice(n.id.lastIndexOf(':') + 1)) === wanted ||
      (n.commonwealth !== '' && n.commonwealth === up) ||
      n.geonamesAdmin1.includes(up),
  );
  return hit ?? all.find((n) => n.keywords.some((k) => loose(k) === wanted)) ?? null;
}

function constituent_of(nation: string): Jurisdiction | null {
  const up = nation.trim().toUpperCase();
  const wanted = loose(nation);
  const all = [...NODES.values()].filter((n) => n.kind === 'constituent');
  return (
    all.find((n) => n.commonwealth !== '' && (n.commonwealth === up || n.geonamesAdmin1.includes(up))) ??
    all.find((n) => n.commonwealth !== '' && (loose(n.name) === wanted || n.keywords.some((k) => loose(k) === wanted))) ??
    null
  );
}

export function lookup_jurisdiction(q: { id?: string; country?: string; nation?: string; area?: string; region?: string }): Jurisdiction | null {
  if (q.id && NODES.has(q.id)) return NODES.get(q.id)!;
  const federation = federation_of(q.country ?? '');
  if (federation === '') {
    if (!q.nation) return null;
    const c = constituent_of(q.nation);
    if (c) return c;
    const f = federation_of(q.nation);
    return f ? NODES.get(f)! : null;
  }
  let candidate: Jurisdiction | null = null;
  for (const text of [q.nation, q.area]) {
    if (!text) continue;
    candidate = find_under(federation, text);
    if (candidate) break;
  }
  if (q.region) {
    const hit = (candidate && find_under(candidate.id, q.region)) || find_under(federation, q.region);
    if (hit) return hit;
  }
  return candidate ?? NODES.get(federation)!;
}

export interface RegionChoice {
  id: string;
  label: string;
  group: string;
}

/** Region choices of a country; groups are English labels the page translates. */
export function regions_for_select(country: string): RegionChoice[] {
  const federation = federation_of(country);
  if (federation === '') return [];
  const kids = children(federation);
  const item = (n: Jurisdiction, group: string): RegionChoice => ({ id: n.id, label: n.name, group });
  const constituents = kids.filter((n) => n.kind === 'constituent');
  const own = kids.filter((n) => n.kind === 'region');
  if (constituents.length > 0) {
    const group = federation === 'gbr' ? 'Home Nations' : 'Federations';
    return [
      ...constituents.map((n) => item(n, group)),
      ...constituents.flatMap((c) =>
        children(c.id)
          .filter((n) => n.kind === 'region')
          .map((n) => item(n, c.name)),
      ),
      ...own.map((n) => item(n, 'Other')),
    ];
  }
  const supers = kids.filter((n) => n.kind === 'super_region');
  if (supers.length > 0) {
    return [...supers.map((n) => item(n, 'Regions')), ...supers.flatMap((s) => children(s.id).map((n) => item(n, s.name)))];
  }
  return own.map((n) => item(n, ''));
}

export function home_nations(country: string): { code: string; id: string; name: string; flag: string }[] {
  const federation = federation_of(country);
  if (federation === '') return [];
  return descendants(federation, { kind: 'constituent' })
    .filter((n) => n.commonwealth !== '')
    .map((n) => ({ code: n.commonwealth, id: n.id, name: n.name, flag: n.flag }));
}
