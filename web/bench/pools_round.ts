// A round of pools drawn as the desk draws it (one piste, the sheets'
// order not shuffled), for the benchmarks that build a fenced event's log.
import { round_entry, type StageEntry } from '../src/lib/competition/cuts/stage_progression';
import { entered_fencers } from '../src/lib/competition/entries/entries';
import type { PoolsStage } from '../src/lib/competition/event/stages';
import { draw_round } from '../src/lib/competition/pools/pool_draw';
import type { Json, LogState } from '../src/lib/log/entry';

export interface RoundDraw {
  /** The pools' sizes, or how to make them from the round's entry. */
  sizes: readonly number[] | ((entry: StageEntry) => readonly number[]);
  nationFirst: boolean;
  new_id?: () => string;
}

/** The writes that draw `stage` of the event in `log`, the entry's lots drawn from `r`; throws when the draw is refused. */
export function draw_round_writes(log: LogState, eventId: string, stage: PoolsStage, r: () => number, how: RoundDraw): [string, Json][] {
  const entry = round_entry(log, eventId, stage, r);
  const drawn = draw_round({
    eventId,
    stage,
    order: entry.order,
    exempt: entry.exempt,
    entered: new Map(entered_fencers(log, eventId).map((f) => [f.id, f])),
    sizes: typeof how.sizes === 'function' ? how.sizes(entry) : how.sizes,
    pistes: 1,
    shuffle: false,
    nationFirst: how.nationFirst,
    random: r,
    new_id: how.new_id,
  });
  if ('problem' in drawn) throw new Error(drawn.problem.key);
  return drawn.writes;
}
