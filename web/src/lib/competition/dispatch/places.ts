// The places of a competition (pools, pool halves, pool bouts with a where of
// their own, table bouts) as its events' derived stages give them: which are
// open, on which piste, and who holds them. Busy pistes and referees' loads
// come from here, never from raw where keys, so a discarded table frees its
// pistes and an annulled bout is not open.
import type { Json } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import type { EnteredFencer } from '../entries/entries';
import type { PoolSheet } from '../pools/drawn_pools';
import type { EventStage } from '../results/results';
import type { BoutView, DeTable } from '../tableau/tableau';
import { all_table_bouts } from '../timetables/timetable';
import { where_value, type WhereValue } from './kinds';
import type { Party, Referee } from './referees';

/** An event as dispatch needs it: its stages as the console derived them. */
export interface DispatchEvent {
  id: string;
  weapon: string;
  format?: string;
  team?: boolean;
  /** YYYY-MM-DD when the event has a day of its own. */
  date?: string | null;
  stages: readonly EventStage[];
  /**
   * Who a referee must be neutral for in a bout, by entry id: the fencer, or
   * in a team event the team's members. Absent: the entry itself.
   */
  parties?: (entry: EnteredFencer) => readonly Party[];
}

/** What auto-assign, the sections panel and the draws read of the competition. */
export interface Competition {
  events: readonly DispatchEvent[];
  referees: readonly Referee[];
  /** The venue's pistes, in venue order. */
  pistes: readonly string[];
  /** YYYY-MM-DD: the competition's first day. */
  date?: string;
}

/** A where record as read: piste and referee "" when not set. */
export type WhereView = WhereValue & { piste: string; referee: string };

export const as_where = (stored: Json | null | undefined): WhereView => {
  const v = stored === null || stored === undefined ? NOTHING : where_value(stored);
  const read = v === NOTHING ? {} : v;
  return { ...read, piste: read.piste ?? '', referee: read.referee ?? '' };
};

interface PlaceCommon {
  event: DispatchEvent;
  place: string;
  where: WhereView;
}
export interface PoolPlace extends PlaceCommon {
  kind: 'pool';
  sheet: PoolSheet;
  /** 0: a pool on one piste; 1 or 2: a half of a pool on two. */
  half: 0 | 1 | 2;
  /** A bout of the half is neither annulled nor scored. */
  open: boolean;
}
/** A pool bout with a where record of its own (team pool matches). */
export interface PoolBoutPlace extends PlaceCommon {
  kind: 'pool_bout';
  sheet: PoolSheet;
  open: boolean;
}
export interface BoutPlace extends PlaceCommon {
  kind: 'bout';
  table: DeTable;
  bout: BoutView;
  /** Not a bye and no winner yet. */
  open: boolean;
  /** Both fencers are known. */
  known: boolean;
}
export type Place = PoolPlace | PoolBoutPlace | BoutPlace;

/** The places of one pool: the pool, or its two halves, then bouts with a where of their own. */
export function sheet_places(event: DispatchEvent, sheet: PoolSheet, out: Place[] = []): Place[] {
  const open_in = (half: 0 | 1 | 2) => sheet.bouts.some((b) => !b.annulled && b.result === null && (half === 0 || b.piste === half));
  if (sheet.second === null) out.push({ kind: 'pool', event, place: sheet.place, where: as_where(sheet.where), sheet, half: 0, open: open_in(0) });
  else {
    out.push({ kind: 'pool', event, place: sheet.place, where: as_where(sheet.where), sheet, half: 1, open: open_in(1) });
    out.push({ kind: 'pool', event, place: sheet.second.place, where: as_where(sheet.second.where), sheet, half: 2, open: open_in(2) });
  }
  for (const b of sheet.bouts) {
    if (b.where === null) continue;
    out.push({ kind: 'pool_bout', event, place: b.place, where: as_where(b.where), sheet, open: !b.annulled && b.result === null });
  }
  return out;
}

export function table_places(event: DispatchEvent, table: DeTable, out: Place[] = []): Place[] {
  for (const bout of all_table_bouts(table)) {
    out.push({
      kind: 'bout',
      event,
      place: bout.place,
      where: as_where(bout.where),
      table,
      bout,
      open: !bout.bye && bout.winner === null,
      known: bout.top !== null && bout.bottom !== null,
    });
  }
  return out;
}

/** The places of every drawn stage of an event. */
export function event_places(event: DispatchEvent, out: Place[] = []): Place[] {
  for (const s of event.stages) {
    if (s.kind === 'pools' && s.drawn !== null) for (const sheet of s.drawn.pools) sheet_places(event, sheet, out);
    else if (s.kind === 'de' && s.table !== null) table_places(event, s.table, out);
  }
  return out;
}

export function competition_places(competition: Competition): Place[] {
  const out: Place[] = [];
  for (const e of competition.events) event_places(e, out);
  return out;
}

/** The people of one side of a bout a referee must be neutral for. */
export function parties_of(event: DispatchEvent, entries: readonly (EnteredFencer | null | undefined)[]): Party[] {
  const out: Party[] = [];
  for (const f of entries) {
    if (f === null || f === undefined) continue;
    if (event.parties !== undefined) out.push(...event.parties(f));
    else out.push({ name: f.name, club: f.club, nation: f.nation });
  }
  return out;
}

/** The people of a place: the pool's fencers, or the bout's two sides. */
export function place_parties(p: Place): Party[] {
  if (p.kind === 'bout') return parties_of(p.event, [p.bout.top?.fencer, p.bout.bottom?.fencer]);
  if (p.kind === 'pool') return parties_of(p.event, p.sheet.fencers);
  const bout = p.sheet.bouts.find((b) => b.place === p.place);
  const byId = new Map(p.sheet.fencers.map((f) => [f.id, f]));
  return bout === undefined ? [] : parties_of(p.event, [byId.get(bout.right), byId.get(bout.left)]);
}

/** The day of a place: its own date, else its event's, else the competition's first day. */
export const place_date = (p: Place, competition: Pick<Competition, 'date'>): string => p.where.date || p.event.date || competition.date || '';
