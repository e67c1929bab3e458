// The places of fencers a table did not fence: those of the incoming ranking
// who did not enter it, then those eliminated before, numbered on from the
// table's own places and sharing a place where the ranking that eliminated
// them shares one.
import type { Stage, StageHandover } from '../event/stages';

/** The ranking a fencer was last placed in (its index among the stages) and their place there. */
export type EliminationRank = readonly [ranking: number, place: number];

interface WithPlaces {
  places: readonly { id: string; place: number }[];
}
const has_places = (table: unknown): table is WithPlaces => typeof table === 'object' && table !== null && Array.isArray((table as WithPlaces).places);

/**
 * Where each fencer was last ranked: a round of pools by the ranking it
 * handed on, a table by its places. `before` is the hand-over of the last of
 * `earlier`, ranked after them all.
 */
export function elimination_ranks(earlier: readonly Stage[], before: StageHandover | null): Map<string, EliminationRank> {
  const out = new Map<string, EliminationRank>();
  earlier.forEach((stage, i) => {
    const handover = i + 1 < earlier.length ? earlier[i + 1].before : before;
    if (stage.kind === 'pools' && handover?.from === 'pools') for (const r of handover.ranking) out.set(r.id, [i, r.place]);
    if (stage.kind === 'de' && has_places(stage.table)) for (const r of stage.table.places) out.set(r.id, [i, r.place]);
  });
  if (before !== null) for (const r of before.ranking) out.set(r.id, [earlier.length, r.place]);
  return out;
}

/** Each id its own place from `start`, or the place of the one before it when both were ranked level in the same ranking. */
export function numbered(ids: readonly string[], start: number, rank: (id: string) => EliminationRank | undefined): { id: string; place: number }[] {
  const out: { id: string; place: number }[] = [];
  ids.forEach((id, i) => {
    const here = rank(id);
    const prev = i > 0 ? rank(ids[i - 1]) : undefined;
    const shares = here !== undefined && prev !== undefined && here[0] === prev[0] && here[1] === prev[1];
    out.push({ id, place: shares ? out[i - 1].place : start + i });
  });
  return out;
}
