import { describe, expect, it } from 'vitest';

import { better_seed, place_lines, TestEvent } from '../../../../test/competition_event';
import { out_writes } from '../pools/drawn_pools';
import { event_results } from './results';

const pools = { kind: 'pools', hits: 5 };
const de = { kind: 'de', hits: 15, third: false };

describe('event results', () => {
  it('ranks a pools-only event once every bout is in, leaving the withdrawn unplaced', () => {
    const ev = new TestEvent([pools], 7);
    ev.draw_pools(1, [7]);
    expect(event_results(ev.log, ev.eventId)).toBeNull();
    ev.write(out_writes(ev.eventId, ev.pools(1).id, 'f007', 'withdrew'));
    ev.score_pools(1);
    const result = event_results(ev.log, ev.eventId)!;
    expect(result.final).toBe(true);
    expect(place_lines(result.places)).toEqual(['1 f001', '2 f002', '3 f003', '4 f004', '5 f005', '6 f006']);
    expect(result.unplaced.map((u) => `${u.id} ${u.note}`)).toEqual(['f007 did_not_start']);
  });

  it('has no result while the last stage is an unmade table, and a provisional one while a bout is left', () => {
    const ev = new TestEvent([pools, de], 8);
    ev.draw_pools(1, [4, 4]);
    ev.score_pools(1);
    expect(event_results(ev.log, ev.eventId)).toBeNull();
    ev.make_table(2);
    ev.play(2, better_seed, 6);
    const soFar = event_results(ev.log, ev.eventId)!;
    expect(soFar.final).toBe(false);
    expect(soFar.places.map((p) => p.place)).toEqual([3, 3, 5, 5, 7, 7]);
    ev.play(2);
    const final = event_results(ev.log, ev.eventId)!;
    expect([final.final, final.places.map((p) => p.place)]).toEqual([true, [1, 2, 3, 3, 5, 5, 7, 7]]);
  });

  it('shares places among those a cut eliminated before a last round of pools where that ranking tied them', () => {
    const ev = new TestEvent([pools, { kind: 'cut', keep: 6 }, pools], 12);
    ev.draw_pools(1, [6, 6]);
    ev.score_pools(1);
    ev.draw_pools(2, [6]);
    ev.score_pools(2);
    const result = event_results(ev.log, ev.eventId)!;
    expect(result.final).toBe(true);
    expect(result.places.map((p) => p.place)).toEqual([1, 2, 3, 4, 5, 6, 7, 7, 9, 9, 11, 11]);
    expect(result.places.slice(6).map((p) => p.id)).toEqual(
      ev
        .pools(1)
        .ranking.slice(6)
        .map((r) => r.id),
    );
  });
});
