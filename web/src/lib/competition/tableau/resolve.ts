// A whole table resolved from its records: the main rounds, repêchage and the
// final of 8, placement bouts, the places they give and whether the table is
// finished.
import { bracket_order, bracket_size } from './bracket';
import { final_bout, main_bout } from './keys';
import { play_knockout, type KnockoutRound } from './knockout';
import { placement_tables, type SubTable } from './placement';
import { repechage_zone, type AutoSwap, type RepechageRound } from './repechage';
import { EMPTY, is_fencer, OPEN, type Played, type Resolution, type Slot } from './resolution';

export interface TableSettings {
  /** The table stops when this many remain; 1 fences to the final. */
  to: number;
  /** The repêchage size, when repêchage is active. */
  repechage: number | null;
  /** The placement depth, when placement bouts are fenced. */
  placement: number | null;
}

export interface ResolvedTable {
  main: KnockoutRound[];
  repechage: RepechageRound[];
  final: KnockoutRound[];
  /** The final of 8 waits for its qualifiers. */
  finalWaiting: boolean;
  placements: SubTable[];
  third: Played | null;
  swaps: AutoSwap[];
  /** Places given so far, excluded fencers included. */
  places: Map<string, number>;
  /** When the table stops at a size: the qualifiers, once all are known. */
  advancing: string[];
  finished: boolean;
}

/** Seeds (positions; "" for an empty one) into a bracket, every section played in dependency order. */
export function resolve_table(res: Resolution, seeds: readonly string[], settings: TableSettings): ResolvedTable {
  const size = bracket_size(seeds.length);
  const slots: Slot[] = bracket_order(size).map((s) => seeds[s - 1] || EMPTY);
  const places = new Map<string, number>();
  const out: ResolvedTable = {
    main: [],
    repechage: [],
    final: [],
    finalWaiting: false,
    placements: [],
    third: null,
    swaps: [],
    places,
    advancing: [],
    finished: false,
  };
  const toFinal = settings.to === 1;
  const fencers = seeds.filter(is_fencer);
  let placedBy: KnockoutRound[] = [];

  const final = toFinal ? 8 : settings.to;
  const zoneSize = Math.min(settings.repechage ?? 0, size);
  if (zoneSize > final) {
    const above = play_knockout(res, slots, { end: zoneSize, key: main_bout, placement: null }, places);
    const zone = repechage_zone(res, above.winners, final, places);
    out.main = [...above.rounds, ...zone.main];
    out.repechage = zone.rounds;
    out.swaps = zone.swaps;
    const qualifiers = zone.complete ? [...res.by_seed(zone.mainQualifiers), ...res.by_seed(zone.repechageQualifiers)] : [];
    if (!toFinal) {
      out.advancing = qualifiers.filter(is_fencer);
      out.finished = zone.complete;
      return compacted(out);
    }
    out.finalWaiting = !zone.complete;
    const seeded = zone.complete ? bracket_order(8).map((s) => qualifiers[s - 1]) : new Array<Slot>(8).fill(OPEN);
    out.final = play_knockout(res, seeded, { end: 1, key: final_bout, placement: settings.placement }, places).rounds;
    placedBy = out.final;
  } else {
    const ko = play_knockout(res, slots, { end: settings.to, key: main_bout, placement: toFinal ? settings.placement : null }, places);
    out.main = ko.rounds;
    placedBy = ko.rounds;
    if (!toFinal) {
      const last = ko.rounds.at(-1);
      out.finished = last === undefined || last.complete;
      // Without rounds everybody advances at once, in seed order.
      out.advancing = last === undefined ? fencers : out.finished ? (res.by_seed(ko.winners).filter(is_fencer) as string[]) : [];
      return compacted(out);
    }
  }
  if (settings.placement !== null) {
    const p = placement_tables(res, placedBy, settings.placement, places);
    out.placements = p.tables;
    out.third = p.third;
  }
  out.finished = !out.finalWaiting && fencers.every((id) => places.has(id));
  return compacted(out);
}

/**
 * A finished table's places close up over slots that nobody reached (two
 * empty slots meeting, an empty slot in a placement bout), so the places form
 * one ranking under the advancing fencers; ties stay ties.
 */
function compacted(table: ResolvedTable): ResolvedTable {
  if (!table.finished) return table;
  const sorted = [...table.places.values()].sort((a, b) => a - b);
  const above = new Map<number, number>();
  sorted.forEach((place, i) => {
    if (!above.has(place)) above.set(place, i);
  });
  for (const [id, place] of table.places) table.places.set(id, table.advancing.length + 1 + above.get(place)!);
  return table;
}
