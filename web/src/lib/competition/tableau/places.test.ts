// The places a table gives, as the FIE ranks them: the losers of a round by
// the ranking that entered the table, level ones sharing a place.
import { describe, expect, it } from 'vitest';

import type { Json } from '../../log/entry';
import { better_seed, bout_of, fencer_id, place_lines, TestEvent, type Decision } from '../../../../test/competition_event';
import type { BoutView } from './tableau';

const de = (more: Record<string, Json> = {}): Json => ({ kind: 'de', hits: 15, third: false, ...more });
const pools: Json = { kind: 'pools', hits: 5 };

/** 12 fencers in two pools of 6: the better seed wins every bout, so the two pools' fencers are level place by place. */
function after_pools(rounds: Json[], n = 12): TestEvent {
  const ev = new TestEvent([pools, ...rounds], n);
  ev.draw_pools(1, [n / 2, n / 2]);
  ev.score_pools(1);
  return ev;
}

describe('places in a table', () => {
  it('shares a place between losers of a round level in the ranking before it, and places them by seed without one', () => {
    const ev = after_pools([de()]);
    expect(ev.pools(1).ranking.map((r) => r.place)).toEqual([1, 1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11]);
    ev.make_table(2);
    const done = ev.play(2);
    expect(done.finished).toBe(true);
    const seedOf = new Map(done.seeds.map((s) => [s.id, s.seed]));
    expect(done.places.filter((p) => seedOf.get(p.id)! > 8).map((p) => p.place)).toEqual([9, 9, 11, 11]);
    expect(done.places.map((p) => p.place)).toEqual([1, 2, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11]);

    const alone = new TestEvent([de()], 12);
    alone.make_table(1);
    expect(alone.play(1).places.map((p) => p.place)).toEqual([1, 2, 3, 3, 5, 6, 7, 8, 9, 10, 11, 12]);
  });

  it.each([
    ['semi-final losers share third without a bout for it', de(), [1, 2, 3, 3], false],
    ['the third-place bout decides third and fourth', de({ third: true }), [1, 2, 3, 4], true],
  ])('%s', (_, round, places, third) => {
    const ev = new TestEvent([round], 4);
    ev.make_table(1);
    expect(ev.play(1, better_seed, 3).finished).toBe(!third);
    const t = ev.play(1);
    expect(t.places.map((p) => p.place)).toEqual(places);
    expect(t.third?.key ?? null).toBe(third ? '3/1' : null);
  });

  it('ranks exempt fencers first, then those who bypassed an earlier table, level ones sharing, then the rest', () => {
    // The two best ranked skip the pools; the pools' two best bypass the qualifying table.
    const ev = new TestEvent([pools, de({ to: 4, bypass: 2 }), de({ exempt: 2 })], 14);
    ev.draw_pools(1, [6, 6]);
    ev.score_pools(1);
    ev.make_table(2);
    const first = ev.play(2);
    expect([first.finished, first.advancing.length, first.bypassed.map((b) => b.place)]).toEqual([true, 4, [1, 1]]);
    const t = ev.make_table(3);
    expect(t.seeds.map((s) => s.id).slice(0, 2)).toEqual([fencer_id(1), fencer_id(2)]);
    expect(t.joined).toEqual([fencer_id(1), fencer_id(2)]);
    // Seeds 1-4 (the exempt and the bypassed) all lose their quarter-finals.
    const done = ev.play(3, (b: BoutView): Decision => (b.top!.seed > 4 ? 'top' : b.bottom!.seed > 4 ? 'bottom' : better_seed(b)));
    const seedOf = new Map(done.seeds.map((s) => [s.id, s.seed]));
    expect(done.places.filter((p) => seedOf.has(p.id) && p.place >= 5).map((p) => `${p.place}:${seedOf.get(p.id)}`)).toEqual(['5:1', '6:2', '7:3', '7:4']);
  });

  it('keeps a withdrawn fencer placed with a note, and leaves an excluded one unplaced', () => {
    const ev = new TestEvent([de()], 8);
    const t = ev.make_table(1);
    ev.decide(1, bout_of(t, '8/2'), { out: 'withdrew', loser: 'bottom' });
    ev.decide(1, bout_of(t, '8/3'), { out: 'excluded', loser: 'bottom' });
    const done = ev.play(1);
    expect(done.finished).toBe(true);
    expect(place_lines(done.places)).toEqual(['1 f001', '2 f002', '3 f003', '3 f005', '5 f004 withdrew', '7 f007', '8 f008']);
    expect(done.unplaced.map((u) => `${u.id} ${u.note}`)).toEqual(['f006 excluded']);
    expect(bout_of(done, '8/3').out).toBe('excluded');
  });

  it('places the fencers who did not enter the table under it, level where the pools left them level', () => {
    const ev = after_pools([{ kind: 'cut', keep: 50, percent: true }, de()]);
    ev.make_table(2);
    const t = ev.play(2);
    expect(t.places.map((p) => p.place)).toEqual([1, 2, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11]);
    expect(t.places.slice(6).map((p) => p.id)).toEqual(
      ev
        .pools(1)
        .ranking.slice(6)
        .map((r) => r.id),
    );
  });
});

describe('mended cases', () => {
  it('gives a bye to the slot of an absent exempt seed in any round, and places nobody in it', () => {
    // The best ranked is exempt and absent; drawn in bands, that slot meets a slot nobody fills.
    const ev = new TestEvent([pools, de({ exempt: 2, fieBands: true })], 7, { here: (i) => i !== 1 });
    ev.random = () => 0.7;
    ev.draw_pools(1, [5]);
    ev.score_pools(1);
    const t = ev.make_table(2);
    expect(t.seeds.map((s) => s.id)).toEqual(['', fencer_id(2), ...ev.pools(1).ranking.map((r) => r.id)]);
    expect(bout_of(t, '8/1').bye).toBe(true);
    const done = ev.play(2);
    expect(done.finished).toBe(true);
    // One semi-final is a bye: a single semi-final loser, then the quarter-finals' from 4.
    expect(done.places.map((p) => p.place)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('finishes a table with no rounds at once, so the next stage can be made', () => {
    const ev = new TestEvent([de({ to: 16 }), de()], 12);
    const t = ev.make_table(1);
    expect([t.tables.length, t.finished, t.advancing.length]).toEqual([0, true, 12]);
    expect(ev.make_table(2).seeds.filter((s) => s.id !== '').length).toBe(12);
  });

  it('places the losers of a round from the fencers who went on, so an empty slot leaves no gap', () => {
    // Three of eight slots empty: seed 1 is no longer entered, and 7 and 8 never were.
    const ev = new TestEvent([de()], 6);
    ev.make_table(1);
    ev.write([['event/ev/fencer/f001', null]]);
    const t = ev.play(1);
    expect(t.finished).toBe(true);
    expect(t.places.map((p) => p.place)).toEqual([1, 2, 3, 4, 5]);
  });
});
