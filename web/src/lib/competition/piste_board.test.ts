import { describe, expect, it } from 'vitest';

import { EVENTS, fixture_register } from '../../../test/apparatus_fixture';
import { where_key } from './dispatch/keys';
import { build_log_board, competition_pistes, filter_board, merge_boards, type PisteBoardRecord } from './piste_board';

const side = { name: '', nation: '', score: '', status: '', yellow: false, red: false, light: false, white: false, pcard: '' };
const record = (piste: string, more: Partial<PisteBoardRecord> = {}): PisteBoardRecord => ({
  piste,
  state: 'W',
  weapon: '',
  stopwatch: '',
  priority: '',
  context: '',
  right: side,
  left: side,
  source: 'log',
  updatedAt: 0,
  ...more,
});

describe('the piste board', () => {
  it('names the pistes in use once each, in numeric order, the spelling met last kept', () => {
    const r = fixture_register();
    r.write(where_key(EVENTS[1].id, 'de/tb2/4/2'), { piste: '10', referee: '' });
    r.write(where_key(EVENTS[2].id, 'de/tb3/2/1'), { piste: 'Finals', referee: '' });
    r.write(where_key(EVENTS[0].id, 'pool/pd1/1'), { piste: ' finals ', referee: '' });
    expect(competition_pistes(r.read())).toEqual(['2', '3', '4', '10', 'Finals']);
  });

  it('builds one record per piste from the log: the pool half’s first bout without a result, the table bout, the relay leg', () => {
    const board = build_log_board(fixture_register().read(), EVENTS, 7);
    expect(board.map((b) => [b.piste, b.context, b.state, b.right.name, b.left.name])).toEqual([
      ['1', 'Pool 1 · 1/3', 'W', 'Émile2 ALPHA2', 'Émile3 ALPHA3'],
      ['2', 'Pool 2 · 1/3', 'W', 'Émile4 ALPHA4', 'Émile5 ALPHA5'],
      ['3', 'Pool 2 · 1/3', 'W', 'Émile6 ALPHA6', 'Émile7 ALPHA7'],
      ['4', 'Semi-finals', 'W', 'Bea1 BRAVO1', 'Bea4 BRAVO4'],
      ['5', 'Final', 'W', 'Mem3 ONE3', 'Mem3 TWO3'],
    ]);
    expect(board[4].team).toEqual({ leg: 1, totalLegs: 9, target: 5, rightTeam: 'Team One', leftTeam: 'Team Two' });
    expect(board.every((b) => b.source === 'log' && b.updatedAt === 7)).toBe(true);
  });

  it.each([
    ['a machine record 119 s old replaces the log’s, keeping its context', 119_000, ['machine', 'Pool 2 · 3/6']],
    ['at 120 s it still does', 120_000, ['machine', 'Pool 2 · 3/6']],
    ['at 121 s the log’s shows again', 121_000, ['log', 'Pool 2 · 3/6']],
  ])('%s', (_, age, expected) => {
    const merged = merge_boards(
      [record('piste A', { source: 'machine', context: 'Pool 2 · #3', updatedAt: 0 })],
      [record('Piste a', { context: 'Pool 2 · 3/6' })],
      age,
    );
    expect(merged.map((b) => [b.source, b.context])).toEqual([expected]);
  });

  it('sorts pistes 9 before 10, takes a machine’s own context where the log has none, and completes its team data from the log', () => {
    const team = { leg: 3, totalLegs: 9, target: 15, rightTeam: 'One', leftTeam: 'Two' };
    const merged = merge_boards(
      [
        record('10', { source: 'machine', context: 'T8 · #1' }),
        record('9', { source: 'machine', team: { leg: 4, totalLegs: 9, target: 20, rightTeam: '', leftTeam: 'Zwei' } }),
      ],
      [record('9', { context: 'Final', team }), record('10')],
      0,
    );
    expect(merged.map((b) => [b.piste, b.context, b.team])).toEqual([
      ['9', 'Final', { leg: 4, totalLegs: 9, target: 20, rightTeam: 'One', leftTeam: 'Zwei' }],
      ['10', 'T8 · #1', undefined],
    ]);
  });

  it('filters by the selected pistes, trimmed and in any case, and keeps every record with none selected', () => {
    const board = [record('1'), record('Piste A'), record('10')];
    expect(filter_board(board, []).map((b) => b.piste)).toEqual(['1', 'Piste A', '10']);
    expect(filter_board(board, [' piste a ', '10', '']).map((b) => b.piste)).toEqual(['Piste A', '10']);
  });
});
