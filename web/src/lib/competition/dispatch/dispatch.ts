// The console's dispatch actions, each one batch of where writes: a piste for
// a whole branch of the table, free pistes for waiting places, referees for
// places without one, and the call room's check-in. Busy pistes and loads
// are read from every event's derived places.
import type { LogState } from '../../log/entry';
import { normalise_club, normalise_nation } from '../pools/pool_composer';
import type { Said } from '../pools/texts';
import type { DeTable } from '../tableau/tableau';
import type { DrawnPools } from '../pools/drawn_pools';
import { draw_pool_referees, type DrawCounts } from '../timetables/referee_draw';
import { wave_minutes } from '../timetables/schedule';
import { place_parties, type Competition, type DispatchEvent, type Place } from './places';
import { piste_id, working_referees, type Party, type Referee, type RefereeIndex } from './referees';
import { read_where, referee_fields, where_change, type Writes } from './where';

/** Bouts first to last of the branch of bout n of the table of `size`, in the table of `larger` (≥ size). */
export const branch_range = (size: number, n: number, larger: number): [number, number] => [((n - 1) * larger) / size + 1, (n * larger) / size];

const main_bout = (key: string): { size: number; n: number } | null => {
  const m = /^(\d+)\/(\d+)$/.exec(key);
  return m === null ? null : { size: Number(m[1]), n: Number(m[2]) };
};

function branch_bouts(table: DeTable, boutKey: string, withRoot: boolean) {
  const at = main_bout(boutKey);
  if (at === null) return [];
  return table.tables
    .filter((r) => r.size > at.size || (withRoot && r.size === at.size))
    .flatMap((r) => {
      const [from, to] = branch_range(at.size, at.n, r.size);
      return r.bouts.filter((b) => b.number >= from && b.number <= to && !b.bye && b.winner === null);
    });
}

/** "Apply Piste {piste} to this whole branch ({n} earlier bouts)": offered when the bout has a piste and undecided earlier bouts; else null. */
export function branch_offer(table: DeTable, boutKey: string): Said | null {
  const bout = table.tables.flatMap((r) => r.bouts).find((b) => b.key === boutKey);
  if (bout === undefined || bout.where.piste.trim() === '') return null;
  const earlier = branch_bouts(table, boutKey, false).length;
  return earlier === 0 ? null : { key: 'dispatch_apply_branch', params: { value1: bout.where.piste, count: earlier } };
}

/**
 * Every undecided bout (not a bye) of the branch gets the piste, and the
 * referee when one is given (else keeps its own); times, dates and the rest
 * stay, and unchanged records are not rewritten.
 */
export function apply_to_branch(
  log: LogState,
  eventId: string,
  table: DeTable,
  boutKey: string,
  piste: string,
  referee: string,
  referees: RefereeIndex,
): Writes {
  const writes: Writes = [];
  for (const bout of branch_bouts(table, boutKey, true)) {
    const current = read_where(log, eventId, bout.place);
    const change = referee.trim() !== '' ? { piste: piste.trim(), ...referee_fields(referee, referees, current) } : { piste: piste.trim() };
    const w = where_change(log, eventId, bout.place, change);
    if (w !== null) writes.push(w);
  }
  return writes;
}

/**
 * Pistes taken by a place that is still fenced: a pool half with a bout
 * neither annulled nor scored, or an undecided table bout; with `known`, a
 * table bout counts only once both its fencers are known. Names trimmed and
 * lower-cased.
 */
export function busy_pistes(places: readonly Place[], known = false): Set<string> {
  const busy = new Set<string>();
  for (const p of places) {
    const piste = piste_id(p.where.piste);
    if (piste === '' || !p.open || (known && p.kind === 'bout' && !p.known)) continue;
    busy.add(piste);
  }
  return busy;
}

/** The venue's pistes that no event holds, in venue order. */
export function free_pistes(pistes: readonly string[], busy: ReadonlySet<string>): string[] {
  const seen = new Set<string>();
  return pistes.filter((p) => {
    const id = piste_id(p);
    if (id === '' || busy.has(id) || seen.has(id)) return false;
    seen.add(id);
    return true;
  });
}

/** The places of a stage that wait for a piste: pools with bouts to fence, table bouts with both fencers. */
const waits = (p: Place): boolean => p.open && (p.kind !== 'bout' || p.known);

/** "Assign free pistes": the stage's places without a piste, in order, each take the next free venue piste. */
export function assign_free_pistes(log: LogState, competition: Competition, stagePlaces: readonly Place[], all: readonly Place[]): Writes {
  const free = free_pistes(competition.pistes, busy_pistes(all));
  const writes: Writes = [];
  for (const p of stagePlaces) {
    if (free.length === 0) break;
    if (!waits(p) || p.kind === 'pool_bout' || p.where.piste.trim() !== '') continue;
    const w = where_change(log, p.event.id, p.place, { piste: free.shift()!.trim() });
    if (w !== null) writes.push(w);
  }
  return writes;
}

/** "Assign referees" is offered while referees are working and a place of the stage that is still to fence has none. */
export const assign_referees_offered = (stagePlaces: readonly Place[], referees: readonly Referee[]): boolean =>
  working_referees(referees).length > 0 && stagePlaces.some((p) => p.kind !== 'pool_bout' && p.open && p.where.referee.trim() === '');

/** Open pool halves and undecided table bouts each referee holds, over the places given. */
export function open_loads(places: readonly Place[], index: RefereeIndex): Map<string, number> {
  const loads = new Map<string, number>();
  for (const p of places) {
    if (!p.open || p.kind === 'pool_bout') continue;
    const r = index.holder(p.where);
    if (r !== null) loads.set(r.id, (loads.get(r.id) ?? 0) + 1);
  }
  return loads;
}

const shares_nation = (r: Referee, parties: readonly Party[]) => {
  const n = normalise_nation(r.nation);
  return n !== '' && parties.some((p) => normalise_nation(p.nation) === n);
};
const shares_club = (r: Referee, parties: readonly Party[]) => {
  const c = normalise_club(r.club);
  return c !== '' && parties.some((p) => normalise_club(p.club) === c);
};

/**
 * "Assign referees" for a table: each waiting bout without a referee takes,
 * from the working referees by ascending load (then id), the first neutral
 * in both nation and club, else in nation, else in club, else the first;
 * that referee's load then rises. Loads count the event's open places.
 */
export function assign_table_referees(
  log: LogState,
  event: DispatchEvent,
  table: DeTable,
  eventPlaces: readonly Place[],
  referees: readonly Referee[],
  index: RefereeIndex,
): Writes {
  const working = working_referees(referees);
  if (working.length === 0) return [];
  const loads = open_loads(eventPlaces, index);
  const writes: Writes = [];
  for (const p of eventPlaces) {
    if (p.kind !== 'bout' || p.table.id !== table.id || !p.open || p.bout.bye || p.where.referee.trim() !== '') continue;
    const parties = place_parties(p);
    const order = [...working].sort((a, b) => (loads.get(a.id) ?? 0) - (loads.get(b.id) ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const pick =
      order.find((r) => !shares_nation(r, parties) && !shares_club(r, parties)) ??
      order.find((r) => !shares_nation(r, parties)) ??
      order.find((r) => !shares_club(r, parties)) ??
      order[0];
    loads.set(pick.id, (loads.get(pick.id) ?? 0) + 1);
    const w = where_change(log, event.id, p.place, { referee: pick.label, official: pick.id });
    if (w !== null) writes.push(w);
  }
  return writes;
}

/** "Assign referees" for pools: the pool referee draw of the places without one, each pool's wave that of a pool of at least 6. */
export function assign_pool_referees(
  log: LogState,
  competition: Competition,
  event: DispatchEvent,
  drawn: DrawnPools,
  date: string,
  random: () => number,
): DrawCounts {
  const largest = Math.max(6, ...drawn.pools.map((p) => p.fencers.length));
  return draw_pool_referees({ log, competition, event, drawn, wave: wave_minutes(event, largest), date, random });
}

/** A call-room check box: the top (0) or bottom (1) fencer reported, every other field kept. */
export function reported_writes(log: LogState, eventId: string, place: string, side: 0 | 1, value: boolean): Writes {
  const reported: [boolean, boolean] = [...(read_where(log, eventId, place).reported ?? [false, false])] as [boolean, boolean];
  reported[side] = value;
  const w = where_change(log, eventId, place, { reported });
  return w === null ? [] : [w];
}
