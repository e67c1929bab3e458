import { describe, expect, it } from 'vitest';

import { TestEvent, tr } from '../../../../test/competition_event';
import { write_pool_score } from '../pools/pool_scores';
import { say } from '../pools/texts';
import { describe_change } from '../event/describe';
import { de_key, tableau_key } from './keys';
import { check_de_score, stale_text } from './tableau_actions';

describe('check_de_score', () => {
  it.each([
    ['', '', false, { kind: 'wait' }],
    ['', '', true, { kind: 'clear' }],
    ['15', '', true, { kind: 'wait' }],
    ['15', '9', false, { kind: 'score', hits: [15, 9], winner: 0 }],
    ['7', '10', false, { kind: 'score', hits: [7, 10], winner: 1 }],
    ['12', '12', false, { kind: 'priority', hits: [12, 12] }],
    ['1.5', '3', false, { kind: 'problem', problem: { key: 'score_whole' } }],
    ['-1', '3', false, { kind: 'problem', problem: { key: 'score_whole' } }],
    ['16', '3', false, { kind: 'problem', problem: { key: 'score_over_target', params: { count: 15 } } }],
    ['15', '15', false, { kind: 'problem', problem: { key: 'score_level_at_target', params: { count: 15, value2: 15, value3: 15 } } }],
  ])('%j–%j (decided: %s)', (top, bottom, decided, outcome) => expect(check_de_score(top, bottom, 15, decided)).toEqual(outcome));

  it('says the refusals in the Part’s words', () => {
    const texts = ['16', '15']
      .map((top) => check_de_score(top, top === '16' ? '3' : '15', 15, false))
      .map((o) => (o.kind === 'problem' ? say(tr, o.problem) : ''));
    expect(texts).toEqual(['This bout is to 15 hits.', 'A bout to 15 hits can’t end 15–15.']);
  });
});

describe('a stale table', () => {
  it('goes stale when a pool score moves a fencer across the cut, not for a change below it', () => {
    const ev = new TestEvent(
      [
        { kind: 'pools', hits: 5 },
        { kind: 'cut', keep: 6 },
        { kind: 'de', hits: 15, third: false },
      ],
      12,
    );
    ev.draw_pools(1, [6, 6]);
    ev.score_pools(1);
    ev.make_table(2);
    expect(ev.table(2).stale).toBe(false);
    const drawn = ev.pools(1);
    // The first pool's fencers in their pool's order: each beat everyone below them 5–2.
    const inPool = drawn.pools[0].lines.map((l) => l.id);
    const rescore = (winner: string, loser: string, hits: [number, number]) =>
      ev.write([write_pool_score(ev.eventId, drawn.id, winner, loser, { hits, winner: 'right' })]);
    rescore(inPool[4], inPool[5], [5, 0]);
    expect(ev.table(2).stale).toBe(false);
    rescore(inPool[3], inPool[2], [5, 4]);
    expect(ev.table(2).stale).toBe(true);
    expect(say(tr, stale_text(ev.table(2), ev.stage(2).before)!)).toBe(
      'The pools’ scores have changed since this tableau was made, and it would now be seeded differently. Throw it away and make it again.',
    );
  });
});

describe('a stale table after another table', () => {
  it('goes stale when a re-scored bout of the table before changes who advances', () => {
    const ev = new TestEvent(
      [
        { kind: 'de', hits: 15, third: false, to: 4 },
        { kind: 'de', hits: 15, third: false },
      ],
      8,
    );
    ev.make_table(1);
    ev.play(1);
    ev.make_table(2);
    expect(ev.table(2).stale).toBe(false);
    const first = ev.table(1);
    const bout = first.tables[0].bouts[0];
    ev.decide(1, bout, bout.winner === 'top' ? 'bottom' : 'top');
    expect(ev.table(1).finished).toBe(true);
    expect(ev.table(2).stale).toBe(true);
    expect(say(tr, stale_text(ev.table(2), ev.stage(2).before)!)).toBe('Scores in the stage before this changed after this tableau was made.');
  });
});

describe('change texts', () => {
  it('reads a DE bout, a table and its absence in plain words', () => {
    const ev = new TestEvent([{ kind: 'de', hits: 15, third: false }], 4);
    const t = ev.make_table(1);
    const bout = describe_change(tr, ev.log, ev.eventId, de_key(ev.eventId, t.id, '4/1'))!;
    expect(bout.what).toBe('a bout of the tableau');
    expect(bout.says({ fencers: ['f001', 'f004'], hits: [15, 3], winner: 0 })).toBe('Ann FAM1 15–3 Ann FAM4, won by Ann FAM1');
    expect(bout.says({ fencers: ['f001', 'gone'], hits: null, winner: 1, out: 'withdrew' })).toBe('no bout: a fencer since removed goes through');
    expect(bout.says(null)).toBe('no score');
    const table = describe_change(tr, ev.log, ev.eventId, tableau_key(ev.eventId, 1))!;
    expect([table.what, table.says({ id: 'x', pools: '', seeds: ['a', 'b', 'c'] }), table.says(null)]).toEqual([
      'the tableau',
      'made for 3 fencers',
      'thrown away',
    ]);
  });
});
