// Making a table: the seed order (bypass, exempt seeds, the FIE band and
// pair lots), the bracket and its byes, the texts that explain the draw, why
// a table cannot be made yet, and fencers who arrived after it was made.
import type { LogState } from '../../log/entry';
import { cut_count } from '../cuts/cuts';
import { absent_exempt_notice, round_entry, type StageEntry } from '../cuts/stage_progression';
import { entered_fencers, type EnteredFencer } from '../entries/entries';
import type { Stage } from '../event/stages';
import { through_with_ties } from '../pools/standings';
import type { Said } from '../pools/texts';
import { bye_plan } from './bracket';
import type { DeTable } from './tableau';
import { effective_settings } from './settings';

type DeStage = Extract<Stage, { kind: 'de' }>;

export interface TableauPlan {
  /** The table can be made now. */
  ready: boolean;
  /** Why it cannot be made yet. */
  waiting: Said | null;
  /** Seeds in order; "" holds the slot of an absent exempt seed drawn in bands. */
  order: string[];
  /** Set aside to join the next stage. */
  bypass: string[];
  /** Joining here when the stage has exempt seeds, else passing through to a later stage. */
  exempt: string[];
  /** Exempt fencers who would join here but are not checked in. */
  absentExempt: string[];
  /** Through from the stage before: those bypassing it and the rest. */
  throughCount: number;
  bracket: number;
  byes: number;
  /** First-round bouts with two fencers, and the table that follows. */
  firstBouts: number;
  nextTable: number;
  /** The console's explanation of the draw, in order. */
  explained: Said[];
  absentNotice: Said | null;
}

export interface PlanInput {
  log: LogState;
  eventId: string;
  stages: readonly Stage[];
  stage: DeStage;
  /** Uniform in [0, 1): the ties by lot and the FIE lots. */
  random: () => number;
}

/** Seeds 1-4 stay; each following pair (5-6, 7-8, ...) changes places with probability one half. */
export function pair_lot<T>(order: readonly T[], random: () => number): T[] {
  const out = [...order];
  for (let i = 4; i + 1 < out.length; i += 2) if (random() < 0.5) [out[i], out[i + 1]] = [out[i + 1], out[i]];
  return out;
}

/** Positions 1-2, 3-4, 5-8, 9-16, ... each shuffled by lot. */
export function band_lot<T>(order: readonly T[], random: () => number): T[] {
  const out = [...order];
  for (let start = 0, size = 2; start < out.length; start += size, size = start < 4 ? 2 : start) {
    const end = Math.min(out.length, start + size);
    for (let i = end - 1; i > start; i--) {
      const j = start + Math.floor(random() * (i - start + 1));
      [out[i], out[j]] = [out[j], out[i]];
    }
  }
  return out;
}

function waiting_text(stage: DeStage): Said | null {
  const before = stage.before;
  if (stage.stage === 1) return null;
  if (before === null) return { key: 'de_wait_drawn' };
  if (before.complete) return null;
  return before.from === 'pools' ? { key: 'de_wait_pools', params: { value1: before.remaining } } : { key: 'de_wait_de', params: { value1: before.remaining } };
}

/** The table as it would be made now. */
export function tableau_plan(input: PlanInput): TableauPlan {
  const { stage, random } = input;
  const entered = entered_fencers(input.log, input.eventId);
  const byId = new Map(entered.map((f) => [f.id, f]));
  const entry: StageEntry = round_entry(input.log, input.eventId, stage, random);
  const joins = (stage.spec.exempt ?? 0) > 0;
  const bands = stage.spec.fieBands === true;
  let order: string[];
  if (joins && bands && stage.before !== null) {
    // Exempt seeds drawn in bands; one not here keeps an empty slot.
    const here = new Set(entry.joining);
    order = [
      ...band_lot(
        stage.before.exempt.map((id) => (here.has(id) ? id : '')),
        random,
      ),
      ...entry.order.slice(entry.joining.length),
    ];
  } else if (bands && !joins) order = pair_lot(entry.order, random);
  else order = [...entry.order];

  const waiting = waiting_text(stage);
  const enough = order.filter((id) => id !== '').length >= 2;
  const plan = bye_plan(order.length);
  const settings = effective_settings(null, stage.spec, plan.bracket);
  const names = (ids: readonly string[]) => ids.map((id) => byId.get(id)?.name ?? id);

  const explained: Said[] = [];
  const before = stage.before;
  const exemptTail: Said | string = entry.joining.length > 0 ? { key: 'de_plan_behind_exempt', params: { value1: entry.joining.length } } : '';
  if (stage.stage === 1) explained.push({ key: 'de_plan_first', params: { value1: order.length } });
  else if (before?.from === 'pools') {
    const n = before.ranking.length;
    const how: Said =
      entry.throughCount === n ? { key: 'de_plan_all', params: { value1: n } } : { key: 'de_plan_some', params: { value1: entry.throughCount, value2: n } };
    explained.push({ key: 'de_plan_after_pools', params: { value1: how, value2: exemptTail } });
    const k = cut_count(before.cut, n);
    const through = through_with_ties(before.ranking, k);
    if (through.length > k) {
      const line = before.ranking[k - 1].place;
      explained.push({ key: 'de_plan_cut_ties', params: { value1: k, value2: through.filter((r) => r.place === line).length, value3: line } });
    }
  } else if (before?.from === 'de') explained.push({ key: 'de_plan_after_de', params: { value1: entry.throughCount, value2: exemptTail } });
  if (settings.to > 1 && order.length <= settings.to) explained.push({ key: 'de_plan_all_advance', params: { value1: order.length, value2: settings.to } });
  else if (plan.byes > 0) {
    explained.push({
      key: 'de_plan_byes',
      params: {
        value1: plan.bracket,
        value2: { key: 'de_plan_bye_count', params: { count: plan.byes } },
        value3: { key: 'de_plan_bout_count', params: { count: plan.bouts } },
        value4: plan.bracket / 2,
      },
    });
  }

  const ready = waiting === null && enough;
  return {
    ready,
    waiting: waiting ?? (enough ? null : stage.stage === 1 ? { key: 'de_wait_two_here' } : { key: 'de_wait_two_through' }),
    order,
    bypass: entry.bypassed,
    exempt: joins ? entry.joining : entry.exempt,
    absentExempt: entry.absentExempt,
    throughCount: entry.throughCount,
    bracket: plan.bracket,
    byes: plan.byes,
    firstBouts: plan.bouts,
    nextTable: plan.bracket / 2,
    explained,
    absentNotice: absent_exempt_notice(names(entry.absentExempt)),
  };
}

export interface LateArrivals {
  fencers: EnteredFencer[];
  /** No bout that is not a bye is decided: the table can be made again with them. */
  remake: boolean;
  notices: Said[];
}

/** Present fencers of a first-stage table who are neither in it nor exempt. */
export function late_arrivals(log: LogState, eventId: string, stage: DeStage, table: DeTable): LateArrivals {
  if (stage.stage !== 1) return { fencers: [], remake: false, notices: [] };
  const known = new Set([...table.fencers, ...table.exempt, ...table.joined]);
  const fencers = entered_fencers(log, eventId).filter((f) => f.present && !known.has(f.id));
  const remake = table.fencedIds.length === 0;
  const notices: Said[] = fencers.map((f) => ({ key: 'de_late_here', params: { value1: f.name } }));
  if (fencers.length > 0) {
    const names = fencers.map((f) => f.name).join(', ');
    notices.push(remake ? { key: 'de_late_remake', params: { value1: names } } : { key: 'de_late_fenced' });
  }
  return { fencers, remake, notices };
}
