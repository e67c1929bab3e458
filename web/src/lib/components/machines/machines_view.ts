// What the machines page shows, derived from the machines engine's snapshot,
// the link statuses and a clock: the pills, the live rows, the links to the
// venue's screens, and how the typed ports are read. The page only renders.
import { efp_to_board_record } from '../../apparatus/efp_message';
import type { Brq2Status } from '../../apparatus/brq2_link';
import type { MachinesSnapshot } from '../../apparatus/machines_engine';
import type { Said } from '../../competition/pools/texts';
import type { PisteBoardRecord } from '../../competition/piste_board';
import { join_url } from '../../lan/addresses';
import type { LanAddress, LocalServerStatus } from '../../lan/local_server';
import { cyrano_view } from '../../shell/status_reads';

export const CYRANO_PORT = 50100;
export const BRQ2_PORT = 1883;

export type Tone = 'good' | 'bad' | 'sun' | 'neutral';

/** A pill: its tone and its text as catalogue keys joined by " · ". */
export interface Pill {
  tone: Tone;
  parts: Said[];
}

/** The Cyrano pill; none until a status is known. */
export function cyrano_pill(status: unknown): Pill | null {
  const c = cyrano_view(status);
  if (c === null) return null;
  return {
    tone: c.listening ? 'good' : 'bad',
    parts: [{ key: 'readiness_cyrano', params: { value1: c.port } }, { key: c.listening ? 'readiness_listening' : 'machines_offline' }],
  };
}

const has_problem = (s: Brq2Status | null): boolean => typeof s?.problem === 'string' && s.problem !== '';

/** The BRQ2 pill; none until a status is known. */
export function brq2_pill(s: Brq2Status | null): Pill | null {
  if (s === null) return null;
  const tone: Tone = s.state === 'listening' || s.state === 'connected' ? 'good' : has_problem(s) ? 'bad' : s.state === 'connecting' ? 'sun' : 'neutral';
  let state: Said = { key: 'readiness_brq2_stopped' };
  if (s.mode === 'broker' && s.state === 'listening')
    state = { key: 'readiness_brq2_broker', params: { value1: s.port ?? BRQ2_PORT, count: s.clientCount ?? 0 } };
  else if (s.mode === 'client' && s.state === 'connected')
    state = { key: 'readiness_brq2_connected', params: { value1: s.host ?? '', value2: s.port ?? BRQ2_PORT } };
  return { tone, parts: [{ key: 'readiness_brq2' }, state] };
}

export type Protocol = 'cyrano' | 'brq2';

export interface MachineRow {
  piste: string;
  protocol: Protocol;
  record: PisteBoardRecord;
  heardAt: number;
  /** The apparatus's fencers do not match the assigned bout; else the engine found no bout on the piste; else none. */
  note: Said | null;
}

const piste_id = (piste: string): string => piste.trim().toLowerCase();
const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

function blank_record(piste: string, heardAt: number): PisteBoardRecord {
  const side = { name: '', nation: '', score: '', status: '', yellow: false, red: false, light: false, white: false, pcard: '' };
  return {
    piste: piste.trim(),
    state: '',
    weapon: '',
    stopwatch: '',
    priority: '',
    context: '',
    right: side,
    left: { ...side },
    source: 'machine',
    updatedAt: heardAt,
  };
}

/**
 * One row per piste heard from: Cyrano first, then BRQ2, whose row takes
 * the place of the same piste's Cyrano row when heard at the same time or
 * later. Sorted by piste, numbers in numeric order.
 */
export function machine_rows(s: MachinesSnapshot, now: number): MachineRow[] {
  const idle = new Set(
    Object.entries(s.idle)
      .filter(([, v]) => v)
      .map(([p]) => piste_id(p)),
  );
  const idle_note = (piste: string): Said | null => (idle.has(piste_id(piste)) ? { key: 'machines_no_bout_on', params: { value1: piste.trim() } } : null);
  const rows = new Map<string, MachineRow>();
  for (const piste of new Set([...Object.keys(s.heardAt), ...Object.keys(s.live)])) {
    const heardAt = s.heardAt[piste] || now;
    const live = s.live[piste];
    const record = live === undefined ? blank_record(piste, heardAt) : efp_to_board_record(live, heardAt);
    rows.set(piste_id(piste), { piste: piste.trim(), protocol: 'cyrano', record, heardAt, note: idle_note(piste) });
  }
  for (const [piste, record] of Object.entries(s.brq2Live)) {
    const heardAt = s.brq2HeardAt[piste] ?? record.updatedAt;
    const before = rows.get(piste_id(piste));
    if (before !== undefined && before.heardAt > heardAt) continue;
    rows.set(piste_id(piste), { piste: piste.trim(), protocol: 'brq2', record, heardAt, note: s.brq2Warnings[piste] ?? idle_note(piste) });
  }
  return [...rows.values()].sort((a, b) => collator.compare(a.piste, b.piste));
}

/** How long ago a piste was heard: seconds below a minute, else whole minutes. */
export function heard_ago(heardAt: number, now: number): { value: number; unit: 'second' | 'minute' } {
  const seconds = Math.max(0, Math.floor((now - heardAt) / 1000));
  return seconds < 60 ? { value: seconds, unit: 'second' } : { value: Math.floor(seconds / 60), unit: 'minute' };
}

/** A last-seen time of a broker's device: just now, seconds, minutes. */
export function seen_ago(lastSeen: number, now: number): Said {
  const seconds = Math.max(0, Math.floor((now - lastSeen) / 1000));
  if (seconds < 5) return { key: 'machines_just_now' };
  if (seconds < 60) return { key: 'machines_seconds_ago', params: { value1: seconds } };
  return { key: 'machines_minutes_ago', params: { value1: Math.floor(seconds / 60) } };
}

/** The pistes to name in the setup steps: the competition's, else the venue's. */
export const display_pistes = (s: MachinesSnapshot | null, venuePistes: readonly string[]): string[] =>
  s !== null && s.pistes.length > 0 ? s.pistes : [...venuePistes];

const addresses_of = (v: unknown): LanAddress[] => {
  const list = (v as { addresses?: unknown } | null)?.addresses;
  return Array.isArray(list)
    ? list.filter((a): a is LanAddress => typeof a === 'object' && a !== null && typeof (a as LanAddress).ip === 'string' && (a as LanAddress).ip !== '')
    : [];
};

/** This laptop's addresses: the Cyrano status's, else the BRQ2 status's. */
export function laptop_addresses(cyrano: unknown, brq2: Brq2Status | null): LanAddress[] {
  const c = addresses_of(cyrano);
  return c.length > 0 ? c : addresses_of(brq2);
}

/** A typed port: a whole number 1..65535, else the protocol's default. */
export function port_of_field(text: string, fallback: number): number {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return fallback;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : fallback;
}

/** The link a LAN display joins by, while the LAN server hosts this competition. */
export function lan_display_link(status: LocalServerStatus | null, competitionId: string): string | null {
  if (status === null || !status.running || competitionId === '' || status.competitionId !== competitionId) return null;
  const base = join_url(status);
  if (base === null) return null;
  if (status.displayPublic) return `${base}/pistes/${competitionId}?kiosk=1`;
  const code = status.joinCodes?.display ?? '';
  return code === '' ? null : `${base}/join?code=${encodeURIComponent(code)}`;
}

export interface ScreenLinkInputs {
  venueHallUrl: string;
  /** The competition record of the page's data. */
  competition: { slug?: unknown; published?: unknown } | null | undefined;
  /** The maker's web origin. */
  webOrigin: string;
  /** The page's language prefix applied to a path. */
  localise(path: string): string;
  lanLink: string | null;
}

/** The venue screen link: the venue's own, else the published competition's public board, else the LAN display's. */
export function venue_screen_link(i: ScreenLinkInputs): string | null {
  if (i.venueHallUrl !== '') return i.venueHallUrl;
  const slug = i.competition?.slug;
  if (i.competition?.published === true && typeof slug === 'string' && slug !== '' && i.webOrigin !== '')
    return `${i.webOrigin}${i.localise(`/live/${encodeURIComponent(slug)}/pistes`)}`;
  return i.lanLink;
}

/** Whether "Connection & setup" starts open: nothing heard, Cyrano not listening, or a BRQ2 problem. */
export const setup_opens = (rows: number, cyrano: unknown, brq2: Brq2Status | null): boolean =>
  rows === 0 || cyrano_view(cyrano)?.listening !== true || has_problem(brq2);

/** A broker problem that means another broker holds the port: the page offers to connect to it. */
export const port_taken = (problem: string | null | undefined): boolean => typeof problem === 'string' && /already in use|addrinuse/i.test(problem);

export interface DeviceLine {
  key: string;
  piste: string;
  name: string;
  who: string;
  ip: string;
  seen: Said;
}

/** One line per device of a listening broker, in the status's order. */
export function device_lines(s: Brq2Status | null, now: number): DeviceLine[] {
  if (s === null || s.mode !== 'broker' || s.state !== 'listening' || !Array.isArray(s.clients)) return [];
  return s.clients.flatMap((c, i) => {
    if (typeof c !== 'object' || c === null) return [];
    const o = c as Record<string, unknown>;
    const text = (v: unknown) => (typeof v === 'string' ? v : '');
    const version = text(o.fwVersion);
    const clientId = text(o.clientId);
    return [
      {
        key: `${String(o.connId ?? i)}`,
        piste: text(o.piste),
        name: `${text(o.device)}${version !== '' ? ` v${version}` : ''}`,
        who: clientId !== '' ? clientId : text(o.ip),
        ip: clientId !== '' ? text(o.ip) : '',
        seen: seen_ago(typeof o.lastSeenMs === 'number' ? o.lastSeenMs : now, now),
      },
    ];
  });
}
