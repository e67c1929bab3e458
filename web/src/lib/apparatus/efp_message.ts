// The EFP1 text messages Cyrano machines exchange: a header of seventeen
// fields and a part of twelve per fencer, fields by position between bars.
import type { PisteBoardRecord } from '../competition/piste_board';
import { bout_key, group_key, type ApparatusBout, type FencerRef } from './apparatus_bouts';

export const HEADER_FIELDS = [
  ['protocol', 6],
  ['command', 6],
  ['piste', 8],
  ['compe', 8],
  ['phase', 2],
  ['poultab', 8],
  ['match', 3],
  ['round', 2],
  ['time', 5],
  ['stopwatch', 8],
  ['type', 1],
  ['weapon', 1],
  ['priority', 1],
  ['state', 1],
  ['refId', 8],
  ['refName', 20],
  ['refNat', 3],
] as const;
export const FENCER_FIELDS = [
  ['id', 8],
  ['name', 20],
  ['nation', 3],
  ['score', 2],
  ['status', 1],
  ['yellow', 1],
  ['red', 1],
  ['light', 1],
  ['white', 1],
  ['medical', 1],
  ['reserve', 1],
  ['pcard', 1],
] as const;

type HeaderField = (typeof HEADER_FIELDS)[number][0];
type FencerField = (typeof FENCER_FIELDS)[number][0];
export type EfpFencer = Record<FencerField, string>;
export type EfpMessage = Record<HeaderField, string> & { right: EfpFencer; left: EfpFencer };
export type EfpMessageInput = Partial<Record<HeaderField, string>> & { right?: Partial<EfpFencer>; left?: Partial<EfpFencer> };

export const PROTOCOLS = ['EFP1', 'EFP1.1'] as const;

// Bars, percent signs and line ends would break the framing; widths count characters, not UTF-16 units.
const clean = (text: string | undefined, width: number): string =>
  Array.from((text ?? '').replace(/[|%\r\n]/g, ' '))
    .slice(0, width)
    .join('');

function fields_of<F extends string>(spec: readonly (readonly [F, number])[], values: Partial<Record<F, string>> | undefined, keep: number): string[] {
  const out = spec.map(([name, width]) => clean(values?.[name], width));
  while (out.length > keep && out[out.length - 1] === '') out.pop();
  return out;
}

export function format_efp_message(m: EfpMessageInput): string {
  const parts = [fields_of(HEADER_FIELDS, m, 4), fields_of(FENCER_FIELDS, m.right, 0), fields_of(FENCER_FIELDS, m.left, 0)];
  while (parts.length > 1 && parts[parts.length - 1].length === 0) parts.pop();
  return `|${parts.map((p) => p.join('|')).join('|%|')}|%|`;
}

function part_fields<F extends string>(spec: readonly (readonly [F, number])[], text: string): Record<F, string> {
  let t = text;
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|')) t = t.slice(0, -1);
  const pieces = t.split('|');
  const out = {} as Record<F, string>;
  spec.forEach(([name], i) => (out[name] = (pieces[i] ?? '').trim()));
  return out;
}

/** The message a text holds; null unless its protocol is EFP1 or EFP1.1 and it names a command. */
export function parse_efp_message(text: string): EfpMessage | null {
  const pieces = text.trim().split('%');
  const header = part_fields(HEADER_FIELDS, pieces[0] ?? '');
  if (!(PROTOCOLS as readonly string[]).includes(header.protocol) || header.command === '') return null;
  return { ...header, right: part_fields(FENCER_FIELDS, pieces[1] ?? ''), left: part_fields(FENCER_FIELDS, pieces[2] ?? '') };
}

export const efp_bout_key = (m: EfpMessage): string => bout_key(m);
export const efp_group_key = (m: EfpMessage): string => group_key(m);

export const efp_hello = (piste: string, protocol = 'EFP1'): string => format_efp_message({ protocol, command: 'HELLO', piste });

/** "A. ALPHA" when both names are known, else the name; without accents, which the machines cannot show. */
export function machine_name(f: FencerRef): string {
  const given = (f.given ?? '').trim();
  const family = (f.family ?? '').trim();
  const name = given !== '' && family !== '' ? `${Array.from(given)[0]}. ${family.toUpperCase()}` : f.name;
  return name.normalize('NFD').replace(/\p{M}/gu, '');
}

function disp_fencer(b: ApparatusBout, side: 'right' | 'left'): Partial<EfpFencer> {
  const f = b[side];
  const i = side === 'right' ? 0 : 1;
  const score = b.hits !== null ? String(b.hits[i]) : b.team ? String(b.team.priorHits[i]) : '';
  return {
    id: f.id.slice(0, 8),
    name: machine_name(f),
    nation: f.nation,
    score,
    status: b.winner === null ? 'U' : b.winner === side ? 'V' : 'D',
  };
}

/** The bout to show, or the empty DISP that clears the machine's display. */
export function efp_disp(piste: string, protocol: string, bout: ApparatusBout | null): string {
  if (bout === null) return format_efp_message({ protocol, command: 'DISP', piste });
  const m: EfpMessageInput = {
    protocol,
    command: 'DISP',
    piste,
    compe: bout.compe,
    phase: bout.phase,
    poultab: bout.poultab,
    match: bout.match,
    round: bout.round ?? '',
    type: bout.type ?? 'I',
    weapon: bout.weapon,
    priority: 'N',
    refName: bout.referee.includes('@') ? '' : bout.referee,
    right: disp_fencer(bout, 'right'),
    left: disp_fencer(bout, 'left'),
  };
  if (bout.refId) m.refId = bout.refId;
  if (bout.refNat) m.refNat = bout.refNat.toUpperCase();
  return format_efp_message(m);
}

const lit = (v: string): boolean => !['', '0', 'N'].includes(v.trim().toUpperCase());

/** Where the bout belongs, as the board shows it: "T16 · #3", "3rd", "Pool 2 · #5". */
export function machine_context(poultab: string, match: string): string {
  if (poultab === '') return '';
  const where = poultab.startsWith('A') ? `T${poultab.slice(1)}` : poultab === '3' ? '3rd' : `Pool ${poultab}`;
  return match !== '' ? `${where} · #${match}` : where;
}

export function efp_to_board_record(m: EfpMessage, heardAt: number): PisteBoardRecord {
  const side = (f: EfpFencer) => ({
    name: f.name,
    nation: f.nation,
    score: f.score,
    status: f.status,
    yellow: lit(f.yellow),
    red: lit(f.red),
    light: lit(f.light),
    white: lit(f.white),
    pcard: f.pcard === '0' ? '' : f.pcard,
  });
  const record: PisteBoardRecord = {
    piste: m.piste.trim(),
    state: m.state,
    weapon: m.weapon,
    stopwatch: m.stopwatch,
    priority: m.priority,
    context: machine_context(m.poultab, m.match),
    right: side(m.right),
    left: side(m.left),
    source: 'machine',
    updatedAt: heardAt,
  };
  const leg = /^[1-9]$/.test(m.round) ? Number(m.round) : 0;
  if (m.type === 'E' && leg > 0) record.team = { leg, totalLegs: 9, target: 5 * leg, rightTeam: '', leftTeam: '' };
  return record;
}
