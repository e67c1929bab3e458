// An event's result: the ranking its last stage gives, extended by everyone
// eliminated before and followed by those who cannot be placed; provisional
// until the last stage is complete. Writes nothing.
import type { LogState } from '../../log/entry';
import type { EnteredFencer } from '../entries/entries';
import { derive_stages, type Stage } from '../event/stages';
import type { Barrage } from '../pools/barrage';
import type { DrawnPools } from '../pools/drawn_pools';
import { elimination_ranks, numbered } from '../tableau/outside';
import { EVENT_STAGES } from '../tableau/stage_readers';
import { fencer_lookup, NOTE_KEYS, type DeTable, type PlaceRow, type ResultNote, type UnplacedRow } from '../tableau/tableau';

export type EventStage = Stage<DrawnPools, Barrage, DeTable>;

export interface EventResult {
  /** The last stage is complete. */
  final: boolean;
  places: PlaceRow[];
  unplaced: UnplacedRow[];
}

/**
 * From the last stage: a table gives its places; a round of pools its
 * ranking, then (once every bout is in) those eliminated before it. Nothing
 * while the last stage is an unmade table or a round without a fenced bout.
 */
export function event_results(log: LogState, eventId: string, stages: readonly EventStage[] = derive_stages(log, eventId, EVENT_STAGES)): EventResult | null {
  const last = stages.at(-1);
  if (last === undefined) return null;
  if (last.kind === 'de') return last.table === null ? null : { final: last.table.finished, places: last.table.places, unplaced: last.table.unplaced };
  const drawn = last.drawn;
  if (drawn === null || drawn.fenced === 0) return null;
  const final = drawn.fenced === drawn.bouts;
  const places: PlaceRow[] = drawn.ranking.map((r) => ({ id: r.id, place: r.place, fencer: r.fencer as EnteredFencer, note: '' }));
  const fencer = fencer_lookup(log, eventId);
  if (final) {
    const ranks = elimination_ranks(stages.slice(0, -1), last.before);
    for (const r of numbered(drawn.eliminated, drawn.ranking.length + 1, (id) => ranks.get(id))) {
      const f = fencer(r.id);
      if (f !== null) places.push({ ...r, fencer: f, note: '' });
    }
  }
  const unplaced: UnplacedRow[] = [];
  for (const u of drawn.unplaced) {
    const f = fencer(u.id);
    if (f !== null) unplaced.push({ id: u.id, fencer: f, note: u.note as ResultNote });
  }
  return { final, places, unplaced };
}

/** The catalogue key of a row's note, or null for none. */
export const note_key = (note: ResultNote): string | null => (note === '' ? null : NOTE_KEYS[note]);
