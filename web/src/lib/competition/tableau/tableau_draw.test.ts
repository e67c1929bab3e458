import { describe, expect, it } from 'vitest';

import { TestEvent, tr } from '../../../../test/competition_event';
import { say } from '../pools/texts';
import { band_lot, pair_lot, tableau_plan } from './tableau_draw';

const plan_of = (ev: TestEvent, n: number) => {
  const stages = ev.stages();
  const stage = stages[n - 1];
  if (stage.kind !== 'de') throw new Error('not a DE');
  return tableau_plan({ log: ev.log, eventId: ev.eventId, stages, stage, random: ev.random });
};

describe('the draw of a table', () => {
  it.each([
    [3, 4, 1, 'That makes a table of 4 with 1 bye: 1 bout, then the table of 2.'],
    [13, 16, 3, 'That makes a table of 16 with 3 byes: 5 bouts, then the table of 8.'],
    [40, 64, 24, 'That makes a table of 64 with 24 byes: 8 bouts, then the table of 32.'],
    [64, 64, 0, null],
    [200, 256, 56, 'That makes a table of 256 with 56 byes: 72 bouts, then the table of 128.'],
  ])('seeds %i fencers into a table of %i with %i byes', (n, bracket, byes, text) => {
    const plan = plan_of(new TestEvent([{ kind: 'de', hits: 15, third: false }], n), 1);
    expect([plan.bracket, plan.byes, plan.order.length, plan.ready]).toEqual([bracket, byes, n, true]);
    expect(plan.explained.map((s) => say(tr, s))).toEqual([`All ${n} fencers here go into the tableau, seeded by their rankings.`, ...(text ? [text] : [])]);
  });

  it('explains a cut widened by ties, and waits for every pool bout', () => {
    const ev = new TestEvent(
      [
        { kind: 'pools', hits: 5 },
        { kind: 'cut', keep: 5 },
        { kind: 'de', hits: 15, third: false },
      ],
      12,
    );
    ev.draw_pools(1, [6, 6]);
    expect(say(tr, plan_of(ev, 2).waiting!)).toBe('The tableau is made once every pool bout is in: 30 to go.');
    ev.score_pools(1);
    const plan = plan_of(ev, 2);
    expect(plan.explained.map((s) => say(tr, s))).toEqual([
      '6 of 12 fencers go into the tableau, seeded by the ranking after the pools.',
      'The cut is the top 5, and 2 are level in place 5: all of them go through.',
      'That makes a table of 8 with 2 byes: 2 bouts, then the table of 4.',
    ]);
  });

  it('refuses to make a table before two fencers are here', () => {
    const plan = plan_of(new TestEvent([{ kind: 'de', hits: 15, third: false }], 3, { here: (i) => i === 1 }), 1);
    expect([plan.ready, say(tr, plan.waiting!)]).toEqual([false, 'Tick at least two fencers as here, then make the tableau.']);
  });

  it('draws the FIE lots: pairs from seed 5 on, or each band of exempt seeds', () => {
    const order = Array.from({ length: 11 }, (_, i) => i + 1);
    const swapAll = () => 0.1;
    expect(pair_lot(order, swapAll)).toEqual([1, 2, 3, 4, 6, 5, 8, 7, 10, 9, 11]);
    const banded = band_lot(
      Array.from({ length: 16 }, (_, i) => i + 1),
      swapAll,
    );
    const bands = [banded.slice(0, 2), banded.slice(2, 4), banded.slice(4, 8), banded.slice(8, 16)].map((b) => [...b].sort((x, y) => x - y));
    expect(bands).toEqual([
      [1, 2],
      [3, 4],
      [5, 6, 7, 8],
      [9, 10, 11, 12, 13, 14, 15, 16],
    ]);
    expect(banded).not.toEqual(Array.from({ length: 16 }, (_, i) => i + 1));
  });
});
