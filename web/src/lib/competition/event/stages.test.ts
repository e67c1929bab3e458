import { describe, expect, it } from 'vitest';

import type { Json, LogState } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { pools_key } from '../pools/keys';
import { tableau_key } from '../tableau/keys';
import { derive_stages, fencers_in_draws, NO_DRAWS, type DrawnPoolsView, type StageHandover, type StageReaders, type TableView } from './stages';

// Readers standing in for the pool and table concepts: a key holding {id, fencers} is a draw.
const view = (v: Json | undefined) => (v && typeof v === 'object' && !Array.isArray(v) && typeof v.id === 'string' ? v : null);
const handover = (from: 'pools' | 'de', draw: string): StageHandover => ({
  draw,
  from,
  complete: true,
  remaining: 0,
  ranking: [],
  cut: null,
  counted: [],
  exempt: [],
  lateIds: [],
  bypassed: [],
  eliminated: [],
  unplaced: [],
  poolOut: [],
});
const readers: StageReaders = {
  pools: (log, e, n) => {
    const v = view(log.get(pools_key(e, n))?.[0]?.value);
    return v ? ({ id: v.id, fencers: v.fencers, order: v.fencers, exempt: [], late: [] } as unknown as DrawnPoolsView) : null;
  },
  barrage: () => null,
  pools_handover: (_l, _e, drawn) => handover('pools', drawn.id),
  table: (log, e, n) => {
    const v = view(log.get(tableau_key(e, n))?.[0]?.value);
    return v ? ({ id: v.id, fencers: v.fencers, exempt: [], seeds: v.fencers } as unknown as TableView) : null;
  },
  table_handover: (_l, _e, t) => handover('de', t.id),
};

function log_of(pairs: [string, Json][]): LogState {
  const r = new LogRegister('t.1');
  for (const [k, v] of pairs) r.write(k, v);
  return r.read();
}

describe('derive_stages', () => {
  const rounds = key_value_pair('rounds', 'e', [
    { kind: 'pools', hits: 5 },
    { kind: 'cut', keep: 16 },
    { kind: 'pools', hits: 5 },
    { kind: 'de', hits: 15, third: false },
  ]);

  it('numbers stages and attaches the cut to its pools round', () => {
    const stages = derive_stages(log_of([rounds]), 'e', NO_DRAWS);
    expect(stages.map((s) => [s.kind, s.stage, s.ordinal, s.kind === 'pools' ? s.cut : null])).toEqual([
      ['pools', 1, 1, { kind: 'cut', keep: 16 }],
      ['pools', 2, 2, null],
      ['de', 3, 1, null],
    ]);
  });

  it('shows a stage behind an undrawn one as undrawn, whatever its key holds', () => {
    const later = [pools_key('e', 2), { id: 'd2', fencers: ['a', 'b', 'c'] }] as [string, Json];
    const stages = derive_stages(log_of([rounds, later]), 'e', readers);
    expect(stages.map((s) => (s.kind === 'pools' ? s.drawn?.id : s.table?.id) ?? null)).toEqual([null, null, null]);

    const first = [pools_key('e', 1), { id: 'd1', fencers: ['a', 'b', 'c', 'd'] }] as [string, Json];
    const drawn = derive_stages(log_of([rounds, later, first]), 'e', readers);
    expect(drawn.map((s) => (s.kind === 'pools' ? s.drawn?.id : s.table?.id) ?? null)).toEqual(['d1', 'd2', null]);
    expect(drawn[1].before?.draw).toBe('d1');
    expect([...fencers_in_draws(drawn)]).toEqual(['a', 'b', 'c', 'd']);
  });
});
