import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import {
  box_text,
  check_pool_score,
  enter_grid_box,
  priority_score,
  read_bout,
  stored_bout,
  write_pool_score,
  type GridPending,
  type PoolResult,
  type ScoreOutcome,
} from './pool_scores';
import { say } from './texts';

const tr = make_translator('en', 'en-GB', null, ENGLISH);
const shown = (o: ScoreOutcome): string => {
  if (o.kind === 'problem') return say(tr, o.problem);
  if (o.kind === 'score') return `${o.result.winner} ${o.result.hits.join('-')}`;
  if (o.kind === 'priority') return `priority ${o.hits.join('-')}`;
  return o.kind;
};

describe('the stored bout', () => {
  it('keeps the lower id first, and reads back the way the sheet shows it', () => {
    const result: PoolResult = { hits: [5, 3], winner: 'right' };
    expect(stored_bout('b', 'a', result)).toEqual({ hits: [3, 5], winner: 1 });
    expect(read_bout(stored_bout('b', 'a', result), 'b', 'a')).toEqual(result);
    expect(read_bout(stored_bout('b', 'a', result), 'a', 'b')).toEqual({ hits: [3, 5], winner: 'left' });
    expect(write_pool_score('e', 'd', 'b', 'a', result)).toEqual(['event/e/bout/d/a:b', { hits: [3, 5], winner: 1 }]);
    expect(write_pool_score('e', 'd', 'b', 'a', null)).toEqual(['event/e/bout/d/a:b', null]);
  });
});

describe('typing scores', () => {
  // [right, left, target, has a score now, what follows]
  it.each([
    ['5', '4', 5, false, 'right 5-4'],
    ['2', '5', 5, false, 'left 2-5'],
    ['4', '4', 5, false, 'priority 4-4'],
    ['5', '5', 5, false, 'A bout to 5 hits can’t end 5–5.'],
    ['6', '2', 5, false, 'This bout is to 5 hits.'],
    ['-1', '3', 5, false, 'A score is a whole number of hits.'],
    ['2.5', '3', 5, false, 'A score is a whole number of hits.'],
    ['4', '', 5, true, 'wait'],
    ['', '', 5, true, 'clear'],
    ['', '', 5, false, 'wait'],
  ])('in the bout list %s and %s (to %i)', (r, l, target, scored, expected) => {
    expect(shown(check_pool_score(r, l, target, scored))).toBe(expected);
  });

  it('writes a level score with the winner chosen on priority, checked again', () => {
    expect(shown(priority_score([4, 4], 'left', 5))).toBe('left 4-4');
    expect(shown(priority_score([5, 5], 'left', 5))).toBe('A bout to 5 hits can’t end 5–5.');
    expect(say(tr, { key: 'score_won_on_priority', params: { value1: 'Ada OKAFOR' } })).toBe('Ada OKAFOR won on priority.');
  });

  const existing: PoolResult = { hits: [5, 2], winner: 'right' };
  // [box typed, side, the other half pending (or absent), the score now, what follows, pending afterwards]
  it.each([
    ['V', 'right', { left: { mark: 'D', hits: 3 } }, null, 'right 5-3', {}],
    ['v 4', 'right', { left: { mark: null, hits: 2 } }, null, 'right 4-2', {}],
    ['D', 'right', {}, null, '“D” can’t be read: type V or D and the hits, like V5 or D3.', {}],
    ['x3', 'left', {}, null, '“x3” can’t be read: type V or D and the hits, like V5 or D3.', {}],
    [
      'V3',
      'right',
      { left: { mark: 'D', hits: 4 } },
      null,
      'The winner has fewer hits than the loser.',
      { left: { mark: 'D', hits: 4 }, right: { mark: 'V', hits: 3 } },
    ],
    ['V5', 'left', { right: { mark: 'V', hits: 4 } }, null, 'Only one fencer can win a bout.', { right: { mark: 'V', hits: 4 }, left: { mark: 'V', hits: 5 } }],
    ['D2', 'left', { right: { mark: 'D', hits: 4 } }, null, 'One fencer must win the bout.', { right: { mark: 'D', hits: 4 }, left: { mark: 'D', hits: 2 } }],
    ['D5', 'left', {}, null, 'A bout to 5 hits can’t end 5–5.', {}],
    ['V7', 'left', {}, null, 'This bout is to 5 hits.', {}],
    ['3', 'right', { left: { mark: null, hits: 3 } }, null, 'priority 3-3', { left: { mark: null, hits: 3 }, right: { mark: null, hits: 3 } }],
    ['V4', 'left', {}, null, 'wait', { left: { mark: 'V', hits: 4 } }],
    ['D4', 'left', {}, existing, 'right 5-4', {}],
    ['', 'left', {}, existing, 'wait', { left: null }],
    ['', 'right', { left: null }, existing, 'clear', {}],
  ] as [string, 'right' | 'left', GridPending, PoolResult | null, string, GridPending][])(
    'in the grid %j on the %s (pending %j)',
    (box, side, pending, now, expected, after) => {
      const got = enter_grid_box(side, box, 5, pending, now);
      expect(shown(got.outcome)).toBe(expected);
      expect(got.pending).toEqual(after);
    },
  );

  it('shows a score in the grid as V or D and the fencer’s hits', () => {
    expect([box_text(existing, 'right'), box_text(existing, 'left')]).toEqual(['V5', 'D2']);
  });
});
