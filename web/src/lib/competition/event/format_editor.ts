// The format editor's rules: which presets show, which rounds are locked by
// a draw, what may be inserted, removed or moved, and how rounds are named.
import {
  group_stages,
  match_preset,
  match_team_preset,
  move_stage,
  normalize_rounds,
  PRESETS,
  TEAM_PRESETS,
  MAX_POOLS_STAGES,
  MAX_STAGES,
  type FormatPreset,
  type RoundKind,
  type RoundSpec,
} from './rounds';

export interface Message {
  key: string;
  params?: Record<string, string | number>;
}

export const preset_name_key = (id: string): string => `preset_${id}`;
/** The flow text under an individual preset's name; team presets have none. */
export const preset_flow_key = (id: string): string => `preset_${id}_flow`;

export interface PresetGrid {
  shown: FormatPreset[];
  /** Presets of other countries, in the fold "More national formats". */
  more: FormatPreset[];
  moreOpen: boolean;
  active: FormatPreset | null;
}

/** Individual events: presets without a country and the competition's own (all, without a country); team events: the team presets. */
export function preset_grid(team: boolean, country: string | null | undefined, list: readonly RoundSpec[]): PresetGrid {
  if (team) return { shown: [...TEAM_PRESETS], more: [], moreOpen: false, active: match_team_preset(list) };
  const c = (country ?? '').trim().toUpperCase();
  const ours = (p: FormatPreset) => p.country === undefined || c === '' || p.country === c;
  const active = match_preset(list);
  const more = PRESETS.filter((p) => !ours(p));
  return { shown: PRESETS.filter(ours), more, moreOpen: active !== null && more.includes(active), active };
}

export const PRESETS_LOCKED_HINT = 'presets_locked';
export const MORE_PRESETS = 'presets_more';
export const ADD_SEEDING_POOLS = 'add_seeding_pools';
/** Presets lock as soon as any stage is drawn. */
export const presets_locked = (drawn: readonly boolean[]): boolean => drawn.some(Boolean);

/** Per round: locked while its stage or a later one is drawn; a cut while the stage after it is drawn. */
export function round_locks(list: readonly RoundSpec[], drawn: readonly boolean[]): boolean[] {
  const stages = group_stages(list);
  const lastDrawn = drawn.lastIndexOf(true);
  const out = list.map(() => false);
  stages.forEach((s, k) => {
    for (let i = s.first; i <= s.last; i++) out[i] = list[i].kind === 'cut' ? k + 1 <= lastDrawn : k <= lastDrawn;
  });
  return out;
}

/** Why a round is locked: the table's text when the last drawn stage is a DE. */
export function lock_reason(list: readonly RoundSpec[], drawn: readonly boolean[], index: number): Message | null {
  if (!round_locks(list, drawn)[index]) return null;
  const stages = group_stages(list);
  const last = stages[drawn.lastIndexOf(true)];
  return { key: last !== undefined && list[last.first].kind === 'de' ? 'round_locked_tableau' : 'round_locked_draw' };
}

/** Whether a round of this kind may go in before round `index` (at the end when index = length). */
export function can_insert(list: readonly RoundSpec[], index: number, kind: RoundKind, locks: readonly boolean[]): boolean {
  if (index < 0 || index > list.length || locks.slice(index).some(Boolean)) return false;
  const stages = group_stages(list).length;
  if (kind === 'pools') return list.filter((r) => r.kind === 'pools').length < MAX_POOLS_STAGES && stages < MAX_STAGES;
  if (kind === 'de') return stages < MAX_STAGES;
  return list[index - 1]?.kind === 'pools' && list[index]?.kind !== 'cut';
}

export function can_remove(list: readonly RoundSpec[], index: number, locks: readonly boolean[]): boolean {
  const round = list[index];
  if (round === undefined || locks[index]) return false;
  return round.kind === 'cut' || group_stages(list).length > 1;
}

export const remove_round = (list: readonly RoundSpec[], index: number): RoundSpec[] => normalize_rounds(list.filter((_, i) => i !== index));

/** Team events cannot move stages; individual ones as `move_stage` allows. */
export function can_move(team: boolean, list: readonly RoundSpec[], start: number, delta: number, locks: readonly boolean[]): boolean {
  if (team) return false;
  return JSON.stringify(move_stage(list, start, delta, locks)) !== JSON.stringify(normalize_rounds(list));
}

/** A team event without pools is offered seeding pools of 45-hit relays in front. */
export const offers_seeding_pools = (team: boolean, list: readonly RoundSpec[]): boolean => team && !list.some((r) => r.kind === 'pools');
export const add_seeding_pools = (list: readonly RoundSpec[]): RoundSpec[] => normalize_rounds([{ kind: 'pools', hits: 45 }, ...list]);

/** "round 2, pools", "the cut after round 2", "Direct elimination 1" or "the direct elimination". */
export function round_name(list: readonly RoundSpec[], index: number): Message {
  const ordinal = (kind: RoundKind, upTo: number) => list.slice(0, upTo + 1).filter((r) => r.kind === kind).length;
  const round = list[index];
  if (round?.kind === 'pools') return { key: 'round_name_pools', params: { value1: ordinal('pools', index) } };
  if (round?.kind === 'cut') return { key: 'round_name_cut', params: { value1: ordinal('pools', index) } };
  if (list.filter((r) => r.kind === 'de').length > 1) return { key: 'round_name_de_numbered', params: { value1: ordinal('de', index) } };
  return { key: 'round_name_de' };
}
