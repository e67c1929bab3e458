// Auto-assign: on every change of the log, waiting bouts of a table move onto
// pistes as they free up, keeping a rest between a fencer's bouts, and get
// referees who are free and neutral. A pure function of the log, the
// competition, the time and the bouts called early: equal logs give equal
// writes on every console, and a pass over what it just wrote writes
// nothing, so consoles running it together settle.
import type { LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { compress_piste_list } from '../pistes/piste_list';
import type { Said } from '../pools/texts';
import { de_key } from '../tableau/keys';
import type { BoutView, DeTable } from '../tableau/tableau';
import { all_table_bouts } from '../timetables/timetable';
import { busy_pistes, free_pistes } from './dispatch';
import { read_dispatch, stored_where, type DispatchSettings } from './kinds';
import { as_where, competition_places, parties_of, type Competition, type DispatchEvent, type Place, type WhereView } from './places';
import { conflict_text, piste_id, referee_conflict, RefereeIndex, working_referees, type Party, type Referee } from './referees';
import { where_change, type WhereChange, type Writes } from './where';

export interface RestingBout {
  bout: BoutView;
  /** The fencer who rests longest. */
  fencer: string;
  /** When they have rested enough (ms since 1970). */
  until: number;
}

export interface ReportedConflict {
  bout: BoutView;
  piste: string;
  referee: string;
  fencer: string;
  text: Said;
}

export interface AutoAssignStatus {
  heading: Said;
  /** "Pistes 1-8" or "Any free venue piste". */
  pistes: Said;
  /** "{n} refs". */
  referees: Said;
  /** "{n}m rest guard". */
  rest: Said;
  /** "Settings", "Stop", "Referee club conflicts", "Bouts waiting for rest", "Call now". */
  settings: Said;
  stop: Said;
  conflicts: Said;
  waiting: Said;
  call_now: Said;
}

export interface AutoAssignPass {
  /** The table's settings say active. */
  active: boolean;
  /** Written without an undo step. */
  writes: Writes;
  /** "Bouts waiting for rest", each with "Call now". */
  resting: RestingBout[];
  /** "Referee club conflicts": bouts keeping a referee no free neutral one could replace. */
  conflicts: ReportedConflict[];
  status: AutoAssignStatus | null;
}

const IDLE: AutoAssignPass = { active: false, writes: [], resting: [], conflicts: [], status: null };

/** Where a table is: its event and the table view. */
export function find_table(competition: Competition, tableId: string): { event: DispatchEvent; table: DeTable } | null {
  for (const event of competition.events) {
    for (const s of event.stages) if (s.kind === 'de' && s.table !== null && s.table.id === tableId) return { event, table: s.table };
  }
  return null;
}

/** The tables of the competition whose auto-assign settings are active, in event and stage order. */
export function active_tables(log: LogState, competition: Competition): string[] {
  const out: string[] = [];
  for (const event of competition.events) {
    for (const s of event.stages) {
      if (s.kind !== 'de' || s.table === null) continue;
      const settings = read_dispatch(log, event.id, s.table.id);
      if (settings !== NOTHING && settings.active) out.push(s.table.id);
    }
  }
  return out;
}

/** Whether a bout key is acted on when auto-assign runs down to `through`: main tables of that size or more; the rest only for every round. */
export function in_scope(key: string, through: number): boolean {
  const m = /^(\d+)\/\d+$/.exec(key);
  if (m !== null) return Number(m[1]) >= through;
  return through <= 2;
}

const entry_time = (log: LogState, key: string): number => {
  const at = log.get(key)?.[0]?.at;
  return at === undefined ? NaN : Date.parse(at);
};

/**
 * When each fencer of the event has rested enough: the time of the entry of
 * each scored table bout (a bout not fenced rests nobody) and of each pool
 * bout, plus the rest.
 */
export function rest_until(log: LogState, event: DispatchEvent, restMinutes: number): Map<string, number> {
  const until = new Map<string, number>();
  if (restMinutes <= 0) return until;
  const rest = restMinutes * 60_000;
  const note = (key: string, ids: readonly string[]) => {
    const at = entry_time(log, key);
    if (Number.isNaN(at)) return;
    for (const id of ids) if ((until.get(id) ?? -Infinity) < at + rest) until.set(id, at + rest);
  };
  for (const s of event.stages) {
    if (s.kind === 'pools' && s.drawn !== null) {
      for (const sheet of s.drawn.pools) for (const b of sheet.bouts) if (b.result !== null) note(b.key, [b.right, b.left]);
    } else if (s.kind === 'de' && s.table !== null) {
      for (const b of all_table_bouts(s.table)) {
        if (b.winner === null || b.hits === null || b.top === null || b.bottom === null) continue;
        note(de_key(event.id, s.table.id, b.key), [b.top.fencer.id, b.bottom.fencer.id]);
      }
    }
  }
  return until;
}

/**
 * Who is busy refereeing: a pool half with bouts to fence, or a waiting bout
 * with both fencers, counted once per piste (or once each without one); and
 * each referee's open load, the open halves and undecided bouts they hold.
 */
class Activity {
  readonly #halves = new Map<string, number>();
  readonly #pistes = new Map<string, Map<string, number>>();
  readonly #loose = new Map<string, number>();
  readonly #load = new Map<string, number>();

  add_half(id: string): void {
    this.#halves.set(id, (this.#halves.get(id) ?? 0) + 1);
  }
  add_load(id: string, n = 1): void {
    this.#load.set(id, (this.#load.get(id) ?? 0) + n);
  }
  load(id: string): number {
    return this.#load.get(id) ?? 0;
  }
  /** A waiting bout with both fencers given to a referee, on a piste or ("") none. */
  add_bout(id: string, piste: string): void {
    if (piste === '') this.#loose.set(id, (this.#loose.get(id) ?? 0) + 1);
    else {
      let on = this.#pistes.get(id);
      if (on === undefined) this.#pistes.set(id, (on = new Map()));
      on.set(piste, (on.get(piste) ?? 0) + 1);
    }
  }
  remove_bout(id: string, piste: string): void {
    if (piste === '') this.#loose.set(id, Math.max(0, (this.#loose.get(id) ?? 0) - 1));
    else {
      const on = this.#pistes.get(id);
      const n = on?.get(piste) ?? 0;
      if (n <= 1) on?.delete(piste);
      else on!.set(piste, n - 1);
    }
  }
  move_bout(id: string, from: string, to: string): void {
    this.remove_bout(id, from);
    this.add_bout(id, to);
  }
  active(id: string): boolean {
    return (this.#halves.get(id) ?? 0) + (this.#pistes.get(id)?.size ?? 0) + (this.#loose.get(id) ?? 0) > 0;
  }
}

function activity_of(places: readonly Place[], index: RefereeIndex): Activity {
  const a = new Activity();
  for (const p of places) {
    if (!p.open) continue;
    const r = index.holder(p.where);
    if (r === null) continue;
    a.add_load(r.id);
    if (p.kind === 'pool') a.add_half(r.id);
    else if (p.kind === 'pool_bout' || p.known) a.add_bout(r.id, piste_id(p.where.piste));
  }
  return a;
}

interface Waiting {
  bout: BoutView;
  where: WhereView;
  piste: string;
  parties: Party[];
  resting: RestingBout | null;
}

const by_id = (a: Referee, b: Referee) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/**
 * One pass over a table whose auto-assign settings are active: free listed
 * pistes take, in list order, the waiting bouts without a piste and then the
 * bouts queued behind another on one piste (largest queues first), resting
 * bouts left out; each moved bout, and the first bout on each piste, gets a
 * free neutral referee when it has none or its referee is not neutral.
 * Times, dates, assistants and call-room marks are kept.
 */
export function auto_assign(log: LogState, competition: Competition, tableId: string, now: number, callNow: ReadonlySet<string> = new Set()): AutoAssignPass {
  const found = find_table(competition, tableId);
  if (found === null) return IDLE;
  const { event, table } = found;
  const read = read_dispatch(log, event.id, tableId);
  if (read === NOTHING || !read.active) return IDLE;
  const settings: DispatchSettings = read;
  const through = settings.through ?? 2;
  const restMinutes = settings.restMinutes ?? 10;
  const autoRef = settings.autoRef ?? true;
  const sticky = settings.stickyRef ?? true;
  const listed = settings.pistes.length > 0 ? settings.pistes : competition.pistes;

  const index = new RefereeIndex(competition.referees);
  const chosen = settings.referees !== undefined ? new Set(settings.referees) : null;
  const subset = working_referees(competition.referees)
    .filter((r) => chosen === null || chosen.has(r.id))
    .sort(by_id);
  const inSubset = new Set(subset.map((r) => r.id));

  const places = competition_places(competition);
  const activity = activity_of(places, index);
  const free = free_pistes(listed, busy_pistes(places, true));
  const rests = rest_until(log, event, restMinutes);

  // The referee of the latest decided bout of this table on each piste.
  const last = new Map<string, { at: number; referee: Referee }>();
  for (const b of all_table_bouts(table)) {
    if (b.winner === null || b.bye) continue;
    const w = as_where(b.where);
    const r = index.holder(w);
    const piste = piste_id(w.piste);
    if (r === null || piste === '') continue;
    const at = entry_time(log, de_key(event.id, table.id, b.key));
    const had = last.get(piste);
    if (!Number.isNaN(at) && (had === undefined || at > had.at)) last.set(piste, { at, referee: r });
  }

  // A bout whose where record does not read (a newer device's) is left as it is.
  const waiting: Waiting[] = table.ready
    .filter((b) => in_scope(b.key, through) && stored_where(log, event.id, b.place) !== null)
    .map((bout) => {
      const where = as_where(bout.where);
      let resting: RestingBout | null = null;
      if (!callNow.has(bout.place)) {
        for (const s of [bout.top!, bout.bottom!]) {
          const until = rests.get(s.fencer.id) ?? -Infinity;
          if (until > now && (resting === null || until > resting.until)) resting = { bout, fencer: s.fencer.name, until };
        }
      }
      return { bout, where, piste: piste_id(where.piste), parties: parties_of(event, [bout.top!.fencer, bout.bottom!.fencer]), resting };
    });

  const replaced = new Set<string>();
  const neutral = (r: Referee, w: Waiting) => referee_conflict(r, w.parties) === null;
  const eligible = (r: Referee | undefined, w: Waiting, not: Referee | null): r is Referee =>
    r !== undefined && r.id !== not?.id && inSubset.has(r.id) && !activity.active(r.id) && !replaced.has(r.id) && neutral(r, w);
  const choose = (piste: string, w: Waiting, not: Referee | null): Referee | null => {
    if (!autoRef || subset.length === 0) return null;
    const kept = sticky ? last.get(piste)?.referee : undefined;
    if (eligible(kept, w, not)) return kept;
    let best: Referee | null = null;
    for (const r of subset) if (eligible(r, w, not) && (best === null || activity.load(r.id) < activity.load(best.id))) best = r;
    return best;
  };

  const writes: Writes = [];
  const resting: RestingBout[] = [];
  const conflicts: ReportedConflict[] = [];
  const moved = new Set<string>();
  const give = (r: Referee, from: Referee | null, fromPiste: string, toPiste: string, change: WhereChange) => {
    if (from !== null) {
      activity.remove_bout(from.id, fromPiste);
      activity.add_load(from.id, -1);
    }
    activity.add_bout(r.id, toPiste);
    activity.add_load(r.id);
    change.referee = r.label;
    change.official = r.id;
  };
  const report = (w: Waiting, r: Referee, piste: string) => {
    const fencer = referee_conflict(r, w.parties)!.party.name;
    conflicts.push({ bout: w.bout, piste, referee: r.label, fencer, text: conflict_text(r.label, fencer, piste) });
  };
  const write = (w: Waiting, change: WhereChange) => {
    const entry = where_change(log, event.id, w.bout.place, change);
    if (entry !== null) writes.push(entry);
  };

  // Bouts on pistes, in table order; each piste's first bout is the one to fence next there.
  const onPiste = new Map<string, Waiting[]>();
  for (const w of waiting) {
    if (w.piste === '') continue;
    const list = onPiste.get(w.piste);
    if (list === undefined) onPiste.set(w.piste, [w]);
    else list.push(w);
  }
  const queued = [...onPiste.values()].filter((l) => l.length >= 2).sort((a, b) => b.length - a.length);
  const candidates: Waiting[] = [];
  for (const w of [...waiting.filter((x) => x.piste === ''), ...queued.flatMap((l) => l.slice(1))]) {
    if (w.resting !== null) resting.push(w.resting);
    else candidates.push(w);
  }

  for (const name of free) {
    const w = candidates.shift();
    if (w === undefined) break;
    const to = piste_id(name);
    const change: WhereChange = { piste: name.trim() };
    const current = index.holder(w.where);
    if (w.where.referee.trim() === '') {
      const r = choose(to, w, null);
      if (r !== null) give(r, null, w.piste, to, change);
    } else if (current !== null && !neutral(current, w)) {
      const r = choose(to, w, current);
      if (r !== null) {
        replaced.add(current.id);
        give(r, current, w.piste, to, change);
      } else {
        activity.move_bout(current.id, w.piste, to);
        report(w, current, name);
      }
    } else {
      const kept = sticky && autoRef ? last.get(to)?.referee : undefined;
      if (kept?.id !== current?.id && eligible(kept, w, current)) give(kept, current, w.piste, to, change);
      else if (current !== null) activity.move_bout(current.id, w.piste, to);
    }
    moved.add(w.bout.place);
    write(w, change);
  }

  for (const [piste, list] of onPiste) {
    const w = list.find((x) => !moved.has(x.bout.place));
    if (w === undefined) continue;
    if (w.resting !== null) {
      if (!resting.includes(w.resting)) resting.push(w.resting);
      continue;
    }
    const current = index.holder(w.where);
    const change: WhereChange = {};
    if (w.where.referee.trim() === '') {
      const r = choose(piste, w, null);
      if (r !== null) give(r, null, piste, piste, change);
    } else if (current !== null && !neutral(current, w)) {
      const r = choose(piste, w, current);
      if (r !== null) {
        replaced.add(current.id);
        give(r, current, piste, piste, change);
      } else report(w, current, w.where.piste);
    }
    if (change.referee !== undefined) write(w, change);
  }

  return {
    active: true,
    writes,
    resting,
    conflicts,
    status: {
      heading: { key: 'auto_assign_heading' },
      pistes:
        settings.pistes.length > 0 ? { key: 'auto_assign_pistes', params: { value1: compress_piste_list(settings.pistes) } } : { key: 'auto_assign_any_piste' },
      referees: { key: 'auto_assign_refs', params: { count: subset.length } },
      rest: { key: 'auto_assign_rest', params: { value1: restMinutes } },
      settings: { key: 'auto_assign_settings' },
      stop: { key: 'auto_assign_stop' },
      conflicts: { key: 'auto_assign_conflicts' },
      waiting: { key: 'auto_assign_waiting' },
      call_now: { key: 'auto_assign_call_now' },
    },
  };
}

/** "{fencer} resting until {time}", the time as the page's clock shows it. */
export const resting_line = (r: RestingBout, clock: (ms: number) => string): Said => ({
  key: 'auto_assign_resting',
  params: { value1: r.fencer, value2: clock(r.until) },
});

/** "Start auto-assign", or "Update auto-assign" while it is on. */
export const auto_assign_button = (active: boolean): Said => ({ key: active ? 'auto_assign_update' : 'auto_assign_start' });
