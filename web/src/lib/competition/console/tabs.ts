// The console's tabs: which parts of an event show, in which order, and which
// one opens first, from the address, a tab kept across a change of language,
// or the state of the event.
import { is_drawn } from '../event/stages';
import type { Said } from '../pools/texts';
import type { EventResult, EventStage } from '../results/results';

export interface ConsoleTab {
  /** `entries`, `format`, `pools`, `pools-2`, `elimination`, `elimination-2`, `bouts`, `cards`, `results`. */
  id: string;
  label: Said;
  /** The stage number (from 1) of a pools or elimination tab. */
  stage?: number;
}

export interface TabInput {
  team: boolean;
  sparring: boolean;
  stages: readonly EventStage[];
  /** Anybody is checked in. */
  anyoneHere: boolean;
  result: EventResult | null;
}

/** `pools` / `pools-<n>` and `elimination` / `elimination-<n>` by the stage's ordinal among its kind. */
export function stage_tab_id(stage: Pick<EventStage, 'kind' | 'ordinal'>): string {
  const base = stage.kind === 'pools' ? 'pools' : 'elimination';
  return stage.ordinal <= 1 ? base : `${base}-${stage.ordinal}`;
}

/** A stage's name as its tab shows it: "Pools", "Round 2", "Direct elimination 1". */
export function stage_label(stage: Pick<EventStage, 'kind' | 'ordinal'>, stages: readonly Pick<EventStage, 'kind'>[]): Said {
  const alike = stages.filter((s) => s.kind === stage.kind).length;
  if (stage.kind === 'pools') return alike > 1 ? { key: 'console_tab_round', params: { value1: stage.ordinal } } : { key: 'console_tab_pools' };
  return alike > 1 ? { key: 'console_tab_de_numbered', params: { value1: stage.ordinal } } : { key: 'console_tab_de' };
}

/** A DE tab shows for the first stage, after a drawn stage, or once it has a table. */
const shows_stage = (stage: EventStage, stages: readonly EventStage[]): boolean =>
  stage.kind === 'pools' || stage.stage === 1 || stage.table !== null || (stages[stage.stage - 2] !== undefined && is_drawn(stages[stage.stage - 2]));

// Open sparring lists everybody unplaced until they fence: its results show once a bout exists.
const has_result = (r: EventResult | null, sparring: boolean): boolean => r !== null && r.places.length + (sparring ? 0 : r.unplaced.length) > 0;

/** The tabs in order; the results come first while they are final. */
export function console_tabs(input: TabInput): ConsoleTab[] {
  const entries: ConsoleTab = { id: 'entries', label: { key: input.team ? 'console_tab_teams' : 'console_tab_fencers' } };
  const cards: ConsoleTab[] = input.anyoneHere ? [{ id: 'cards', label: { key: 'console_tab_cards' } }] : [];
  const results: ConsoleTab[] = has_result(input.result, input.sparring) ? [{ id: 'results', label: { key: 'console_tab_results' } }] : [];
  let middle: ConsoleTab[];
  if (input.sparring) middle = [{ id: 'bouts', label: { key: 'console_tab_bouts' } }];
  else {
    middle = [
      { id: 'format', label: { key: 'console_tab_format' } },
      ...input.stages
        .filter((s) => shows_stage(s, input.stages))
        .map((s): ConsoleTab => ({ id: stage_tab_id(s), label: stage_label(s, input.stages), stage: s.stage })),
    ];
  }
  const rest = [entries, ...middle, ...cards];
  return input.result?.final === true && results.length > 0 ? [...results, ...rest] : [...rest, ...results];
}

const TAB_ID = /^(?:entries|format|bouts|cards|results|(?:pools|elimination)(?:-\d+)?)$/;

/** The tab a fragment (without "#") asks for, or null when it asks for none. */
export function fragment_tab(fragment: string, stages: readonly Pick<EventStage, 'kind' | 'ordinal'>[]): string | null {
  const nth = (kind: 'pools' | 'de', n: number) => {
    const stage = stages.filter((s) => s.kind === kind)[n - 1];
    return stage === undefined ? (kind === 'pools' ? `pools-${n}` : `elimination-${n}`) : stage_tab_id(stage);
  };
  let m: RegExpExecArray | null;
  if ((m = /^de-(\d+)-/.exec(fragment))) return nth('de', Number(m[1]) || 1);
  if (fragment.startsWith('de-')) return nth('de', 1);
  if (fragment === 'ranking') return nth('pools', 1);
  if ((m = /^ranking-(\d+)$/.exec(fragment))) return nth('pools', Number(m[1]) || 1);
  if (/^(?:pools|elimination)-1$/.test(fragment)) return fragment.slice(0, -2);
  return TAB_ID.test(fragment) ? fragment : null;
}

/** The stage tab the state of the event opens: the last drawn stage, or the next one once it is complete. */
function state_tab(stages: readonly EventStage[], result: EventResult | null): string {
  if (result?.final === true) return 'results';
  const drawn = stages.filter(is_drawn);
  const last = drawn.at(-1);
  if (last === undefined) return 'entries';
  const next = stages[last.stage];
  return next !== undefined && next.before?.complete === true ? stage_tab_id(next) : stage_tab_id(last);
}

/**
 * The tab that opens: the fragment's, else the one kept across a change of
 * language, else the event's state; the entries whenever the tab asked for
 * is not shown.
 */
export function opening_tab(
  fragment: string,
  kept: string | null,
  tabs: readonly ConsoleTab[],
  stages: readonly EventStage[],
  result: EventResult | null,
): string {
  const asked = fragment_tab(fragment, stages) ?? (kept !== null ? fragment_tab(kept, stages) : null);
  const wanted = asked ?? state_tab(stages, result);
  return tabs.some((t) => t.id === wanted) ? wanted : 'entries';
}

/** The session storage key of the tab kept across a change of language. */
export const kept_tab_key = (eventId: string): string => `vanto-tab:${eventId}`;
