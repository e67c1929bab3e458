import { describe, expect, it } from 'vitest';

import { TestEvent, tr } from '../../../../test/competition_event';
import { sparring_key } from '../sparring/keys';
import { event_progress, progress_of, progress_text } from './progress';

const ROUNDS = [
  { kind: 'pools', hits: 5 },
  { kind: 'de', hits: 15 },
];
const text = (e: TestEvent) => progress_text(tr, event_progress(e.log, { id: e.eventId }));

describe('event progress', () => {
  it('follows an event from check-in through pools and the table to the end', () => {
    const e = new TestEvent(ROUNDS, 6, { here: (i) => i <= 4 });
    expect(text(e)).toBe('4 here of 6 entered');
    e.draw_pools(1, [4]);
    expect(text(e)).toBe('Pools: 0 of 6 bouts in');
    e.score_pools(1);
    expect(text(e)).toBe('Pools: 6 of 6 bouts in');
    e.make_table(2);
    expect(text(e)).toBe('Direct elimination: 2 bouts ready to fence');
    e.play(2, undefined, 1);
    expect(text(e)).toBe('Direct elimination: 1 bout ready to fence');
    e.play(2);
    expect(text(e)).toBe('Finished');
  });

  it.each([
    [{ round: 1, fenced: 2, bouts: 6 }, null, 'Pools: 2 of 6 bouts in'],
    [{ round: 2, fenced: 0, bouts: 15 }, null, 'Pools 2: 0 of 15 bouts in'],
    [{ round: 2, fenced: 15, bouts: 15 }, 0, 'Direct elimination: 0 bouts ready to fence'],
  ])('says pools %j with %s ready', (pools, ready, said) => {
    expect(progress_text(tr, { entered: 6, here: 6, pools, ready, over: false, sparringBouts: 0 })).toBe(said);
  });

  it('puts sparring bouts before everything else', () => {
    const e = new TestEvent(ROUNDS, 3);
    e.write([
      [sparring_key(e.eventId, 'a1'), { a: 'f001', b: 'f002' }],
      [sparring_key(e.eventId, 'a2'), null],
    ]);
    expect(event_progress(e.log, { id: e.eventId }).sparringBouts).toBe(1);
    expect(text(e)).toBe('1 bouts recorded (3 fencers)');
  });

  it('reads a progress an answer carries, and nothing else', () => {
    expect(progress_of({ entered: 3, here: 1, pools: null, ready: 2, over: false, sparringBouts: 0 })).toMatchObject({ ready: 2 });
    expect(progress_of('3 of 4')).toBeNull();
  });
});
