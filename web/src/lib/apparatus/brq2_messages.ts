// The BRQ2 message set: topics, the payloads the page publishes, the time and
// label texts they carry, and the reading of what machines send.
import type { ApparatusBout, FencerRef } from './apparatus_bouts';

export const ROOT = 'brisquard';
export const PUBLISHERS = ['apparatus', 'software', 'remote', 'var', 'scoresheet'] as const;
export type Publisher = (typeof PUBLISHERS)[number];

export interface Brq2Topic {
  piste: string;
  publisher: Publisher;
  type: string;
}

export interface Brq2Publish {
  topic: string;
  payload: string;
  qos: 1;
  retain: boolean;
}

export function parse_topic(topic: string): Brq2Topic | null {
  const parts = topic.split('/');
  if (parts.length !== 4 || parts[0] !== ROOT) return null;
  const [, piste, publisher, type] = parts;
  if (piste === '' || piste === '_provision' || type === '' || !(PUBLISHERS as readonly string[]).includes(publisher)) return null;
  return { piste, publisher: publisher as Publisher, type };
}

/**
 * The topic the page publishes a message of a piste under; null for a piste
 * that cannot be named in one: a wildcard in a published topic makes the
 * broker drop the link.
 */
export function software_topic(piste: string, type: string): string | null {
  if (piste === '' || piste === '_provision' || /[/+#]/.test(piste)) return null;
  return `${ROOT}/${piste}/software/${type}`;
}

const SESSION_CLOCK = 2 ** 56;

/** A payload time: a session clock from 2^56 on (its value modulo 2^56), a wall-clock time below; anything else none. */
export function read_time(v: unknown): number | null {
  if (typeof v !== 'number' || !Number.isFinite(v) || v < 0) return null;
  return v >= SESSION_CLOCK ? v % SESSION_CLOCK : v;
}

/** "3:00"; below ten seconds with hundredths: "0:09.99". */
export function clock_text(ms: number): string {
  const t = Math.max(0, Math.trunc(Number.isFinite(ms) ? ms : 0));
  const minutes = Math.floor(t / 60000);
  const seconds = Math.floor((t % 60000) / 1000);
  const text = `${minutes}:${String(seconds).padStart(2, '0')}`;
  return t < 10000 ? `${text}.${String(Math.floor((t % 1000) / 10)).padStart(2, '0')}` : text;
}

export function phase_type(poultab: string): string {
  if (poultab.startsWith('R')) return 'repechage';
  if (poultab.startsWith('P')) return 'classification';
  if (poultab.startsWith('A') || poultab.startsWith('F') || poultab === '3') return 'DE';
  return 'pool';
}

export function bout_label(poultab: string): string {
  const rest = poultab.slice(1);
  if (poultab === '3') return '3rd Place';
  if (poultab.startsWith('A')) return `Table of ${rest}`;
  if (poultab.startsWith('R')) return `Repechage ${rest}`;
  if (poultab.startsWith('F')) return `Finals ${rest}`;
  if (poultab.startsWith('P')) return `Classification ${rest}`;
  return `Pool ${poultab}`;
}

export const brq2_nation = (text: string): string =>
  text
    .trim()
    .toUpperCase()
    .replace(/[^A-Z]/g, '')
    .slice(0, 3);

/** "A. Alpha" when both names are known (the family name as written), else the name. */
export function brq2_name(f: FencerRef): string {
  const given = (f.given ?? '').trim();
  const family = (f.family ?? '').trim();
  return given !== '' && family !== '' ? `${Array.from(given)[0]}. ${family}` : f.name;
}

export const fencer_object = (f: FencerRef) => ({ id: f.id.slice(0, 8), name: brq2_name(f), nation: brq2_nation(f.nation) });

export function referee_object(b: ApparatusBout): Record<string, string> | null {
  const name = b.referee.trim();
  if (name === '' || name.includes('@')) return null;
  const out: Record<string, string> = {};
  if (b.refId) out.id = b.refId;
  out.name = name;
  if (b.refNat) out.nation = brq2_nation(b.refNat);
  return out;
}

const positive = (text: string | undefined): number => {
  const n = Number(text ?? '');
  return Number.isInteger(n) && n > 0 ? n : 1;
};

export const side_hits = (b: ApparatusBout, i: 0 | 1): number => b.hits?.[i] ?? b.team?.priorHits[i] ?? 0;
const side_status = (b: ApparatusBout, side: 'right' | 'left') => (b.winner === null ? 'U' : b.winner === side ? 'V' : 'D');

/** The payloads after the common fields, by type; exchanged puts the bout's left fencer on the apparatus right. */
export const payloads = {
  connection_online: (swVersion: string) => ({ online: true, software: 'vanto', sw_version: swVersion }),
  fencers(b: ApparatusBout, exchanged = false) {
    const [r, l] = exchanged ? [b.left, b.right] : [b.right, b.left];
    const out: Record<string, unknown> = { left: { fencer: fencer_object(l) }, right: { fencer: fencer_object(r) } };
    const referee = referee_object(b);
    if (referee !== null) out.common = { referee };
    return out;
  },
  match: (b: ApparatusBout) => ({
    weapon: b.weapon !== '' ? b.weapon : 'E',
    type: b.type === 'E' ? 'T' : 'I',
    competition: b.compe,
    phase_type: phase_type(b.poultab),
    phase: b.phase,
    poule: b.poultab,
    match: positive(b.match),
    round: positive(b.round),
  }),
  score(b: ApparatusBout) {
    const side = (i: 0 | 1, s: 'right' | 'left') => ({
      score: side_hits(b, i),
      status: side_status(b, s),
      yellow_card: false,
      red_cards: 0,
      black_card: false,
    });
    return { right: side(0, 'right'), left: side(1, 'left'), priority: 'N' };
  },
  clock: (ms: number) => ({ running: false, time_ms: ms, time: clock_text(ms) }),
  uw2f: (ms: number) => ({ time_ms: ms, time: clock_text(ms), right: { p_card: 0 }, left: { p_card: 0 } }),
  control: (command: 'ACK' | 'NAK') => ({ command }),
};

export interface RecordBout {
  bout: ApparatusBout;
  /** The apparatus has this bout's fencers crossed. */
  exchanged: boolean;
  /** A result not yet in the log: hits right first and the winner. */
  result?: { hits: [number, number]; winner: 'right' | 'left' | null };
}

/** A slot's `record`: its bouts with their results, and the one the apparatus has now. */
export function record_payload(slotId: string, bouts: readonly RecordBout[], activeMatch: number | null) {
  const first = bouts[0]?.bout;
  const out: Record<string, unknown> = { slot_id: slotId, competition: first?.compe ?? '', phase_type: first ? phase_type(first.poultab) : 'pool' };
  if (first) out.label = bout_label(first.poultab);
  if (activeMatch !== null) out.active_bout = activeMatch;
  const referee = first ? referee_object(first) : null;
  if (referee !== null) out.referee = referee;
  out.bouts = bouts.map(({ bout, exchanged, result }) => {
    const hits = result?.hits ?? bout.hits;
    const winner = result ? result.winner : bout.winner;
    const finished = result !== undefined || bout.finished === true;
    let element: Record<string, unknown> = { id: positive(bout.match), left: fencer_object(bout.left), right: fencer_object(bout.right), result: null };
    if (hits !== null && (winner !== null || finished)) {
      const status = (s: 'right' | 'left') => (winner === null ? 'U' : winner === s ? 'V' : 'D');
      element.result = { left_score: hits[1], right_score: hits[0], left_status: status('left'), right_status: status('right') };
    }
    if (exchanged) {
      const r = element.result as Record<string, unknown> | null;
      element = {
        id: element.id,
        left: element.right,
        right: element.left,
        result: r === null ? null : { left_score: r.right_score, right_score: r.left_score, left_status: r.right_status, right_status: r.left_status },
      };
    }
    return element;
  });
  return out;
}

export const match_number = (b: ApparatusBout): number => positive(b.match);

// Readers of what machines send: a value of the wrong type counts as absent.
export const as_object = (v: unknown): Record<string, unknown> | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
export const as_text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
export const as_number = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
export const as_flag = (v: unknown): boolean | undefined => (typeof v === 'boolean' ? v : undefined);
export const whole_seq = (v: unknown): number | null => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null);
