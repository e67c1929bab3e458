// The relay: its formats (how many legs to which target, and which slots meet
// in each leg), who fences a leg, and the checks of a line-up, a substitution
// and a leg's score. Every problem is a text for the page to say.
import type { Said } from '../pools/texts';
import type { EndedBy, LegValue, Lineup, MatchMeta, Substitution } from './kinds';

export type Gender = 'men' | 'women';

export interface RelayFormat {
  kind: 'relay';
  legs: number;
  /** Touches per leg: the target of leg k is k × step. */
  step: number;
  legSeconds: number;
  allowPenaltyOverTarget: boolean;
  pCardRule: 'fie_2026' | 'none';
  /** Slot pairs by leg (1-2-3 slot, 4-5-6 slot); the defined order when absent. */
  order?: readonly (readonly [number, number])[];
  /** The gender each starter slot asks for, when it asks. */
  slotGenders?: readonly (Gender | null)[];
}

/** The team order: every 1-2-3 slot meets every 4-5-6 slot once. */
export const NINE_LEG_ORDER: readonly (readonly [number, number])[] = [
  [3, 6],
  [1, 5],
  [2, 4],
  [1, 6],
  [3, 4],
  [2, 5],
  [1, 4],
  [2, 6],
  [3, 5],
];
/** Two starters a side: each pair meets once. */
export const FOUR_LEG_ORDER: readonly (readonly [number, number])[] = [
  [2, 5],
  [1, 4],
  [1, 5],
  [2, 4],
];

const format = (legs: number): RelayFormat => ({ kind: 'relay', legs, step: 5, legSeconds: 180, allowPenaltyOverTarget: true, pCardRule: 'fie_2026' });
export const NINE_LEGS: RelayFormat = format(9);

/** The format of a match to the target: 40, 30 and 20 hits have 8, 6 and 4 legs; any other target 9. */
export function relay_format_for_target(target: number): RelayFormat {
  return target === 40 ? format(8) : target === 30 ? format(6) : target === 20 ? format(4) : format(9);
}

export const match_target = (f: RelayFormat): number => f.legs * f.step;
export const leg_target = (f: RelayFormat, n: number): number => n * f.step;
/** Two starters for four legs, else three. */
export const min_starters = (f: Pick<RelayFormat, 'legs'>): number => (f.legs === 4 ? 2 : 3);

export function leg_order(legs: number, order?: RelayFormat['order']): readonly (readonly [number, number])[] {
  return order ?? (legs === 4 ? FOUR_LEG_ORDER : NINE_LEG_ORDER.slice(0, legs));
}

/** The leg's slots, side 0's first: the 1-2-3 slot goes to the side that takes them. */
export function leg_slot_pair(slots123: 0 | 1, leg: number, legs: number, order?: RelayFormat['order']): [number, number] {
  const entry = leg_order(legs, order)[leg - 1];
  if (entry === undefined) return [0, 0];
  return slots123 === 0 ? [entry[0], entry[1]] : [entry[1], entry[0]];
}

/** Slots 1 and 4 are the first starter, 2 and 5 the second, 3 and 6 the third. */
export const starter_index = (slot: number): 0 | 1 | 2 => ((slot - 1) % 3) as 0 | 1 | 2;

/** A side's substitution, when it is stored under that side; one under the other side's slot is left out (the evaluation reports it). */
export function side_sub(settings: MatchMeta, side: 0 | 1): Substitution | null {
  const sub = side === 0 ? settings.sub0 : settings.sub1;
  return sub !== undefined && sub.side === side ? sub : null;
}

export interface LegMembers {
  slots: [number, number];
  /** Member id per side, null for an empty slot or no line-up. */
  members: [string | null, string | null];
  isReserve: [boolean, boolean];
}

/** Who fences the leg: each slot's starter, or the side's reserve from its substitution's leg on. */
export function leg_members(
  settings: MatchMeta,
  lineups: readonly [Lineup | null, Lineup | null],
  leg: number,
  legs: number,
  order?: RelayFormat['order'],
): LegMembers {
  const slots = leg_slot_pair(settings.slots123, leg, legs, order);
  const out: LegMembers = { slots, members: [null, null], isReserve: [false, false] };
  for (const side of [0, 1] as const) {
    const lineup = lineups[side];
    if (lineup === null || slots[side] === 0) continue;
    const index = starter_index(slots[side]);
    const sub = side_sub(settings, side);
    if (sub !== null && sub.replacedIndex === index && leg >= sub.fromLeg && lineup.reserve !== null) {
      out.members[side] = lineup.reserve;
      out.isReserve[side] = true;
    } else out.members[side] = lineup.starters[index] !== '' ? lineup.starters[index] : null;
  }
  return out;
}

export interface LineupOptions {
  minStarters?: number;
  slotGenders?: readonly (Gender | null)[];
  memberGenders?: ReadonlyMap<string, Gender>;
}

const GENDER_WORDS: Record<Gender | 'unknown', string> = { men: 'relay_gender_men', women: 'relay_gender_women', unknown: 'relay_gender_unknown' };

/** The problems of a line-up: unfilled starters, the same fencer twice, fencers off the roster, slots of the wrong gender. */
export function check_lineup(lineup: Lineup, roster?: ReadonlySet<string>, options: LineupOptions = {}): Said[] {
  const out: Said[] = [];
  const min = options.minStarters ?? 3;
  if (lineup.starters.slice(0, min).some((s) => s === '')) out.push({ key: min === 2 ? 'relay_first_two' : 'relay_all_three' });
  // Only filled slots count: two empty slots are not the same fencer.
  const filled = [...lineup.starters, lineup.reserve ?? ''].filter((id) => id !== '');
  if (new Set(filled).size !== filled.length) out.push({ key: 'relay_distinct' });
  if (roster !== undefined) for (const id of new Set(filled)) if (!roster.has(id)) out.push({ key: 'relay_not_on_roster', params: { value1: id } });
  options.slotGenders?.forEach((wanted, i) => {
    const id = lineup.starters[i];
    if (!wanted || id === undefined || id === '') return;
    const found = options.memberGenders?.get(id);
    if (found !== wanted)
      out.push({
        key: 'relay_slot_gender',
        params: { value1: i + 1, value2: { key: GENDER_WORDS[wanted] }, value3: { key: GENDER_WORDS[found ?? 'unknown'] } },
      });
  });
  return out;
}

export interface Checks {
  errors: Said[];
  warnings: Said[];
}

/** A substitution against its side's line-up; `legsRecordedBefore` counts the legs recorded before its first leg. */
export function check_substitution(sub: Substitution, lineup: Lineup | null, legsRecordedBefore: number, legs: number): Checks {
  const out: Checks = { errors: [], warnings: [] };
  if (lineup === null) out.errors.push({ key: 'relay_sub_no_lineup' });
  else if (lineup.reserve === null) out.errors.push({ key: 'relay_sub_no_reserve' });
  if (sub.fromLeg < 1 || sub.fromLeg > legs) out.errors.push({ key: 'relay_sub_out_of_range', params: { value1: sub.fromLeg, value2: legs } });
  else if (sub.reason === 'tactical' && sub.fromLeg > 1 && legsRecordedBefore >= sub.fromLeg - 1) {
    out.warnings.push({ key: 'relay_sub_late', params: { value1: sub.fromLeg, value2: sub.fromLeg - 1 } });
  }
  return out;
}

const OVERTIME: ReadonlySet<EndedBy> = new Set(['overtime_hit', 'overtime_priority']);

/** The problems of leg `n` after the score `previous`, with `pCardsSoFar` cards given before it. */
export function check_leg(n: number, leg: LegValue, previous: readonly [number, number], f: RelayFormat, pCardsSoFar: number): Said[] {
  const [a, b] = leg.cumulative;
  if (![a, b].every((x) => Number.isInteger(x) && x >= 0)) return [{ key: 'relay_leg_whole', params: { value1: n } }];
  const out: Said[] = [];
  const u = leg_target(f, n);
  const d = match_target(f);
  const penalty = leg.penaltyOverTarget === true && f.allowPenaltyOverTarget;
  const high = Math.max(a, b);
  if (a < previous[0] || b < previous[1]) {
    out.push({ key: 'relay_leg_drop', params: { value1: n, value2: a, value3: b, value4: previous[0], value5: previous[1] } });
  }
  if (high > d && !penalty) out.push({ key: 'relay_leg_over_match', params: { value1: n, value2: a, value3: b, value4: d } });
  else if (high > u + (penalty ? 1 : 0)) out.push({ key: 'relay_leg_over_leg', params: { value1: n, value2: a, value3: b, value4: u } });
  if (leg.pCard !== undefined) {
    if (f.pCardRule === 'none') out.push({ key: 'relay_pcard_disabled', params: { value1: n } });
    else {
      if (a === d - 1 && b === d - 1) out.push({ key: 'relay_pcard_at', params: { value1: n, value2: d - 1 } });
      if (OVERTIME.has(leg.endedBy)) out.push({ key: 'relay_pcard_overtime', params: { value1: n } });
      if (leg.pCard === 'p-black' && pCardsSoFar === 0) out.push({ key: 'relay_pblack_needs_red', params: { value1: n } });
      if (leg.pCard === 'p-red' && pCardsSoFar > 0) out.push({ key: 'relay_pred_second', params: { value1: n } });
    }
  }
  if (leg.endedBy === 'p_black' && leg.pCard !== 'p-black') out.push({ key: 'relay_pblack_without_card', params: { value1: n } });
  if (leg.endedBy === 'p_black' || leg.endedBy === 'forfeit') return out;
  if (n === f.legs) {
    if (a === d && b === d) out.push({ key: 'relay_final_level', params: { value1: n, value2: d } });
    switch (leg.endedBy) {
      case 'target':
        if (!(a !== b && high >= d)) out.push({ key: 'relay_final_target', params: { value1: n, value2: d } });
        break;
      case 'time':
        if (a === b) out.push({ key: 'relay_final_time_tied', params: { value1: n } });
        if (!penalty && high >= d) out.push({ key: 'relay_final_time_at_target', params: { value1: n, value2: d } });
        break;
      case 'overtime_hit':
        if (a === b) out.push({ key: 'relay_ot_hit_tied', params: { value1: n } });
        if (leg.priority === undefined) out.push({ key: 'relay_ot_hit_priority', params: { value1: n } });
        break;
      case 'overtime_priority':
        if (a !== b) out.push({ key: 'relay_ot_priority_equal', params: { value1: n } });
        if (leg.priority === undefined) out.push({ key: 'relay_ot_priority_side', params: { value1: n } });
        break;
    }
  } else if (OVERTIME.has(leg.endedBy)) out.push({ key: 'relay_ot_not_final', params: { value1: n, value2: f.legs } });
  else if (leg.endedBy === 'target' && high < u) out.push({ key: 'relay_target_not_reached', params: { value1: n, value2: u } });
  else if (leg.endedBy === 'time' && !penalty && high >= u) out.push({ key: 'relay_time_at_target', params: { value1: n, value2: u } });
  return out;
}
