// What the pools tab says about a draw: the composer's moves and the clashes
// left, late entries and moves by hand, and fencers here but in no pool.
import type { EnteredFencer } from '../entries/entries';
import type { Stage } from '../event/stages';
import type { DrawnPools } from './drawn_pools';
import { normalise_club, normalise_nation, type Clash } from './pool_composer';
import type { HandMove, LateEntry } from './pool_draw';
import type { Said } from './texts';

type Names = (id: string) => string;

/** "3 fencers were moved to keep clubmates apart"; null when the composer moved nobody. */
export const moves_summary = (drawn: DrawnPools): Said | null =>
  drawn.moves.length === 0 ? null : { key: 'draw_moves_summary', params: { count: drawn.moves.length } };

/** "Moved to keep clubmates apart: Ada OKAFOR (seed 8) to pool 2, …." */
export function moves_detail(drawn: DrawnPools, name: Names): Said | null {
  if (drawn.moves.length === 0) return null;
  const seedOf = new Map(drawn.order.map((id, i) => [id, i + 1]));
  const items = drawn.moves.map((m): Said => ({ key: 'draw_move_item', params: { value1: name(m.id), value2: seedOf.get(m.id) ?? '', value3: m.to + 1 } }));
  return { key: drawn.byNation ? 'draw_moves_detail_nations' : 'draw_moves_detail', params: { value1: items } };
}

/** A clash as the draw shows it: the club's spelling of its first fencer in the draw, the nation's code. */
export function clash_value(drawn: DrawnPools, clash: Clash, fencers: ReadonlyMap<string, EnteredFencer>): string {
  if (clash.criterion === 'nation') return clash.value;
  for (const id of [...drawn.order, ...drawn.late]) {
    const f = fencers.get(id);
    const spelt = clash.criterion === 'club' ? f?.club : f?.division;
    if (spelt !== undefined && normalise_club(spelt) === clash.value) return spelt.trim();
  }
  return clash.value;
}

/** "Pool 3 has 2 from Salle Paul, and no move could separate them." */
export function clash_line(clash: Clash, value: string): Said {
  return {
    key: 'draw_clash',
    params: {
      value1: clash.pool + 1,
      value2: clash.ids.length,
      value3: clash.criterion === 'nation' ? normalise_nation(value) : value,
      value4: { key: clash.byHand ? 'draw_clash_by_hand' : 'draw_clash_unavoidable' },
    },
  };
}

export const late_note = (late: LateEntry, name: Names): Said => ({ key: 'late_added', params: { value1: name(late.id), value2: late.pool + 1 } });

export function move_note(move: HandMove, name: Names): Said {
  const params = { value1: name(move.id), value2: move.from + 1, value3: move.to + 1 };
  return move.reason === '' ? { key: 'move_applied_plain', params } : { key: 'move_applied', params: { ...params, value4: move.reason } };
}

/** The fencers here but in no pool of the first stage, and whether a later draw has closed the round to them. */
export function late_candidates(stages: readonly Stage<DrawnPools>[], entered: readonly EnteredFencer[]): { fencers: EnteredFencer[]; tooLate: boolean } {
  const first = stages[0];
  if (first?.kind !== 'pools' || first.drawn === null) return { fencers: [], tooLate: false };
  const inDraw = new Set([...first.drawn.fencers, ...first.drawn.exempt]);
  return {
    fencers: entered.filter((f) => f.present && !inDraw.has(f.id)),
    tooLate: stages.slice(1).some((s) => (s.kind === 'pools' ? s.drawn : s.table) !== null),
  };
}

export function late_offer(stages: readonly Stage[], name: string, tooLate: boolean): Said {
  if (!tooLate) return { key: 'late_here', params: { value1: name } };
  const next = stages[1];
  const pools = next?.kind === 'pools';
  return {
    key: 'late_too_late',
    params: {
      value1: name,
      value2: { key: pools ? 'late_too_late_round' : 'late_too_late_tableau' },
      value3: { key: pools ? 'late_throw_draws' : 'late_throw_tableau' },
    },
  };
}

export const LATE_TEXTS = { addTo: 'late_add_to', add: 'late_add' } as const;

/** "Cut: 7 eliminated" under the cut line. */
export const cut_caption = (eliminated: number): Said => ({ key: 'cut_caption', params: { count: eliminated } });
