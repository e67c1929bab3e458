// What the printed sheets write, worked out from the derived views: a pool's
// grid and bout list, the blanks of a place, a ranking's rows, a table's
// columns and the lines of a bout slip.
import { as_where } from '../competition/dispatch/places';
import { is_address } from '../competition/dispatch/referees';
import type { EnteredFencer } from '../competition/entries/entries';
import type { DrawnPools, PoolFencer, PoolSheet } from '../competition/pools/drawn_pools';
import { box_text } from '../competition/pools/pool_scores';
import type { StandingRow } from '../competition/pools/standings';
import type { BoutView, RoundView } from '../competition/tableau/tableau';
import type { Json } from '../log/entry';

/** A referee's name on paper: an address (an invited referee not signed in yet) shows as nothing. */
export const referee_on_paper = (label: string): string => (is_address(label) ? '' : label.trim());

/** Piste, referee and time of a place as written on the sheet; an unreadable record writes nothing. */
export function place_blanks(where: Json | null | undefined): { piste: string; referee: string; time: string } {
  const w = as_where(where);
  return { piste: w.piste, referee: referee_on_paper(w.referee), time: w.time ?? '' };
}

export interface GridRow {
  fencer: PoolFencer;
  /** One box per opponent in sheet order; null on the fencer's own square. */
  boxes: (string | null)[];
  line: StandingRow | null;
}

/** The pool's grid: each fencer's V/D boxes against the others and their line of the pool's standings. */
export function pool_grid(sheet: PoolSheet): GridRow[] {
  const lines = new Map(sheet.lines.map((l) => [l.id, l]));
  const box = new Map<string, string>();
  for (const b of sheet.bouts) {
    if (b.result === null) continue;
    box.set(`${b.right}\u0000${b.left}`, box_text(b.result, 'right'));
    box.set(`${b.left}\u0000${b.right}`, box_text(b.result, 'left'));
  }
  return sheet.fencers.map((f) => ({
    fencer: f,
    boxes: sheet.fencers.map((o) => (o.id === f.id ? null : (box.get(`${f.id}\u0000${o.id}`) ?? ''))),
    line: lines.get(f.id) ?? null,
  }));
}

export interface BoutRow {
  number: number;
  /** The two fencers' numbers on the sheet, right first. */
  numbers: readonly [number, number];
  right: string;
  left: string;
  /** The written hits, right first; null before the bout. */
  hits: readonly [number, number] | null;
  piste: 1 | 2;
}

export function pool_bout_rows(sheet: PoolSheet): BoutRow[] {
  const name = new Map(sheet.fencers.map((f) => [f.id, f.name]));
  return sheet.bouts.map((b, i) => ({
    number: i + 1,
    numbers: b.numbers,
    right: name.get(b.right) ?? '',
    left: name.get(b.left) ?? '',
    hits: b.result?.hits ?? null,
    piste: b.piste,
  }));
}

// One formatter per locale: making one is dear, and a ranking asks for one per row.
const ratioFormats = new Map<string, Intl.NumberFormat>();

/** Victories per bout, three decimals, in the page's locale; empty without a bout. */
export function victory_ratio(row: Pick<StandingRow, 'victories' | 'bouts'>, locale: string): string {
  if (row.bouts === 0) return '';
  let format = ratioFormats.get(locale);
  if (format === undefined) {
    format = new Intl.NumberFormat(locale, { minimumFractionDigits: 3, maximumFractionDigits: 3 });
    ratioFormats.set(locale, format);
  }
  return format.format(row.victories / row.bouts);
}

export interface UnplacedLine {
  fencer: EnteredFencer;
  /** A catalogue key of the note. */
  note: string;
}

/** The round's fencers out of the pools, with the key of their note. */
export function pools_unplaced(drawn: DrawnPools, noteKeys: Record<string, string>): UnplacedLine[] {
  const fencer = new Map(drawn.pools.flatMap((p) => p.fencers).map((f) => [f.id, f as EnteredFencer]));
  return drawn.unplaced.flatMap((u) => {
    const f = fencer.get(u.id);
    return f ? [{ fencer: f, note: noteKeys[u.note] ?? u.note }] : [];
  });
}

export interface BracketCell {
  bout: BoutView;
  /** 1-based grid row and its span, so that each bout sits between the two that feed it. */
  row: number;
  span: number;
}

/**
 * The columns of a bracket: each round a column, its bouts spread over the
 * rows of the first round's bouts (rounds that do not halve stack from the top).
 */
export function bracket_columns(rounds: readonly RoundView[]): { rows: number; columns: BracketCell[][] } {
  const rows = Math.max(1, ...rounds.map((r) => r.bouts.length));
  return {
    rows,
    columns: rounds.map((r) => {
      const span = r.bouts.length > 0 && rows % r.bouts.length === 0 ? rows / r.bouts.length : 1;
      return r.bouts.map((bout, i) => ({ bout, row: i * span + 1, span }));
    }),
  };
}

/** A slip's round heading keeps the bout number unless the round has one bout. */
export const slip_numbered = (round: Pick<RoundView, 'bouts'> | undefined): boolean => (round?.bouts.length ?? 2) > 1;
