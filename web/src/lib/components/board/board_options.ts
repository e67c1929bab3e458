// The board route's address options, where its data comes from, and the
// paging and texts of the board itself: plain functions the page and the
// component share.
import type { PisteBoardRecord, BoardSide, BoardTeam } from '../../competition/piste_board';
import { is_lan_base } from '../../lan/addresses';

export interface BoardOptions {
  pistes: string[];
  mirror: boolean;
  kiosk: boolean;
  direct: boolean;
  /** A valid LAN base from the address, trailing slashes removed; "" without one. */
  base: string;
  token: string;
}

const strip_slashes = (text: string) => text.replace(/\/+$/, '');

function valid_base(text: string | null): string {
  if (text === null || text === '') return '';
  const trimmed = strip_slashes(text.trim());
  return is_lan_base(`${trimmed}/`) ? trimmed : '';
}

export function board_options(query: URLSearchParams): BoardOptions {
  const list = query.has('pistes') ? (query.get('pistes') ?? '') : (query.get('piste') ?? '');
  return {
    pistes: list
      .split(',')
      .map((p) => p.trim())
      .filter((p) => p !== ''),
    mirror: query.has('mirror'),
    kiosk: query.has('kiosk'),
    direct: query.has('direct'),
    base: valid_base(query.get('base')),
    token: query.get('token') ?? '',
  };
}

export type BoardSource = { mode: 'direct' } | { mode: 'feed'; feedUrl: string; streamUrl: string };

export interface SourceContext {
  desktop: boolean;
  servedFromLan: boolean;
  /** The stored LAN session, if any. */
  session: { competitionId: string; base: string; token: string } | null;
}

/**
 * Direct from the strip-view window's cache on the desktop, else the LAN
 * server's feed. The LAN session's token goes only to its own base or to the
 * page's origin: a base named in the address gets the address's token alone.
 */
export function board_source(competitionId: string, options: BoardOptions, context: SourceContext): BoardSource {
  const session = context.session !== null && context.session.competitionId === competitionId ? context.session : null;
  const sessionBase = session !== null && (session.base === '' || is_lan_base(`${strip_slashes(session.base)}/`)) ? strip_slashes(session.base) : null;
  let base = options.base;
  if (base === '' && !context.servedFromLan && sessionBase !== null) base = sessionBase;
  if (context.desktop && (options.direct || base === '')) return { mode: 'direct' };
  const sessionToken = sessionBase !== null && (base === '' || base === sessionBase) ? session!.token : '';
  const token = options.token !== '' ? options.token : sessionToken;
  const query = token === '' ? '' : `?token=${encodeURIComponent(token)}`;
  const root = `${base}/api/lan/competitions/${encodeURIComponent(competitionId)}/pistes`;
  return { mode: 'feed', feedUrl: root + query, streamUrl: `${root}/stream${query}` };
}

/** The address after the user changed the selection or the mirror: the older `piste` goes. */
export function board_search(search: string, pistes: readonly string[], mirror: boolean): string {
  const q = new URLSearchParams(search);
  q.delete('piste');
  if (pistes.length > 0) q.set('pistes', pistes.join(','));
  else q.delete('pistes');
  if (mirror) q.set('mirror', '');
  else q.delete('mirror');
  const text = q.toString().replace(/(^|&)mirror=(?=&|$)/, '$1mirror');
  return text === '' ? '' : `?${text}`;
}

// ---- feed values ----

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const flag = (v: unknown): boolean => v === true;
const whole = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const object = (v: unknown): Record<string, unknown> | null =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

function side_of(v: unknown): BoardSide {
  const o = object(v) ?? {};
  return {
    name: text(o.name),
    nation: text(o.nation),
    score: text(o.score),
    status: text(o.status),
    yellow: flag(o.yellow),
    red: flag(o.red),
    light: flag(o.light),
    white: flag(o.white),
    pcard: text(o.pcard),
  };
}

function team_of(v: unknown): BoardTeam | undefined {
  const o = object(v);
  if (o === null) return undefined;
  return { leg: whole(o.leg), totalLegs: whole(o.totalLegs), target: whole(o.target), rightTeam: text(o.rightTeam), leftTeam: text(o.leftTeam) };
}

/** A record as the feed sends it, every field filled; null for what is no record of a piste. */
export function board_record(v: unknown): PisteBoardRecord | null {
  const o = object(v);
  if (o === null || text(o.piste).trim() === '') return null;
  const record: PisteBoardRecord = {
    piste: text(o.piste),
    state: text(o.state),
    weapon: text(o.weapon),
    stopwatch: text(o.stopwatch),
    priority: text(o.priority),
    context: text(o.context),
    right: side_of(o.right),
    left: side_of(o.left),
    source: o.source === 'machine' ? 'machine' : 'log',
    updatedAt: whole(o.updatedAt),
  };
  const team = team_of(o.team);
  if (team !== undefined) record.team = team;
  return record;
}

export interface BoardFeed {
  title: string;
  pistes: PisteBoardRecord[];
}

/** A feed reply or push; null when it is unreadable, so the last good board stays. */
export function board_feed(v: unknown): BoardFeed | null {
  const o = object(v);
  if (o === null || !Array.isArray(o.pistes)) return null;
  return { title: text(o.title), pistes: o.pistes.map(board_record).filter((r): r is PisteBoardRecord => r !== null) };
}

/** A strip-view payload for this competition, else null. */
export function strip_payload(v: unknown, competitionId: string): BoardFeed | null {
  const o = object(v);
  if (o === null || o.competitionId !== competitionId) return null;
  return board_feed(o);
}

/** Where a strip-view window may be moved: a board path, nothing else. */
export const strip_navigation = (path: string): boolean => path.startsWith('/pistes/') && !path.includes('..');

// ---- the board's pages and texts ----

export const PAGE_SIZE = 8;
export const TURN_MS = 15_000;
export const BAR_SHOWN_MS = 5000;
export const CLOCK_MS = 15_000;

export const page_count = (records: number): number => Math.max(1, Math.ceil(records / PAGE_SIZE));

/** The layout of a page by how many strips it holds. */
export function page_layout(shown: number): '1' | '2' | '4' | '6' | '8' {
  if (shown <= 1) return '1';
  if (shown === 2) return '2';
  if (shown <= 4) return '4';
  if (shown <= 6) return '6';
  return '8';
}

export const page_of = <T>(records: readonly T[], page: number): T[] => records.slice(page * PAGE_SIZE, (page + 1) * PAGE_SIZE);

export const STATE_KEYS: Record<string, string> = { F: 'board_fencing', H: 'board_halt', P: 'board_break', E: 'board_ended', W: 'board_waiting' };

/** The P-card badge of a side: "P-Y", "P-R", "P-B", or "" for none. */
export function pcard_badge(pcard: string): string {
  switch (pcard.toUpperCase()) {
    case '1':
    case 'Y':
      return 'P-Y';
    case '2':
    case 'R':
      return 'P-R';
    case '3':
    case 'B':
      return 'P-B';
    default:
      return '';
  }
}

/** "HH:MM" of a time. */
export const clock_text = (at: Date): string => `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;

/** Toggles a piste in the selection, any case. */
export function toggle_piste(selected: readonly string[], piste: string): string[] {
  const id = piste.trim().toLowerCase();
  return selected.some((p) => p.trim().toLowerCase() === id) ? selected.filter((p) => p.trim().toLowerCase() !== id) : [...selected, piste.trim()];
}
