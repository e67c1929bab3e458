import { describe, expect, it } from 'vitest';

import { add_seeding_pools, can_insert, can_move, can_remove, lock_reason, offers_seeding_pools, preset_grid, round_locks, round_name } from './format_editor';
import type { RoundSpec } from './rounds';

const P: RoundSpec = { kind: 'pools', hits: 5 };
const C: RoundSpec = { kind: 'cut', keep: 75, percent: true };
const Q: RoundSpec = { kind: 'de', hits: 15, third: false, to: 32 };
const D: RoundSpec = { kind: 'de', hits: 15, third: false };

describe('the format editor', () => {
  it('shows national presets of the competition’s country, folds the others and opens the fold on a match', () => {
    const gb = preset_grid(false, 'GBR', [P, D]);
    expect(gb.shown.map((p) => p.id)).toContain('bf_format_5');
    expect([gb.more, gb.active?.id]).toEqual([[], 'standard']);
    const fr = preset_grid(false, 'FRA', [P, { ...Q, repechage: 64 }, { ...D, third: true, placement: 32 }]);
    expect(fr.more.map((p) => p.id)).toEqual(['bf_format_5', 'zavoda_rivorer']);
    expect([fr.moreOpen, fr.active?.id]).toEqual([true, 'bf_format_5']);
    expect(preset_grid(false, null, [P]).shown).toHaveLength(11);
    expect(preset_grid(true, 'GBR', [{ kind: 'de', hits: 45, third: true }]).active?.id).toBe('team_de_bronze');
  });

  it('locks drawn stages, the stages before them, and a cut once the stage after it is drawn', () => {
    const list = [P, C, Q, P, D];
    expect(round_locks(list, [true, false, false, false])).toEqual([true, false, false, false, false]);
    expect(round_locks(list, [true, true, false, false])).toEqual([true, true, true, false, false]);
    expect(lock_reason(list, [true, true, false, false], 0)?.key).toBe('round_locked_tableau');
    expect(lock_reason(list, [true, false, false, false], 0)?.key).toBe('round_locked_draw');
    expect(lock_reason(list, [true, false, false, false], 1)).toBeNull();
  });

  it('inserts, removes and moves only where the rules allow', () => {
    const locks = [true, false, false];
    expect(can_insert([P, C, D], 0, 'pools', locks)).toBe(false);
    expect(can_insert([P, C, D], 2, 'de', locks)).toBe(true);
    expect(can_insert([P, C, D], 1, 'cut', [false, false, false])).toBe(false);
    expect(can_insert([P, D], 1, 'cut', [false, false])).toBe(true);
    expect(can_insert([P, P, P, P, P, P, D], 6, 'pools', [])).toBe(false);
    expect(can_remove([D], 0, [])).toBe(false);
    expect(can_remove([P, C, D], 1, [])).toBe(true);
    expect(can_remove([P, C, D], 0, [true])).toBe(false);
    expect(can_move(false, [P, Q, D], 0, 1, [])).toBe(true);
    expect(can_move(true, [P, Q, D], 0, 1, [])).toBe(false);
    expect(can_move(false, [P, D], 0, 1, [])).toBe(false);
  });

  it('offers team events seeding pools in front', () => {
    const team = [{ ...D, hits: 45, third: true, placement: 8 }];
    expect(offers_seeding_pools(true, team)).toBe(true);
    expect(add_seeding_pools(team)[0]).toEqual({ kind: 'pools', hits: 45 });
    expect(offers_seeding_pools(true, add_seeding_pools(team))).toBe(false);
  });

  it('names rounds by their ordinal', () => {
    const list = [P, C, Q, P, D];
    expect([0, 1, 2, 3, 4].map((i) => round_name(list, i))).toEqual([
      { key: 'round_name_pools', params: { value1: 1 } },
      { key: 'round_name_cut', params: { value1: 1 } },
      { key: 'round_name_de_numbered', params: { value1: 1 } },
      { key: 'round_name_pools', params: { value1: 2 } },
      { key: 'round_name_de_numbered', params: { value1: 2 } },
    ]);
    expect(round_name([P, D], 1)).toEqual({ key: 'round_name_de' });
  });
});
