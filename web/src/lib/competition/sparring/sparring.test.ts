import { describe, expect, it } from 'vitest';

import { fencer_id, TestEvent, tr } from '../../../../test/competition_event';
import type { Json } from '../../log/entry';
import type { EnteredFencer } from '../entries/entries';
import { key_value_pair } from '../../log/keys';
import { say } from '../pools/texts';
import { sparring_key } from './keys';
import {
  indicator_text,
  ratio_text,
  record_sparring_bout,
  remove_sparring_bout,
  sparring_bouts,
  sparring_fencer_choices,
  sparring_named_bouts,
  sparring_result,
  sparring_standings,
  swap_sparring_form,
  SPARRING_FORM,
  type SparringForm,
} from './sparring';

const SPARRING = [{ kind: 'pools', hits: 5 }];
const f = fencer_id;

/** Bouts "a b hitsA hitsB [winner]" recorded a minute apart. */
function club_night(n: number, bouts: string[]) {
  const ev = new TestEvent(SPARRING, n);
  bouts.forEach((line, i) => {
    const [a, b, ha, hb, w] = line.split(' ');
    const hits: [number, number] = [Number(ha), Number(hb)];
    const winner = w !== undefined ? Number(w) : hits[0] > hits[1] ? 0 : 1;
    ev.write([
      [
        sparring_key(ev.eventId, `b${i}`),
        { a: f(Number(a)), b: f(Number(b)), hits, winner, at: new Date(Date.UTC(2026, 5, 6, 19, i)).toISOString(), target: 5 },
      ],
    ]);
  });
  return ev;
}

const table = (ev: TestEvent) =>
  sparring_standings(ev.log, ev.eventId).rows.map((r) => `${r.place} ${r.id} ${r.victories}/${r.bouts} ${indicator_text(r)} ${ratio_text(r)}`);

describe('session standings', () => {
  it('counts a level bout for the tie-break winner, with an indicator of 0 for both', () => {
    expect(table(club_night(2, ['1 2 5 5 1']))).toEqual([`1 ${f(2)} 1/1 0 1.00`, `2 ${f(1)} 0/1 0 0.00`]);
  });

  it('ranks 1 of 1 above 2 of 3, and shares places only when everything is level', () => {
    const ev = club_night(5, ['1 2 5 3', '1 3 5 2', '4 1 5 4', '5 2 5 3']);
    expect(table(ev)).toEqual([`1 ${f(5)} 1/1 +2 1.00`, `2 ${f(4)} 1/1 +1 1.00`, `3 ${f(1)} 2/3 +4 0.67`, `4 ${f(3)} 0/1 -3 0.00`, `5 ${f(2)} 0/2 -4 0.00`]);
    const twins = club_night(4, ['1 2 5 3', '3 4 5 3']);
    expect(sparring_standings(twins.log, twins.eventId).rows.map((r) => r.place)).toEqual([1, 1, 3, 3]);
  });

  it('hides a removed fencer’s bouts and hands the places on as a result that is never final', () => {
    const ev = club_night(3, ['1 2 5 3', '2 3 5 4']);
    ev.write([key_value_pair('fencer', ev.eventId, f(1), null)]);
    expect(sparring_bouts(ev.log, ev.eventId).map((b) => b.id)).toEqual(['b1']);
    const result = sparring_result(ev.log, ev.eventId);
    expect([result.final, result.places.map((p) => [p.place, p.id, p.note]), result.unplaced]).toEqual([
      false,
      [
        [1, f(2), ''],
        [2, f(3), ''],
      ],
      [],
    ]);
  });

  it('lists bouts newest first and names them from the oldest', () => {
    const ev = club_night(3, ['1 2 5 3', '2 3 5 4']);
    ev.write([[sparring_key(ev.eventId, 'b2'), { a: f(1), b: f(3), hits: [1, 5], winner: 1, at: '2026-06-06T20:00:00.000Z', round: 'Club night' }]]);
    expect(sparring_named_bouts(sparring_bouts(ev.log, ev.eventId)).map((b) => say(tr, b.label))).toEqual([
      'Club night #3',
      '5-touch sparring #2',
      '5-touch sparring #1',
    ]);
    expect(remove_sparring_bout(ev.eventId, 'b2')).toEqual([[sparring_key(ev.eventId, 'b2'), null]]);
  });
});

describe('recording a bout', () => {
  const ev = new TestEvent(SPARRING, 3, { here: (i) => i !== 3 });
  const form = (more: Partial<SparringForm>): SparringForm => ({ ...SPARRING_FORM, a: f(1), b: f(2), hitsA: '5', hitsB: '3', ...more });
  const record = (more: Partial<SparringForm>) => record_sparring_bout(tr, ev.log, ev.eventId, form(more), Date.UTC(2026, 5, 6, 19), () => 'abcd1234');

  it('records the bout with the time, the target and the session text', () => {
    expect(record({ hitsA: '4', hitsB: '4', tieWinner: 1, target: 'other', otherTarget: '7', round: '  Juniors ' })).toEqual([
      [
        sparring_key(ev.eventId, 'abcd1234'),
        { a: f(1), b: f(2), hits: [4, 4], winner: 1, at: '2026-06-06T19:00:00.000Z', target: 7, round: 'Juniors' } as Json,
      ],
    ]);
  });

  it.each([
    [{ b: f(1) }, 'Pick two different fencers.'],
    [{ b: f(3) }, 'Pick both fencers.'],
    [{ hitsA: '2.5' }, 'A score is a whole number of hits.'],
    [{ hitsB: '' }, 'A score is a whole number of hits.'],
    [{ target: 'other' as const, otherTarget: '0' }, 'The target is a whole number of hits above 0.'],
  ])('refuses %j', (bad, text) => expect(() => record(bad)).toThrow(text));

  it('needs two fencers, offering those here when two are', () => {
    const entered = [1, 2, 3].map((i) => ({ id: f(i), name: `F${4 - i}`, present: i !== 3 }) as EnteredFencer);
    expect(sparring_fencer_choices(entered as EnteredFencer[]).map((x) => x.id)).toEqual([f(2), f(1)]);
    expect(sparring_fencer_choices(entered.map((x) => ({ ...x, present: x.id === f(1) })) as EnteredFencer[]).map((x) => x.id)).toEqual([f(3), f(2), f(1)]);
    const one = new TestEvent(SPARRING, 1);
    expect(() => record_sparring_bout(tr, one.log, one.eventId, form({}), 0)).toThrow('Add at least two fencers on the Fencers tab before recording bouts.');
  });

  it('swaps the fencers, their hits and the tie-break', () =>
    expect(swap_sparring_form(form({ tieWinner: 0 }))).toMatchObject({ a: f(2), b: f(1), hitsA: '3', hitsB: '5', tieWinner: 1 }));
});
