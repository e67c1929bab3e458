// Sections ("pods") of a table: each bout of a later table with its branch in
// every larger table, kept on one piste. The sections panel fills their
// pistes and referees, assigns them once, and starts, updates or stops
// auto-assign.
import type { Json, LogState } from '../../log/entry';
import { compress_piste_list, parse_piste_list } from '../pistes/piste_list';
import type { Said } from '../pools/texts';
import type { BoutView, DeTable } from '../tableau/tableau';
import { branch_range, busy_pistes, free_pistes } from './dispatch';
import { dispatch_key } from './keys';
import { stored_dispatch, type DispatchSettings } from './kinds';
import { parties_of, type Competition, type DispatchEvent, type Place } from './places';
import { referee_conflict, working_referees, type Referee } from './referees';
import { where_change, type Writes } from './where';

export interface Section {
  /** From 0, top to bottom. */
  index: number;
  name: Said;
  /** The bout of the chosen table the section is made of, with its branch in every larger table. */
  root: BoutView;
  /** Its undecided bouts, byes left out, largest table first. */
  bouts: BoutView[];
  /** Its bouts that are not byes. */
  total: number;
  /** The best seed in it, or null when nobody is known yet. */
  bestSeed: number | null;
}

export interface SectionChoice {
  /** The table whose bouts root the sections. */
  size: number;
  /** The table's round name. */
  round: Said;
  sections: number;
  /** "2 halves", "4 quarters", "{n} sections". */
  label: Said;
}

/** The tables that can root sections: every main table after the first, the final left out when there are more than two. */
export function section_choices(table: DeTable): SectionChoice[] {
  const later = table.tables.slice(1).filter((r) => table.tables.length <= 2 || r.size > 2);
  return later.map((r) => {
    const n = r.bouts.length;
    const label: Said = n === 2 ? { key: 'sections_halves' } : n === 4 ? { key: 'sections_quarters' } : { key: 'sections_count', params: { count: n } };
    return { size: r.size, round: r.label, sections: n, label };
  });
}

const section_name = (count: number, i: number): Said =>
  count === 2
    ? { key: 'section_half', params: { value1: i + 1 } }
    : count === 4
      ? { key: 'section_quarter', params: { value1: i + 1 } }
      : { key: 'section_number', params: { value1: i + 1 } };

/** The sections rooted in the main table of `size`; none when the table has no such round. */
export function table_sections(table: DeTable, size: number): Section[] {
  const root = table.tables.find((r) => r.size === size);
  if (root === undefined) return [];
  const larger = table.tables.filter((r) => r.size > size);
  return root.bouts.map((bout, i) => {
    const all = [
      ...larger.flatMap((r) => {
        const [from, to] = branch_range(size, bout.number, r.size);
        return r.bouts.filter((b) => b.number >= from && b.number <= to);
      }),
      bout,
    ].filter((b) => !b.bye);
    const seeds = all.flatMap((b) => [b.top?.seed, b.bottom?.seed]).filter((s): s is number => s !== undefined);
    return {
      index: i,
      name: section_name(root.bouts.length, i),
      root: bout,
      bouts: all.filter((b) => b.winner === null),
      total: all.length,
      bestSeed: seeds.length === 0 ? null : Math.min(...seeds),
    };
  });
}

/**
 * The choice the panel opens on: the stored `through`; else, among the
 * choices at 8 or larger (all when there are none), the one with the most
 * sections that the listed pistes can take, else the one with the fewest;
 * with no pistes listed, the first at 8 or larger.
 */
export function default_section_choice(choices: readonly SectionChoice[], through: number | undefined, pistes: number): number | null {
  if (choices.length === 0) return null;
  if (through !== undefined && choices.some((c) => c.size === through)) return through;
  const large = choices.filter((c) => c.size >= 8);
  const from = large.length > 0 ? large : choices;
  if (pistes <= 0) return from[0].size;
  const fitting = from.filter((c) => c.sections <= pistes);
  if (fitting.length > 0) return fitting.reduce((a, b) => (b.sections > a.sections ? b : a)).size;
  return from.reduce((a, b) => (b.sections < a.sections ? b : a)).size;
}

/** "Pistes to use": the stored list, else the free venue pistes, else every venue piste; as typed. */
export function panel_pistes(settings: DispatchSettings | null, competition: Competition, places: readonly Place[]): string {
  if (settings !== null && settings.pistes.length > 0) return compress_piste_list(settings.pistes);
  const free = free_pistes(competition.pistes, busy_pistes(places));
  return compress_piste_list(free.length > 0 ? free : competition.pistes);
}

/** "Fill pistes": section i takes piste i modulo the number listed. */
export const fill_pistes = (sections: readonly Section[], pistes: readonly string[]): string[] =>
  sections.map((_, i) => (pistes.length === 0 ? '' : pistes[i % pistes.length]));

/**
 * "Fill referees": sections in order each take, of the chosen referees not
 * taken yet in this fill, one with no current assignment first, then one
 * neutral for every fencer of the section, then the lowest open load (then
 * id); null once none is left ("Any referee").
 */
export function fill_referees(
  event: DispatchEvent,
  sections: readonly Section[],
  chosen: readonly Referee[],
  loads: ReadonlyMap<string, number>,
): (Referee | null)[] {
  const taken = new Set<string>();
  return sections.map((s) => {
    const parties = parties_of(
      event,
      s.bouts.flatMap((b) => [b.top?.fencer, b.bottom?.fencer]),
    );
    const load = (r: Referee) => loads.get(r.id) ?? 0;
    const left = chosen.filter((r) => !taken.has(r.id));
    if (left.length === 0) return null;
    const key = (r: Referee): [number, number, number] => [load(r) > 0 ? 1 : 0, referee_conflict(r, parties) === null ? 0 : 1, load(r)];
    const pick = left.reduce((best, r) => {
      const [a, b] = [key(r), key(best)];
      const d = a[0] - b[0] || a[1] - b[1] || a[2] - b[2] || (r.id < best.id ? -1 : r.id > best.id ? 1 : 0);
      return d < 0 ? r : best;
    });
    taken.add(pick.id);
    return pick;
  });
}

/** A section's row: "{n} bouts left". */
export const bouts_left = (s: Section): Said => ({ key: 'sections_bouts_left', params: { count: s.bouts.length } });

export interface SectionAssignment {
  /** "" for none. */
  piste: string;
  /** null: "Any referee", the bouts keep their own. */
  referee: Referee | null;
}

/** "Assign once ({n} bouts)": the bouts of sections that have a piste. */
export const assign_once_count = (sections: readonly Section[], assignment: readonly SectionAssignment[]): number =>
  sections.reduce((n, s, i) => n + (assignment[i]?.piste.trim() ? s.bouts.length : 0), 0);

/** "Assign once ({n} bouts)". */
export const assign_once_label = (sections: readonly Section[], assignment: readonly SectionAssignment[]): Said => ({
  key: 'sections_assign_once',
  params: { count: assign_once_count(sections, assignment) },
});

/** Every undecided bout of a section with a piste takes it, and the section's referee when it has one; times and dates stay. */
export function assign_once(log: LogState, eventId: string, sections: readonly Section[], assignment: readonly SectionAssignment[]): Writes {
  const writes: Writes = [];
  sections.forEach((s, i) => {
    const a = assignment[i];
    if (a === undefined || a.piste.trim() === '') return;
    for (const b of s.bouts) {
      const change = a.referee !== null ? { piste: a.piste.trim(), referee: a.referee.label, official: a.referee.id } : { piste: a.piste.trim() };
      const w = where_change(log, eventId, b.place, change);
      if (w !== null) writes.push(w);
    }
  });
  return writes;
}

/** "Auto-assign through": each table size the table has, then every round. */
export function through_choices(table: DeTable): { value: number; label: Said }[] {
  const keys: Record<number, string> = { 32: 'through_32', 16: 'through_16', 8: 'through_8', 4: 'through_4' };
  const sizes = new Set(table.tables.map((r) => r.size));
  return [...[32, 16, 8, 4].filter((s) => sizes.has(s)).map((s) => ({ value: s, label: { key: keys[s] } })), { value: 2, label: { key: 'through_all' } }];
}

/** "Rest between bouts". */
export const REST_CHOICES: readonly { value: number; label: Said }[] = [
  { value: 10, label: { key: 'rest_10' } },
  { value: 5, label: { key: 'rest_5' } },
  { value: 0, label: { key: 'rest_off' } },
];

/** The auto-assign form as the panel opens it, from the stored settings. */
export function settings_form(settings: DispatchSettings | null, referees: readonly Referee[]) {
  return {
    through: settings?.through ?? 2,
    restMinutes: settings?.restMinutes ?? 10,
    autoRef: settings?.autoRef ?? true,
    stickyRef: settings?.stickyRef ?? true,
    referees: settings?.referees ?? working_referees(referees).map((r) => r.id),
  };
}

export interface AutoAssignForm {
  /** As typed: "1-8, 12". */
  pistes: string;
  through: number;
  restMinutes: number;
  autoRef: boolean;
  stickyRef: boolean;
  /** The chosen referees' ids. */
  referees: readonly string[];
}

/**
 * "Start auto-assign" / "Update auto-assign": the sections assigned once,
 * then the settings, active; the referee subset is kept only when it leaves
 * some working referee out.
 */
export function start_auto_assign(
  log: LogState,
  eventId: string,
  tableId: string,
  sections: readonly Section[],
  assignment: readonly SectionAssignment[],
  form: AutoAssignForm,
  referees: readonly Referee[],
): Writes {
  const working = working_referees(referees).map((r) => r.id);
  const chosen = working.filter((id) => form.referees.includes(id));
  const value: DispatchSettings = {
    active: true,
    pistes: parse_piste_list(form.pistes),
    through: form.through,
    restMinutes: form.restMinutes,
    autoRef: form.autoRef,
    stickyRef: form.stickyRef,
  };
  if (chosen.length < working.length) value.referees = chosen;
  return [...assign_once(log, eventId, sections, assignment), [dispatch_key(eventId, tableId), value as unknown as Json]];
}

/** "Stop": the settings rewritten with `active` false, the rest kept. */
export function stop_auto_assign(log: LogState, eventId: string, tableId: string): Writes {
  const stored = stored_dispatch(log, eventId, tableId);
  if (stored === null || stored.active !== true) return [];
  return [[dispatch_key(eventId, tableId), { ...stored, active: false }]];
}

/** The console's button: "Assign pistes" or "Assign pistes & referees", with "(auto)" while auto-assign is on. */
export const sections_button = (refereesWorking: boolean, auto: boolean): Said => ({
  key: auto
    ? refereesWorking
      ? 'sections_assign_both_auto'
      : 'sections_assign_pistes_auto'
    : refereesWorking
      ? 'sections_assign_both'
      : 'sections_assign_pistes',
});
