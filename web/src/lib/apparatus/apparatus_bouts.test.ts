import { describe, expect, it } from 'vitest';

import { EVENTS, fixture_register, REFEREES, RELAY_EVENT, RELAY_TABLE } from '../../../test/apparatus_fixture';
import { leg_key } from '../competition/teams/keys';
import { bout_key, bouts_on_piste, referee_ids, table_code } from './apparatus_bouts';

describe('the bouts of a piste', () => {
  it.each([
    ['64/1', 'A64'],
    ['2/1', 'A2'],
    ['r/2/5', 'R2'],
    ['f/8/3', 'F8'],
    ['p/5-8/4/1', 'P5-8'],
    ['3/1', '3'],
  ])('table bout %s is poultab %s', (key, code) => expect(table_code(key)).toBe(code));

  it('matches pistes trimmed and in any case, and keys relay legs with their round', () => {
    const log = fixture_register().read();
    expect(bouts_on_piste(log, EVENTS, ' 4 ', REFEREES).map(bout_key)).toEqual(['e2b3c4d5/1/A4/1', 'e2b3c4d5/1/A4/2']);
    expect(bouts_on_piste(log, EVENTS, '5', REFEREES).map(bout_key)).toEqual(['e3c4d5e6/1/A2/1/1']);
    expect(bouts_on_piste(log, EVENTS, '', REFEREES)).toEqual([]);
  });

  it('lists a relay match with two legs and no winner as three leg bouts, the third from leg 2’s score to 15', () => {
    const r = fixture_register();
    r.write(leg_key(RELAY_EVENT, `${RELAY_TABLE}/2/1`, 1), { cumulative: [5, 2], endedBy: 'target' });
    r.write(leg_key(RELAY_EVENT, `${RELAY_TABLE}/2/1`, 2), { cumulative: [9, 10], endedBy: 'target' });
    const legs = bouts_on_piste(r.read(), EVENTS, '5', REFEREES);
    expect(legs.map((b) => [b.round, b.target, b.hits, b.finished, b.team!.priorHits])).toEqual([
      ['1', 5, [5, 2], true, [0, 0]],
      ['2', 10, [9, 10], true, [5, 2]],
      ['3', 15, null, false, [9, 10]],
    ]);
    // A member without a nation takes the team's.
    expect(legs[2].right).toMatchObject({ id: 't1m2', nation: 'HUN' });
    expect(legs[0].team!.rightReserve).toMatchObject({ id: 't1m4' });
  });

  it.each([
    ['by official id', { referee: 'x', official: 'r1' }, { refId: 'LIC-42', refNat: 'ITA' }],
    ['by name, any case', { referee: ' rita REF ', official: '' }, { refId: 'LIC-42', refNat: 'ITA' }],
    ['by e-mail', { referee: 'Rita@Example.org', official: '' }, { refId: 'LIC-42', refNat: 'ITA' }],
    ['nobody', { referee: 'Other', official: 'r9' }, {}],
  ])('finds the referee %s', (_, where, expected) => expect(referee_ids(where, REFEREES)).toEqual(expected));

  it('takes the referee id when there is no licence, cut to 20', () => {
    expect(referee_ids({ referee: '', official: 'x'.repeat(30) }, [{ id: 'x'.repeat(30), nation: ' fr ' }])).toEqual({ refId: 'x'.repeat(20), refNat: 'FR' });
  });
});
