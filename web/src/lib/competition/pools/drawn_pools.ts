// A drawn round of pools as every view shows it, derived afresh from the log:
// the adjusted pools, each pool's numbers and bout order, the scores that
// count, withdrawals, each pool's standings and the round's ranking.
import type { Json, LogState } from '../../log/entry';
import { NOTHING, reader_of, type Read, type Reader } from '../../log/readers';
import { keeps_everybody, is_stale } from '../cuts/stage_progression';
import { cut_after } from '../cuts/cuts';
import { pool_bout_place, pool_place, pool_second_place, where_key } from '../dispatch/keys';
import type { EnteredFencer } from '../entries/entries';
import type { BoutValue } from '../event/kinds';
import { event_rounds, type CutRound, type PoolsRound } from '../event/rounds';
import type { DrawnPoolsView, Stage, StageHandover } from '../event/stages';
import { event_rankings } from '../seeding/rankings';
import { bout_key, out_key } from './keys';
import { read_out } from './kinds';
import { bout_order_cached, type BoutOrderRule } from './bout_order';
import { normalise_club, normalise_nation, type Clash, type ComposerMove } from './pool_composer';
import { adjust_draw, round_draw, type HandMove, type LateEntry } from './pool_draw';
import { read_bout, type PoolResult } from './pool_scores';
import { entered_now, reused_sheet, type SheetInputs } from './reuse';
import { standings, type CountedBout, type StandingRow } from './standings';

export type OutStatus = 'withdrew' | 'excluded';

export interface PoolFencer extends EnteredFencer {
  /** Seed in this round. */
  seed: number;
  out: OutStatus | null;
  /** Pool index, from 0. */
  pool: number;
}

export interface PoolBout {
  key: string;
  place: string;
  /** The bout's own piste and referee record. */
  where: Json | null;
  /** The two fencers' numbers on the sheet (from 1), right first. */
  numbers: readonly [number, number];
  piste: 1 | 2;
  right: string;
  left: string;
  result: PoolResult | null;
  /** A withdrawn or excluded fencer's bout: shown, never counted. */
  annulled: boolean;
}

export interface PoolSheet {
  /** Pool number, from 1. */
  number: number;
  rule: BoutOrderRule;
  /** In position order: position + 1 is the number on the sheet. */
  fencers: PoolFencer[];
  bouts: PoolBout[];
  scored: CountedBout[];
  lines: StandingRow[];
  place: string;
  where: Json | null;
  /** The second piste of a pool fenced on two. */
  second: { place: string; where: Json | null } | null;
}

export interface RankedRow extends StandingRow {
  fencer: PoolFencer;
}

export interface PoolOut {
  id: string;
  status: OutStatus;
  /** They had a scored bout in their pool. */
  started: boolean;
}

export type UnplacedNote = 'excluded' | 'did_not_finish' | 'did_not_start';
export const UNPLACED_NOTE_KEYS: Record<UnplacedNote, string> = {
  excluded: 'unplaced_excluded',
  did_not_finish: 'unplaced_did_not_finish',
  did_not_start: 'unplaced_did_not_start',
};

export interface DrawnPools extends DrawnPoolsView {
  /** The draw id (also `id`). */
  draw: string;
  pools: PoolSheet[];
  /** The composer's moves and the clashes left, those of pools moved by hand recounted. */
  moves: ComposerMove[];
  clashes: Clash[];
  byHand: HandMove[];
  /** Late fencers: `late` their ids, `lateEntries` where they went. */
  late: string[];
  lateEntries: LateEntry[];
  /** Bouts with a result that count, and bouts that count, over all pools. */
  fenced: number;
  bouts: number;
  ranking: RankedRow[];
  /** Withdrawn and excluded in this round, then earlier ones. */
  out: PoolOut[];
  byNation: boolean;
  /** Every scored bout the ranking counted. */
  counted: CountedBout[];
  exempt: string[];
  cut: CutRound | null;
  /** Ranked in the stage before but not in this round, then those eliminated earlier. */
  eliminated: string[];
  unplaced: { id: string; note: string }[];
  stale: boolean;
  hits: number;
  wheelchair: boolean;
}

/** Two pistes have bout orders for pools of 4 to 12; larger pools keep one piste. */
const TWO_PISTES = { from: 4, to: 12 };

/** A fencer's team for the bout order: nation in nation-first draws, else club. */
export function bout_team(f: Pick<EnteredFencer, 'nation' | 'club'>, byNation: boolean): string | null {
  const nation = normalise_nation(f.nation);
  if (byNation && nation !== '') return `nation:${nation}`;
  const club = normalise_club(f.club);
  return club !== '' ? `club:${club}` : null;
}

const bout_value = reader_of('bout') as Reader<BoutValue>;

function read_head<T>(log: LogState, key: string, reader: Reader<T>): Read<T> {
  const value = log.get(key)?.[0]?.value;
  return value === undefined || value === null ? NOTHING : reader(value);
}

const where_of = (log: LogState, eventId: string, place: string): Json | null => {
  const v = read_head(log, where_key(eventId, place), reader_of('where'));
  return v === NOTHING ? null : (v as Json);
};

/** Whether the event draws nation-first: its first ranking source is the FIE ranking. */
export const is_nation_first = (log: LogState, eventId: string): boolean => event_rankings(log, eventId, null)[0] === 'fie';

/** One pool's sheet: numbers and bout order, the scores read, and its standings. */
function pool_sheet(
  log: LogState,
  eventId: string,
  drawId: string,
  p: number,
  list: PoolFencer[],
  outOf: ReadonlyMap<string, OutStatus>,
  two: boolean,
  byNation: boolean,
): PoolSheet {
  const order = bout_order_cached(
    list.map((f) => ({ id: f.id, team: bout_team(f, byNation) })),
    two ? 2 : 1,
  );
  const at = new Map(list.map((f) => [f.id, f]));
  const fencers = order.order.map((id) => at.get(id)!);
  const bouts = order.bouts.map(([x, y], k): PoolBout => {
    const right = order.order[x - 1];
    const left = order.order[y - 1];
    const key = bout_key(eventId, drawId, right, left);
    const stored = read_head(log, key, bout_value);
    const place = pool_bout_place(drawId, p + 1, right, left);
    return {
      key,
      place,
      where: where_of(log, eventId, place),
      numbers: [x, y],
      piste: order.pistes?.[k] ?? 1,
      right,
      left,
      result: stored === NOTHING ? null : read_bout(stored, right, left),
      annulled: outOf.has(right) || outOf.has(left),
    };
  });
  const scored = bouts.flatMap((b): CountedBout[] =>
    b.result && !b.annulled ? [{ right: b.right, left: b.left, score: b.result.hits, winner: b.result.winner }] : [],
  );
  const place = pool_place(drawId, p + 1);
  const second = pool_second_place(drawId, p + 1);
  return {
    number: p + 1,
    rule: order.rule,
    fencers,
    bouts,
    scored,
    lines: standings(
      fencers.map((f) => f.id),
      scored,
      new Set(fencers.filter((f) => f.out !== null).map((f) => f.id)),
    ),
    place,
    where: where_of(log, eventId, place),
    second: order.pistes ? { place: second, where: where_of(log, eventId, second) } : null,
  };
}

/** The n-th pools round as drawn and scored, or null when it is not drawn or cannot be shown. */
export function pools_from_log(log: LogState, eventId: string, ordinal: number, spec: PoolsRound, before: StageHandover | null): DrawnPools | null {
  const entered = entered_now(log, eventId);
  const byId = new Map(entered.map((f) => [f.id, f]));
  const current = round_draw(log, eventId, ordinal, before, byId);
  if (current === null || current.removed.length > 0) return null;
  const { draw } = current;
  const byNation = is_nation_first(log, eventId);
  const adjusted = adjust_draw(log, eventId, draw, entered, { laterRound: before !== null, nationFirst: byNation, banded: spec.banded === true });
  const wheelchair = draw.wheelchair ?? spec.wheelchair === true;

  const outOf = new Map<string, OutStatus>();
  for (const id of adjusted.seeds.keys()) {
    const status = read_out(log, eventId, draw.id, id);
    if (status !== NOTHING) outOf.set(id, status);
  }
  const fencer = (id: string, pool: number): PoolFencer => ({ ...byId.get(id)!, seed: adjusted.seeds.get(id)!, out: outOf.get(id) ?? null, pool });

  const sheets = adjusted.pools.map((ids, p): PoolSheet => {
    const two = wheelchair && ids.length >= TWO_PISTES.from && ids.length <= TWO_PISTES.to;
    const inputs: SheetInputs = {
      ids,
      people: ids.map((id) => byId.get(id)!),
      seeds: ids.map((id) => adjusted.seeds.get(id)!),
      outs: ids.map((id) => outOf.get(id) ?? null),
      two,
      byNation,
    };
    return reused_sheet(
      log,
      `${eventId}\u0000${draw.id}\u0000${p}`,
      inputs,
      (place) => where_key(eventId, place),
      () =>
        pool_sheet(
          log,
          eventId,
          draw.id,
          p,
          ids.map((id) => fencer(id, p)),
          outOf,
          two,
          byNation,
        ),
    );
  });
  const started = new Set<string>();
  for (const s of sheets) for (const b of s.bouts) if (b.result !== null) started.add(b.right).add(b.left);

  const own = sheets.flatMap((s) => s.scored);
  const earlier = spec.alone === true || before === null || before.from !== 'pools' ? [] : before.counted;
  const counted = [...own, ...earlier];
  const all = sheets.flatMap((s) => s.fencers).sort((a, b) => a.seed - b.seed);
  const fencerOf = new Map(all.map((f) => [f.id, f]));
  const leaveOut = new Set(outOf.keys());
  let rows: StandingRow[];
  if (spec.banded === true) {
    let offset = 0;
    rows = sheets.flatMap((s) => {
      const lines = s.lines.map((l) => ({ ...l, place: l.place + offset }));
      offset += s.lines.length;
      return lines;
    });
  } else {
    rows = standings(
      all.map((f) => f.id),
      counted,
      leaveOut,
    );
  }
  const ranking = rows.map((r) => ({ ...r, fencer: fencerOf.get(r.id)! }));

  const thisOut = all.filter((f) => f.out !== null).map((f): PoolOut => ({ id: f.id, status: f.out!, started: started.has(f.id) }));
  const note = (o: PoolOut): UnplacedNote => (o.status === 'excluded' ? 'excluded' : o.started ? 'did_not_finish' : 'did_not_start');
  const inRound = new Set(all.map((f) => f.id));
  const bouts = sheets.reduce((n, s) => n + s.bouts.filter((b) => !b.annulled).length, 0);
  const fenced = sheets.reduce((n, s) => n + s.bouts.filter((b) => !b.annulled && b.result !== null).length, 0);

  let stale = false;
  if (before !== null) {
    const joining = (spec.exempt ?? 0) > 0 ? new Set(before.exempt) : new Set<string>();
    const skip = new Set([...joining, ...before.bypassed]);
    stale =
      !before.complete ||
      is_stale(
        before.ranking,
        draw.order.filter((id) => !skip.has(id)),
        before.cut,
        before.lateIds,
      );
  }

  return {
    id: draw.id,
    draw: draw.id,
    fencers: all.map((f) => f.id),
    order: draw.order,
    pools: sheets,
    moves: adjusted.made.moves,
    clashes: adjusted.clashes,
    byHand: adjusted.byHand,
    late: adjusted.late.map((l) => l.id),
    lateEntries: adjusted.late,
    fenced,
    bouts,
    ranking,
    out: [...thisOut, ...(before?.poolOut ?? [])],
    byNation,
    counted,
    exempt: draw.exempt ?? [],
    cut: cut_after(event_rounds(log, eventId), ordinal),
    eliminated: [...(before?.ranking ?? []).filter((r) => !inRound.has(r.id)).map((r) => r.id), ...(before?.eliminated ?? [])],
    unplaced: [...thisOut.map((o) => ({ id: o.id, note: note(o) })), ...(before?.unplaced ?? [])],
    stale,
    hits: spec.hits,
    wheelchair,
  };
}

/** The status choice of a fencer on their pool: "withdrew", "excluded", or null for fencing again. */
export const out_writes = (eventId: string, drawId: string, fencerId: string, status: OutStatus | null): [string, Json][] => [
  [out_key(eventId, drawId, fencerId), status],
];

export const OUT_TEXTS = {
  fencing: 'out_fencing',
  withdrew: 'out_withdrew',
  excluded: 'out_excluded',
  explained: 'out_explanation',
} as const;
