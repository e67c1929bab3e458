// Drawing neutral referees for a stage before it starts: pool referees by
// trials that weigh double bookings, shared nations and clubs and uneven
// loads, and table referees, video referees and assistants bout by bout.
// Each draw gives its writes and the counts of its message.
import type { LogState } from '../../log/entry';
import type { Said } from '../pools/texts';
import type { DrawnPools } from '../pools/drawn_pools';
import type { DeRound } from '../event/rounds';
import type { DeTable } from '../tableau/tableau';
import { type Assistant, type AssistantRole } from '../dispatch/kinds';
import {
  competition_places,
  place_date,
  place_parties,
  sheet_places,
  table_places,
  type Competition,
  type DispatchEvent,
  type Place,
  type WhereView,
} from '../dispatch/places';
import { referee_conflict, RefereeIndex, type Party, type Referee } from '../dispatch/referees';
import { where_change, type Writes } from '../dispatch/where';
import { normalise_club, normalise_nation } from '../pools/pool_composer';
import { parse_time, table_bout_minutes, wave_minutes } from './schedule';

const WEAPON_CODES: Record<string, 'F' | 'E' | 'S'> = { foil: 'F', f: 'F', epee: 'E', épée: 'E', e: 'E', sabre: 'S', saber: 'S', s: 'S' };

/** The weapons a referee may referee, as F, E and S; empty: any weapon. */
export function referee_weapons(text: string): ('F' | 'E' | 'S')[] {
  const out: ('F' | 'E' | 'S')[] = [];
  for (const part of text.split(/[\s,;/]+/)) {
    const code = WEAPON_CODES[part.trim().toLowerCase()];
    if (code !== undefined && !out.includes(code)) out.push(code);
  }
  return out;
}

/** Whether a referee may referee an event of this weapon. */
export function may_referee(referee: Pick<Referee, 'weapons'>, weapon: string): boolean {
  const listed = referee_weapons(referee.weapons);
  const code = WEAPON_CODES[weapon.toLowerCase()];
  return listed.length === 0 || code === undefined || listed.includes(code);
}

/** A category's tier for the late rounds: A 0, B 1, P or C 2, anything else 3. */
export function category_tier(category: string): number {
  const c = category.trim().toUpperCase();
  if (c === 'A' || c === 'FIE A') return 0;
  if (c === 'B' || c === 'FIE B') return 1;
  if (c === 'P' || c === 'C') return 2;
  return 3;
}

type Window = readonly [number, number];
const overlaps = (windows: readonly Window[] | undefined, from: number, to: number) => windows?.some(([a, b]) => a < to && from < b) ?? false;

/** Referees' loads and time windows, copied per trial. */
class Bookings {
  readonly load = new Map<string, number>();
  readonly windows = new Map<string, Window[]>();

  book(id: string, start: number | null, minutes: number): void {
    this.load.set(id, (this.load.get(id) ?? 0) + 1);
    if (start === null) return;
    const list = this.windows.get(id);
    if (list === undefined) this.windows.set(id, [[start, start + minutes]]);
    else list.push([start, start + minutes]);
  }

  busy(id: string, start: number | null, minutes: number): boolean {
    return start !== null && overlaps(this.windows.get(id), start, start + minutes);
  }

  copy(): Bookings {
    const out = new Bookings();
    for (const [id, n] of this.load) out.load.set(id, n);
    for (const [id, w] of this.windows) out.windows.set(id, [...w]);
    return out;
  }
}

/** Minutes a place keeps its referee: a wave for a pool, a bout's minutes for a bout. */
function place_minutes(p: Place): number {
  return p.kind === 'pool' ? wave_minutes(p.event, p.sheet.fencers.length) : table_bout_minutes(p.event);
}

export interface DrawCounts {
  writes: Writes;
  /** Places or bouts given a referee. */
  count: number;
  /** Of those, how many share a nation or club with someone in them. */
  conflicts: number;
  message: Said;
}

export interface PoolDrawInput {
  log: LogState;
  competition: Competition;
  event: DispatchEvent;
  drawn: DrawnPools;
  /** Minutes of a wave: how long the draw's pools keep their referees. */
  wave: number;
  /** The day of the pools; loads and windows count what each referee holds that day. */
  date: string;
  /** Draw every place, not only those without a referee. */
  redraw?: boolean;
  random: () => number;
}

const TRIALS = 10;

/**
 * The pool referee draw: ten trials, each taking the places in random order
 * and giving each the referee of least cost (a double booking first, then
 * 100 per fencer of their nation, 50 per fencer of their club and 10 per
 * place they hold; ties by lot); the trial of least penalty is kept. A
 * double booking outweighs any number of shared nations and clubs: a
 * referee cannot be on two pistes at once while another is free.
 */
export function draw_pool_referees(input: PoolDrawInput): DrawCounts {
  const { competition, event, random } = input;
  const index = new RefereeIndex(competition.referees);
  const referees = competition.referees.filter((r) => r.here && r.desk !== true && may_referee(r, event.weapon));
  const own = sheet_places_of(event, input.drawn);
  const fill = own.filter((p) => input.redraw === true || p.where.referee.trim() === '');
  const filling = new Set(fill.map((p) => p.place));
  const ours = new Set(own.map((p) => p.place));

  const base = new Bookings();
  for (const p of competition_places(competition)) {
    if (p.event.id === event.id && filling.has(p.place)) continue;
    if (place_date(p, competition) !== input.date) continue;
    const r = index.holder(p.where);
    if (r === null) continue;
    const mine = p.event.id === event.id && ours.has(p.place);
    base.book(r.id, parse_time(p.where.time), mine ? input.wave : place_minutes(p));
  }

  // Shared nations and clubs per place and referee, worked out once.
  const shared = fill.map((p) => {
    const parties = place_parties(p);
    return referees.map((r) => {
      const n = normalise_nation(r.nation);
      const c = normalise_club(r.club);
      return {
        nation: n === '' ? 0 : parties.filter((f) => normalise_nation(f.nation) === n).length,
        club: c === '' ? 0 : parties.filter((f) => normalise_club(f.club) === c).length,
      };
    });
  });
  const starts = fill.map((p) => parse_time(p.where.time));

  let best: { picks: number[]; penalty: number } | null = null;
  for (let trial = 0; trial < TRIALS && referees.length > 0 && fill.length > 0; trial++) {
    const book = base.copy();
    const order = shuffled(fill.length, random);
    const picks = new Array<number>(fill.length).fill(-1);
    let penalty = 0;
    for (const i of order) {
      let pick = -1;
      let pickBusy = true;
      let pickCost = Infinity;
      let ties = 0;
      referees.forEach((r, k) => {
        const busy = book.busy(r.id, starts[i], input.wave);
        const cost = 100 * shared[i][k].nation + 50 * shared[i][k].club + 10 * (book.load.get(r.id) ?? 0);
        const better = pick < 0 || (pickBusy && !busy) || (busy === pickBusy && cost < pickCost);
        const tie = !better && busy === pickBusy && cost === pickCost;
        if (better) {
          [pick, pickBusy, pickCost, ties] = [k, busy, cost, 1];
        } else if (tie && random() * ++ties < 1) pick = k;
      });
      picks[i] = pick;
      penalty += (pickBusy ? 1000 : 0) + 100 * shared[i][pick].nation + 50 * shared[i][pick].club;
      book.book(referees[pick].id, starts[i], input.wave);
    }
    const loads = referees.map((r) => book.load.get(r.id) ?? 0);
    penalty += 5 * (Math.max(...loads) - Math.min(...loads));
    if (best === null || penalty < best.penalty) best = { picks, penalty };
  }

  const writes: Writes = [];
  let conflicts = 0;
  fill.forEach((p, i) => {
    if (best === null) return;
    const r = referees[best.picks[i]];
    if (shared[i][best.picks[i]].nation + shared[i][best.picks[i]].club > 0) conflicts++;
    const w = where_change(input.log, event.id, p.place, { referee: r.label, official: r.id });
    if (w !== null) writes.push(w);
  });
  const count = best === null ? 0 : fill.length;
  return {
    writes,
    count,
    conflicts,
    message:
      conflicts === 0 ? { key: 'draw_pool_referees_done', params: { count } } : { key: 'draw_pool_referees_conflicts', params: { count, value2: conflicts } },
  };
}

const sheet_places_of = (event: DispatchEvent, drawn: DrawnPools): Place[] =>
  drawn.pools.flatMap((sheet) => sheet_places(event, sheet)).filter((p) => p.kind === 'pool');

/** 0..n-1 in an order drawn by lot. */
function shuffled(n: number, random: () => number): number[] {
  const out = Array.from({ length: n }, (_, i) => i);
  for (let i = n - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

/** P: the bout's referee; V: a video referee; A: two assistants. */
export type DrawRole = 'P' | AssistantRole;

export interface TableDrawInput {
  log: LogState;
  competition: Competition;
  event: DispatchEvent;
  table: DeTable;
  spec: Pick<DeRound, 'videoFrom'>;
  /** The referees chosen for the event (the sections panel's choice). */
  referees: readonly Referee[];
  /** Minutes of a bout: how long a referee is busy with one. */
  boutMinutes: number;
  random: () => number;
}

interface Drawn {
  where: WhereView;
  bout: Place & { kind: 'bout' };
  parties: Party[];
  start: number | null;
  size: number;
}

/**
 * Draws each role in turn (P, then V, then A) over the bouts of the main
 * tables at or below the role's first round and the third-place bout, those
 * undecided and not byes: the referees not excluded from the bout, not busy
 * at its time and (when any is) neutral, by tier in tables of 8 or fewer,
 * then load, then lot. P redraws every such bout; V and A keep the
 * assistants of the other roles and replace their own.
 */
export function draw_table_referees(input: TableDrawInput, roles: readonly DrawRole[]): DrawCounts & { counts: Record<DrawRole, number> } {
  const { table, event, random } = input;
  const index = new RefereeIndex(input.competition.referees);
  const referees = input.referees.filter((r) => r.desk !== true && may_referee(r, event.weapon));
  const places = table_places(event, table).filter((p): p is Place & { kind: 'bout' } => p.kind === 'bout');
  const current = new Map(places.map((p) => [p.place, { ...p.where, assistants: [...(p.where.assistants ?? [])] } as WhereView]));
  const counts: Record<DrawRole, number> = { P: 0, V: 0, A: 0 };
  const conflictsOf: Record<DrawRole, number> = { P: 0, V: 0, A: 0 };
  const changed = new Set<string>();
  const videoFrom = input.spec.videoFrom ?? 0;
  const sizeOf = new Map<string, number>();
  for (const r of table.tables) for (const b of r.bouts) sizeOf.set(b.key, r.size);
  if (table.third !== null) sizeOf.set(table.third.key, 2);

  for (const role of roles) {
    const first = role === 'P' ? Infinity : videoFrom;
    if (first <= 0) continue;
    const scope: Drawn[] = places
      .filter((p) => sizeOf.has(p.bout.key) && sizeOf.get(p.bout.key)! <= first && p.open && !p.bout.bye)
      .map((p) => ({ where: current.get(p.place)!, bout: p, parties: place_parties(p), start: parse_time(p.where.time), size: sizeOf.get(p.bout.key)! }));
    const redrawn = new Set(scope.map((d) => d.bout.place));
    const book = new Bookings();
    for (const p of places) {
      const w = current.get(p.place)!;
      const start = parse_time(w.time);
      const holders: [DrawRole, Referee | null][] = [
        ['P', index.holder(w)],
        ...(w.assistants ?? []).map((a): [DrawRole, Referee | null] => [a.role, index.holder(a)]),
      ];
      for (const [held, r] of holders) if (r !== null && !(held === role && redrawn.has(p.place))) book.book(r.id, start, input.boutMinutes);
    }
    for (const d of scope) {
      const need = role === 'A' ? 2 : 1;
      const chosen: Referee[] = [];
      const kept = (d.where.assistants ?? []).filter((a) => a.role !== role);
      let noNeutral = false;
      for (let k = 0; k < need; k++) {
        const excluded = new Set<string>(chosen.map((r) => r.id));
        if (role !== 'P') {
          const p = index.holder(d.where);
          if (p !== null) excluded.add(p.id);
        }
        for (const a of kept) {
          const r = index.holder(a);
          if (r !== null) excluded.add(r.id);
        }
        const free = referees.filter((r) => !excluded.has(r.id) && !book.busy(r.id, d.start, input.boutMinutes));
        if (free.length === 0) break;
        const neutral = free.filter((r) => referee_conflict(r, d.parties) === null);
        const pool = neutral.length > 0 ? neutral : free;
        const tiered = d.size <= 8;
        const lots = new Map(pool.map((r) => [r.id, random()]));
        const pick = [...pool].sort(
          (a, b) =>
            (tiered ? category_tier(a.category) - category_tier(b.category) : 0) ||
            (book.load.get(a.id) ?? 0) - (book.load.get(b.id) ?? 0) ||
            lots.get(a.id)! - lots.get(b.id)!,
        )[0];
        if (neutral.length === 0) noNeutral = true;
        chosen.push(pick);
        book.book(pick.id, d.start, input.boutMinutes);
      }
      if (chosen.length === 0) continue;
      counts[role]++;
      changed.add(d.bout.place);
      if (noNeutral) conflictsOf[role]++;
      if (role === 'P') {
        d.where.referee = chosen[0].label;
        d.where.official = chosen[0].id;
      } else {
        d.where.assistants = [...kept, ...chosen.map((r): Assistant => ({ role, referee: r.label, official: r.id }))];
      }
    }
  }

  const writes: Writes = [];
  for (const p of places) {
    if (!changed.has(p.place)) continue;
    const w = current.get(p.place)!;
    const change = { referee: w.referee, official: w.official ?? '', assistants: w.assistants ?? [] };
    const write = where_change(input.log, event.id, p.place, change);
    if (write !== null) writes.push(write);
  }
  const count = counts[roles[0]];
  const conflicts = conflictsOf[roles[0]];
  const message: Said =
    roles[0] !== 'P'
      ? { key: 'draw_table_assigned', params: { count } }
      : conflicts === 0
        ? { key: 'draw_table_neutral', params: { count } }
        : { key: 'draw_table_conflicts', params: { count, value2: conflicts } };
  return { writes, count, conflicts, message, counts };
}

/** "Draw neutral referees": the P draw, and with `videoFrom` the video referees and two assistants as well. */
export const draw_neutral_referees = (input: TableDrawInput) => draw_table_referees(input, (input.spec.videoFrom ?? 0) > 0 ? ['P', 'V', 'A'] : ['P']);
