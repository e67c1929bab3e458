import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { LogRegister } from '../../log/register';
import type { CutRound, RoundSpec } from '../event/rounds';
import { barrage_at_cut, barrage_intro, barrage_state, check_barrage_score } from '../pools/barrage';
import type { DrawnPools } from '../pools/drawn_pools';
import { write_pool_score } from '../pools/pool_scores';
import { say } from '../pools/texts';
import { cut_count, cut_line, qualifiers_by_lot } from './cuts';

const tr = make_translator('en', 'en-GB', null, ENGLISH);
const cut = (keep: number | null, more: Partial<CutRound> = {}): CutRound => ({ kind: 'cut', keep, ...more });
const placed = (...places: number[]) => places.map((place, i) => ({ id: `r${i + 1}`, place }));

describe('cuts', () => {
  it.each([
    [null, 30, 30],
    [cut(null), 30, 30],
    [cut(0), 30, 30],
    [cut(16), 30, 16],
    [cut(64), 40, 40],
    [cut(75, { percent: true }), 30, 23],
    [cut(7, { percent: true }), 100, 7],
    [cut(76, { percent: true }), 25, 19],
  ])('%j keeps of %i: %i', (c, n, kept) => {
    expect(cut_count(c, n)).toBe(kept);
  });

  const rounds = (c: CutRound): RoundSpec[] => [{ kind: 'pools', hits: 5 }, c, { kind: 'de', hits: 15, third: false }];
  const thirty = placed(...Array.from({ length: 22 }, (_, i) => i + 1), 23, 23, 23, 26, 27, 28, 29, 30);
  it.each([
    ['75 % of 30 with three level at 23', cut(75, { percent: true }), thirty, 25],
    ['a cut of 64 among 40', cut(64), placed(...Array.from({ length: 40 }, (_, i) => i + 1)), null],
    ['a keep of 0 sends everybody through', cut(0), thirty, null],
    ['a line inside the last place', cut(2), placed(1, 2, 2), null],
  ])('the line of %s', (_, c, ranking, line) => {
    expect(cut_line(rounds(c), 1, ranking)).toBe(line);
  });

  it('orders qualifiers by place, a lot deciding within a place', () => {
    const lots = [0.9, 0.1, 0.5, 0.3, 0.7];
    let i = 0;
    expect(qualifiers_by_lot(placed(1, 2, 2, 2, 5), 2, () => lots[i++])).toEqual(['r1', 'r2', 'r4', 'r3']);
  });
});

describe('the barrage at the cut', () => {
  // Places 1 to 15, three fencers level at 16, two more below; a cut keeping 17 with barrage.
  const ranking = placed(...Array.from({ length: 15 }, (_, i) => i + 1), 16, 16, 16, 19, 20);
  const drawn = { id: 'd1', ranking, bouts: 60, fenced: 60, hits: 5 } as unknown as DrawnPools;
  const exact = cut(17, { barrage: true });
  const with_scores = (scores: [string, string, number, number][]) => {
    const r = new LogRegister('t.1');
    for (const [a, b, x, y] of scores)
      r.write(...(write_pool_score('e', 'barrage-d1', a, b, { hits: [x, y], winner: x > y ? 'right' : 'left' }) as [string, Json]));
    return barrage_at_cut(r.read(), 'e', drawn, exact)!;
  };

  it('is fenced by the three tied fencers for two spots, once the round is complete', () => {
    const b = with_scores([]);
    expect([b.draw, b.place, b.spots, b.fencers, b.bouts.map((x) => `${x.right}-${x.left}`)]).toEqual([
      'barrage-d1',
      16,
      2,
      ['r16', 'r17', 'r18'],
      ['r16-r17', 'r16-r18', 'r17-r18'],
    ]);
    expect([b.complete, b.remaining, b.resolved]).toEqual([false, 3, null]);
    expect(say(tr, barrage_intro(b))).toBe('3 fencers tied at place 16 for 2 qualifying spots.');
    expect(barrage_at_cut(new LogRegister('t.1').read(), 'e', { ...drawn, fenced: 59 }, exact)).toBeNull();
    expect(barrage_at_cut(new LogRegister('t.1').read(), 'e', drawn, cut(17))).toBeNull();
    expect(barrage_at_cut(new LogRegister('t.1').read(), 'e', drawn, cut(15, { barrage: true }))).toBeNull();
  });

  it('resolves 2-1-0, the third placed after the spots', () => {
    const b = with_scores([
      ['r18', 'r16', 5, 3],
      ['r18', 'r17', 5, 1],
      ['r17', 'r16', 5, 2],
    ]);
    expect([b.complete, b.stillTied, b.remaining]).toEqual([true, false, 0]);
    expect(b.resolved!.slice(14).map((r) => `${r.id}:${r.place}`)).toEqual(['r15:15', 'r18:16', 'r17:16', 'r16:18', 'r19:19', 'r20:20']);
    expect(say(tr, barrage_state(b)!)).toBe('Barrage resolved. Exact qualifiers are ready for the next stage.');
  });

  it('stays tied after a 1-1-1 cycle of 5-4 bouts', () => {
    const b = with_scores([
      ['r16', 'r17', 5, 4],
      ['r17', 'r18', 5, 4],
      ['r18', 'r16', 5, 4],
    ]);
    expect([b.complete, b.stillTied, b.remaining, b.resolved]).toEqual([false, true, 1, null]);
    expect(say(tr, barrage_state(b)!)).toBe('Barrage is still tied at the cut line. Adjust or replay to break the tie.');
  });

  it.each([
    ['5', '3', 'score right'],
    ['2', '5', 'score left'],
    ['4', '4', 'tie-break'],
    ['6', '3', 'wait'],
    ['x', '', 'clear'],
  ])('reads %j and %j typed for a barrage bout to 5 as %s', (r, l, kind) => {
    const got = check_barrage_score(r, l, 5);
    expect(got.kind === 'score' ? `score ${got.result.winner}` : got.kind).toBe(kind);
  });
});
