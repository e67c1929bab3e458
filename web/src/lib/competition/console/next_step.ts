// The "Next:" bar: one sentence saying what the event needs now, and the tab
// where it is done.
import { is_drawn } from '../event/stages';
import type { Said } from '../pools/texts';
import type { EventResult, EventStage } from '../results/results';
import { stage_tab_id } from './tabs';

export interface NextInput {
  sparring: boolean;
  entered: number;
  here: number;
  /** Open sparring: the bouts recorded. */
  sparringBouts: number;
  stages: readonly EventStage[];
  result: EventResult | null;
  /** How many the first stage's draw would take now (its entry order). */
  firstOrder: number;
}

export interface NextStep {
  text: Said;
  /** The tab concerned. */
  tab: string;
}

/** The smallest first draw: three for pools, two for a tableau. */
const fewest = (stage: EventStage): number => (stage.kind === 'pools' ? 3 : 2);

function sparring_step(n: NextInput): NextStep {
  if (n.entered < 2) return { text: { key: 'next_sparring_add' }, tab: 'entries' };
  if (n.sparringBouts === 0) return { text: { key: 'next_sparring_first', params: { value1: n.here >= 2 ? n.here : n.entered } }, tab: 'bouts' };
  return { text: { key: 'next_sparring_more', params: { count: n.sparringBouts } }, tab: 'bouts' };
}

const over: Said = { key: 'next_over' };

export function next_step(n: NextInput): NextStep {
  if (n.sparring) return sparring_step(n);
  if (n.entered === 0) return { text: { key: 'next_add_fencers' }, tab: 'entries' };
  if (n.result?.final === true) return { text: over, tab: 'results' };
  const last = n.stages.filter(is_drawn).at(-1);
  if (last === undefined) {
    const first = n.stages[0];
    // The check-in sentence stands while the first draw would refuse.
    if (first === undefined || n.firstOrder < fewest(first)) return { text: { key: 'next_check_in', params: { value1: n.entered } }, tab: 'entries' };
    if (first.kind === 'pools') return { text: { key: 'next_draw_pools', params: { value1: n.firstOrder } }, tab: stage_tab_id(first) };
    return { text: { key: 'next_make_tableau' }, tab: stage_tab_id(first) };
  }
  const tab = stage_tab_id(last);
  if (last.kind === 'pools' && last.drawn !== null) {
    const toCome = last.drawn.bouts - last.drawn.fenced;
    if (toCome > 0) return { text: { key: 'next_pool_bouts', params: { count: toCome } }, tab };
    const barrage = last.barrage;
    if (barrage !== null && !barrage.complete) return { text: { key: 'next_barrage_bouts', params: { count: barrage.remaining } }, tab };
  }
  if (last.kind === 'de' && last.table !== null && !last.table.finished) return { text: { key: 'next_fence_de' }, tab };
  const next = n.stages[last.stage];
  if (next === undefined) return { text: over, tab: n.result !== null ? 'results' : tab };
  return { text: { key: next.kind === 'pools' ? 'next_draw_round' : 'next_make_tableau' }, tab: stage_tab_id(next) };
}
