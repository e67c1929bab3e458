// A table's effective settings: the record's values first, the stage's
// second, and those that do not fit fall back.
import type { DeRound } from '../event/rounds';
import type { TableauRecord } from './kinds';
import type { TableSettings } from './resolve';

export const TO_SIZES: readonly number[] = [2, 4, 8, 16, 32, 64, 128];
export const REPECHAGE_SIZES: readonly number[] = [16, 32, 64];
export const PLACEMENT_DEPTHS: readonly number[] = [4, 8, 16, 32];

type Stored = Pick<TableauRecord, 'to' | 'repechage' | 'placement' | 'third'>;

/**
 * `to` outside 2..128 fences to the final (1). Repêchage counts for 16, 32 or
 * 64 into a final (or a table to 8), or 64 into a table to 32, and only when
 * the bracket and the repêchage are both larger than the final size. Placement
 * bouts only towards the final: 4 when only third is set, at most 8 with
 * repêchage.
 */
export function effective_settings(stored: Stored | null, spec: Pick<DeRound, 'to' | 'repechage' | 'placement' | 'third'>, bracket: number): TableSettings {
  const toValue = stored?.to ?? spec.to;
  const to = toValue !== undefined && TO_SIZES.includes(toValue) ? toValue : 1;
  const r = stored?.repechage ?? spec.repechage;
  const final = to === 1 ? 8 : to;
  const repechageFits = r !== undefined && REPECHAGE_SIZES.includes(r) && (to === 1 || to === 8 || (r === 64 && to === 32));
  const repechage = repechageFits && bracket > final && r > final ? r : null;
  let placement: number | null = null;
  if (to === 1) {
    const third = stored?.third ?? spec.third;
    const p = stored?.placement ?? spec.placement ?? (third ? 4 : undefined);
    if (p !== undefined && PLACEMENT_DEPTHS.includes(p)) placement = repechage !== null ? Math.min(p, 8) : p;
  }
  return { to, repechage, placement };
}
