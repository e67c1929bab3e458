// Seeding teams: from their members' rankings, from an individual event's
// result, or seeded pairs drawn by lot. Each gives every team its new rank
// (or none); the writes rewrite each team's stored record with it.
import type { Json, LogState } from '../../log/entry';
import { NOTHING } from '../../log/readers';
import { event_results } from '../results/results';
import { compare_for_seeding } from '../seeding/seeding';
import type { Said } from '../pools/texts';
import { stored_object, team_value } from './kinds';
import { team_key } from './keys';
import { shuffled, type RandomSource } from './random';
import { fold, type MemberRow, type TeamRow } from './teams';

export type TeamRanks = Map<string, number | null>;

/** Positions from 1 in `order`, shared while `same` says a team is level with the one before. */
function shared_positions<T extends { id: string }>(order: readonly T[], same: (a: T, b: T) => boolean): Map<string, number> {
  const out = new Map<string, number>();
  order.forEach((t, i) => out.set(t.id, i > 0 && same(order[i - 1], t) ? out.get(order[i - 1].id)! : i + 1));
  return out;
}

interface Scored {
  id: string;
  sum: number;
  best: number;
  count: number;
}

/**
 * "Seed from top-3 rankings": each team's three best members by their
 * rankings, an unranked or missing one counting as one past the event's
 * highest member rank. Teams with a rank of their own come first by it; then
 * teams with ranked members by sum, best, and more ranked members; the rest
 * get no rank.
 */
export function seed_from_rankings(teams: readonly TeamRow[], members: ReadonlyMap<string, readonly MemberRow[]>): TeamRanks {
  let highest = 0;
  for (const list of members.values()) for (const m of list) if (m.rank !== null && m.rank > highest) highest = m.rank;
  const none = highest + 1;
  const own = teams.filter((t) => t.rank !== null && t.rank > 0).sort((a, b) => a.rank! - b.rank!);
  const scored: Scored[] = [];
  const rest: string[] = [];
  for (const t of teams) {
    if (t.rank !== null && t.rank > 0) continue;
    const top = [...(members.get(t.id) ?? [])].sort((a, b) => compare_for_seeding(a, b, { order: 'rank-first' })).slice(0, 3);
    const values = [0, 1, 2].map((i) => (top[i]?.rank != null && top[i].rank! > 0 ? top[i].rank! : none));
    const count = top.filter((m) => [m.rank, m.second, m.third, m.fourth, m.fifth].some((r) => typeof r === 'number' && r !== 0)).length;
    if (count === 0) rest.push(t.id);
    else scored.push({ id: t.id, sum: values[0] + values[1] + values[2], best: values[0], count });
  }
  scored.sort((a, b) => a.sum - b.sum || a.best - b.best || b.count - a.count);
  const out: TeamRanks = new Map();
  const ownPlaces = shared_positions(own, (a, b) => a.rank === b.rank);
  for (const [id, p] of ownPlaces) out.set(id, p);
  const scoredPlaces = shared_positions(scored, (a, b) => a.sum === b.sum && a.best === b.best && a.count === b.count);
  for (const [id, p] of scoredPlaces) out.set(id, own.length + p);
  for (const id of rest) out.set(id, null);
  return out;
}

/** A placed row of another event's result, as matching needs it. */
export interface PlacedRow {
  id: string;
  place: number;
  licence: string;
  given: string;
  family: string;
}

/** Accents removed, lower case, every run of other characters one space. */
export const normalised_name = (given: string, family: string): string =>
  fold(`${given} ${family}`)
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();

/** The placed rows of an event's result, as matching needs them; none while it has no result. */
export function placed_rows(log: LogState, eventId: string): PlacedRow[] {
  const result = event_results(log, eventId);
  return (result?.places ?? []).map((p) => ({ id: p.id, place: p.place, licence: p.fencer.licence, given: p.fencer.given, family: p.fencer.family }));
}

/**
 * "Seed from individual event…": each member matched to a placed row by
 * entry id, else licence, else name; a team's three best places, each one it
 * lacks counting as one past the last place. Teams with no match get no rank.
 */
export function seed_from_event(teams: readonly TeamRow[], members: ReadonlyMap<string, readonly MemberRow[]>, placed: readonly PlacedRow[]): TeamRanks {
  const byId = new Map<string, number>();
  const byLicence = new Map<string, number>();
  const byName = new Map<string, number>();
  const keep = (map: Map<string, number>, key: string, place: number) => {
    if (key !== '' && !(map.has(key) && map.get(key)! <= place)) map.set(key, place);
  };
  for (const r of placed) {
    keep(byId, r.id, r.place);
    keep(byLicence, r.licence.trim().toLowerCase(), r.place);
    keep(byName, normalised_name(r.given, r.family), r.place);
  }
  const miss = placed.length + 1;
  const scored: Scored[] = [];
  const rest: string[] = [];
  for (const t of teams) {
    const places: number[] = [];
    for (const m of members.get(t.id) ?? []) {
      const licence = m.licence.trim().toLowerCase();
      const place = byId.get(m.id) ?? (licence !== '' ? byLicence.get(licence) : undefined) ?? byName.get(normalised_name(m.given, m.family));
      if (place !== undefined) places.push(place);
    }
    if (places.length === 0) {
      rest.push(t.id);
      continue;
    }
    const best = places.sort((a, b) => a - b).slice(0, 3);
    scored.push({ id: t.id, sum: best.reduce((s, p) => s + p, 0) + (3 - best.length) * miss, best: best[0], count: best.length });
  }
  scored.sort((a, b) => a.sum - b.sum || a.best - b.best || b.count - a.count);
  const out: TeamRanks = new Map(shared_positions(scored, (a, b) => a.sum === b.sum && a.best === b.best && a.count === b.count));
  for (const id of rest) out.set(id, null);
  return out;
}

export const PAIRS_FROM = 5;

export interface SeededPairs {
  ranks: TeamRanks;
  /** "Seeded pairs drawn (…)." */
  report: Said;
}

/**
 * "Draw seeded pairs": ranked teams by rank then as listed, unranked after.
 * Seeds 1-4 stay; each following pair of ranked teams is drawn in random
 * order; the unranked teams are shuffled as one band. Null below five teams.
 */
export function draw_seeded_pairs(teams: readonly TeamRow[], source: RandomSource): SeededPairs | null {
  if (teams.length < PAIRS_FROM) return null;
  const ranked = teams.filter((t) => t.rank !== null && t.rank > 0);
  const order = ranked
    .map((t, i) => ({ t, i }))
    .sort((a, b) => a.t.rank! - b.t.rank! || a.i - b.i)
    .map(({ t }) => t);
  const unranked = teams.filter((t) => !(t.rank !== null && t.rank > 0));
  const out: TeamRow[] = order.slice(0, 4);
  const bands: TeamRow[][] = [];
  for (let i = 4; i < order.length; i += 2) {
    const band = order.slice(i, i + 2);
    const drawn = band.length === 2 ? shuffled(band, source) : band;
    if (band.length === 2) bands.push(drawn);
    out.push(...drawn);
  }
  const tail = shuffled(unranked, source);
  if (tail.length > 1) bands.push(tail);
  out.push(...tail);
  const position = new Map(out.map((t, i) => [t.id, i + 1]));
  const label = (t: TeamRow) => (t.nation !== '' ? t.nation : t.name);
  const parts = bands.map((band) => {
    const first = position.get(band[0].id)!;
    return `${first}-${first + band.length - 1}: ${band.map(label).join(', ')}`;
  });
  return { ranks: new Map(out.map((t, i) => [t.id, i + 1])), report: { key: 'team_pairs_drawn', params: { value1: parts.join(' · ') } } };
}

/** Each team's stored record with its new rank; unchanged and unreadable records are left alone. */
export function rank_writes(log: LogState, eventId: string, ranks: TeamRanks): [string, Json][] {
  const out: [string, Json][] = [];
  for (const [id, rank] of ranks) {
    const key = team_key(eventId, id);
    const raw = stored_object(log, key);
    const v = raw === null ? NOTHING : team_value(raw);
    if (v === NOTHING || v.rank === rank) continue;
    out.push([key, { ...(raw as Record<string, Json>), rank }]);
  }
  return out;
}
