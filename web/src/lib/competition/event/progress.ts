// How far an event has got, as the competition page lists it: entries and
// check-in, the pools round under way, table bouts ready, finished, or the
// sparring bouts recorded.
import type { LogState } from '../../log/entry';
import { event_prefix } from '../../log/keys';
import type { Translator } from '../../i18n/translator';
import { entered_fencers } from '../entries/entries';
import { derive_stages, type Stage } from './stages';

export interface EventProgress {
  entered: number;
  here: number;
  pools: { round: number; fenced: number; bouts: number } | null;
  /** Table bouts ready to fence, or null while no table is under way. */
  ready: number | null;
  over: boolean;
  sparringBouts: number;
}

function sparring_bouts(log: LogState, eventId: string): number {
  const prefix = `${event_prefix(eventId)}sparring/`;
  let n = 0;
  for (const [key, heads] of log) if (key.startsWith(prefix) && heads[0]?.value !== null) n++;
  return n;
}

function finished(stage: Stage): boolean {
  if (stage.kind === 'de') return stage.table !== null && (stage.table as { finished?: boolean }).finished === true;
  const drawn = stage.drawn as { fenced?: number; bouts?: number } | null;
  return drawn !== null && (drawn.bouts ?? 0) > 0 && drawn.fenced === drawn.bouts;
}

/** The event's progress from its log; `stages` when the caller derived them already. */
export function event_progress(log: LogState, event: { id: string }, stages: readonly Stage[] = derive_stages(log, event.id)): EventProgress {
  const fencers = entered_fencers(log, event.id);
  const drawnStages = stages.filter((s) => (s.kind === 'pools' ? s.drawn !== null : s.table !== null));
  const latest = drawnStages.at(-1);
  let pools: EventProgress['pools'] = null;
  for (const s of drawnStages) {
    if (s.kind !== 'pools' || s.drawn === null) continue;
    const drawn = s.drawn as { fenced?: number; bouts?: number };
    pools = { round: s.ordinal, fenced: drawn.fenced ?? 0, bouts: drawn.bouts ?? 0 };
  }
  const table = latest?.kind === 'de' ? (latest.table as { ready?: readonly unknown[] } | null) : null;
  return {
    entered: fencers.length,
    here: fencers.filter((f) => f.present).length,
    pools,
    ready: table ? (table.ready?.length ?? 0) : null,
    over: stages.length > 0 && latest === stages.at(-1) && finished(latest!),
    sparringBouts: sparring_bouts(log, event.id),
  };
}

/** The line under the event's name on the competition page. */
export function progress_text(tr: Translator, p: EventProgress): string {
  if (p.sparringBouts > 0) return tr.t('progress_sparring', { value1: p.sparringBouts, value2: p.entered });
  if (p.over) return tr.t('progress_finished');
  if (p.ready === null && p.pools !== null) {
    return tr.t('progress_pools', { value1: p.pools.round >= 2 ? ` ${p.pools.round}` : '', value2: p.pools.fenced, value3: p.pools.bouts });
  }
  if (p.ready === null) return tr.t('check_in_count', { value1: p.here, value2: p.entered });
  return tr.t('progress_de_ready', { count: p.ready, value1: p.ready });
}

/** A progress as an answer carries it, checked; null when it is not one. */
export function progress_of(v: unknown): EventProgress | null {
  if (typeof v !== 'object' || v === null) return null;
  const p = v as Record<string, unknown>;
  const n = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) ? x : 0);
  const pools = typeof p.pools === 'object' && p.pools !== null ? (p.pools as Record<string, unknown>) : null;
  return {
    entered: n(p.entered),
    here: n(p.here),
    pools: pools ? { round: n(pools.round), fenced: n(pools.fenced), bouts: n(pools.bouts) } : null,
    ready: typeof p.ready === 'number' ? p.ready : null,
    over: p.over === true,
    sparringBouts: n(p.sparringBouts),
  };
}
