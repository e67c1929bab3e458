import { describe, expect, it } from 'vitest';

import type { CardRow } from '../cards/cards';
import type { Colour } from '../cards/kinds';
import {
  add_action,
  card_choices,
  clock_text,
  FRESH_CLOCK,
  halt_clock,
  no_fight,
  p_black_side,
  read_actions,
  read_clock,
  remaining,
  result_form,
  scores,
  start_clock,
  undo_writes,
  type Action,
} from './sheet';

const card = (fencer: string, colour: Colour, id = `${fencer}-${colour}`): CardRow => ({ id, fencer, colour, at: 'Pool 1, bout 1', by: 'Rita', name: fencer });
const cards = (left: Colour[], right: Colour[]): [CardRow[], CardRow[]] => [
  left.map((c, i) => card('L', c, `L${i}`)),
  right.map((c, i) => card('R', c, `R${i}`)),
];
const NAMES = ['Lea', 'Rob'] as const;

describe('scores', () => {
  it.each<[string, Action[], [CardRow[], CardRow[]], [number, number]]>([
    ['hits per side', [{ hit: 0 }, { hit: 1 }, { hit: 0 }], cards([], []), [2, 1]],
    ['a double hit counts for both', [{ both: true }], cards([], []), [1, 1]],
    ['two reds of the left fencer give the right two hits', [], cards(['red', 'red'], []), [0, 2]],
    ['a P-red is a hit against', [{ hit: 1 }], cards([], ['p-red']), [1, 1]],
    ['yellows and P-blacks score nothing', [], cards(['yellow', 'p-black'], ['black']), [0, 0]],
  ])('%s', (_name, actions, held, expected) => {
    expect(scores(actions, held)).toEqual(expected);
  });

  it('count a tap repeated within 300 ms once, and a later one again', () => {
    const first = add_action([], { hit: 0 }, 0, 1000)!;
    expect(add_action(first, { hit: 0 }, 1000, 1299)).toBeNull();
    expect(add_action(first, { hit: 1 }, 1000, 1100)).toHaveLength(2);
    expect(add_action(first, { hit: 0 }, 1000, 1300)).toHaveLength(2);
  });

  it('take a card action’s cards back on undo, and nothing for a hit', () => {
    expect(undo_writes('ev', { cards: ['c1', 'c2'] })).toEqual([
      ['event/ev/card/c1', null],
      ['event/ev/card/c2', null],
    ]);
    expect(undo_writes('ev', { hit: 0 })).toEqual([]);
  });
});

describe('stored scoring', () => {
  it.each([
    ['nothing stored', null, []],
    ['not JSON', '{oops', []],
    ['not a list', '{"hit":0}', []],
    ['bad entries dropped', '[{"hit":0},{"hit":2},{"both":true},{"cards":[1]},{"cards":["c"]}]', [{ hit: 0 }, { both: true }, { cards: ['c'] }]],
  ])('actions: %s', (_name, text, expected) => {
    expect(read_actions(text)).toEqual(expected);
  });

  it.each([
    ['nothing stored', null, FRESH_CLOCK],
    ['not JSON', 'x', FRESH_CLOCK],
    ['negative', '{"left":-1,"since":0}', FRESH_CLOCK],
    ['above three minutes', '{"left":180001,"since":0}', FRESH_CLOCK],
    ['running', '{"left":60000,"since":5000}', { left: 60000, since: 5000 }],
  ])('clock: %s', (_name, text, expected) => {
    expect(read_clock(text)).toEqual(expected);
  });
});

describe('clock', () => {
  it('runs down from when it was started, halts keeping what is left, and never goes below zero', () => {
    const running = start_clock(FRESH_CLOCK, 10_000);
    expect(remaining(running, 12_500)).toBe(177_500);
    const halted = halt_clock(running, 12_500);
    expect(halted).toEqual({ left: 177_500, since: 0 });
    expect(remaining(halted, 99_999)).toBe(177_500);
    expect(remaining(start_clock({ left: 1000, since: 0 }, 1), 5000)).toBe(0);
    expect(start_clock({ left: 0, since: 0 }, 5)).toEqual({ left: 0, since: 0 });
  });

  it.each([
    [180_000, '3:00'],
    [179_001, '3:00'],
    [60_000, '1:00'],
    [59_001, '1:00'],
    [9_000, '0:09'],
    [1, '0:01'],
    [0, '0:00'],
  ])('%i ms reads %s', (ms, text) => {
    expect(clock_text(ms)).toBe(text);
  });
});

describe('cards and no fight', () => {
  const bout = { target: 5, ranks: [null, null] as [number | null, number | null], seeds: [null, null] as [number | null, number | null] };

  it('offer a yellow only to a fencer without one, and say what a red does to the score', () => {
    const held = cards(['yellow'], []);
    expect(card_choices(0, NAMES, [1, 2], held)).toEqual({
      yellowDisabled: true,
      hint: { key: 'sheet_card_has_yellow' },
      red: { key: 'sheet_card_red_hint', params: { value1: 'Rob', value2: 2, value3: 3 } },
    });
    expect(card_choices(1, NAMES, [1, 2], held).yellowDisabled).toBe(false);
  });

  it.each<[string, Partial<typeof bout>, [number, number], [CardRow[], CardRow[]], string, number | null]>([
    ['fence on at target − 1 each', {}, [4, 4], cards([], []), 'fence_on', null],
    ['both a P-red first', {}, [1, 3], cards([], []), 'both_p_red', null],
    ['then a P-black for the side behind', {}, [1, 3], cards(['p-red'], ['p-red']), 'p_black', 0],
    ['level: the one ranked lower', { ranks: [2, 7] }, [2, 2], cards(['p-red'], ['p-red']), 'p_black', 1],
    ['level with equal ranks: the lower seed', { ranks: [3, 3], seeds: [9, 4] }, [2, 2], cards(['p-red'], ['p-red']), 'p_black', 0],
    ['level and nothing decides: either fencer', { seeds: [5, null] }, [2, 2], cards(['p-red'], ['p-red']), 'p_black_either', null],
  ])('%s', (_name, more, score, held, kind, side) => {
    const got = no_fight({ ...bout, ...more }, NAMES, score, held);
    expect(got.kind).toBe(kind);
    expect('side' in got ? got.side : null).toBe(side);
  });

  it('say why the side gets its P-black', () => {
    expect(no_fight({ ...bout, ranks: [2, 7] }, NAMES, [2, 2], cards(['p-red'], ['p-red'])).text).toEqual({
      key: 'sheet_p_black',
      params: {
        value1: 'Rob',
        value2: { key: 'sheet_reason_ranked_lower', params: { value1: { key: 'sheet_against', params: { value1: 7, value2: 2 } } } },
        value3: 'Lea',
      },
    });
    expect(p_black_side(cards([], ['p-black']))).toBe(1);
  });
});

describe('result form', () => {
  it.each<[string, [string, string], number | null, string, unknown]>([
    ['a P-black decides whatever the score', ['2', '4'], 1, 'p_black', 0],
    ['an empty field', ['5', ''], null, 'type', undefined],
    ['not a whole number', ['5', '2.5'], null, 'problem', undefined],
    ['over the target', ['6', '2'], null, 'problem', undefined],
    ['level below the target: priority', ['3', '3'], null, 'priority', undefined],
    ['level at the target is no result', ['5', '5'], null, 'problem', undefined],
    ['a result to send', ['2', '5'], null, 'send', 1],
    ['a result on time', ['3', '1'], null, 'send', 0],
  ])('%s', (_name, fields, pBlack, kind, winner) => {
    const form = result_form(fields, 5, NAMES, pBlack as 0 | 1 | null);
    expect(form.kind).toBe(kind);
    expect('winner' in form ? form.winner : undefined).toBe(winner);
  });

  it('name the winner and the score on the send button', () => {
    expect(result_form(['2', '5'], 5, NAMES, null)).toMatchObject({
      hits: [2, 5],
      button: { key: 'sheet_send_won_score', params: { value1: 'Rob', value2: 5, value3: 2 } },
    });
  });
});
