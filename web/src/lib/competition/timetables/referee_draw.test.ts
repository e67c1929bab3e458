import { describe, expect, it } from 'vitest';

import { lcg, ranked_fencer, TestEvent, tr } from '../../../../test/competition_event';
import { DAY, dispatch_event, referee, venue } from '../../../../test/dispatch_fixture';
import type { Json } from '../../log/entry';
import { where_key } from '../dispatch/keys';
import { event_places, place_parties, type Place } from '../dispatch/places';
import { referee_conflict, RefereeIndex, type Referee } from '../dispatch/referees';
import { say } from '../pools/texts';
import { category_tier, draw_pool_referees, draw_table_referees, may_referee, referee_weapons } from './referee_draw';
import { parse_time, schedule_table } from './schedule';

describe('referees’ weapons and tiers', () => {
  it.each([
    ['sabre/foil', ['S', 'F']],
    ['F, E', ['F', 'E']],
    ['Épée; s e', ['E', 'S']],
    ['', []],
    ['rapier', []],
  ])('%j allows %j', (text, codes) => expect(referee_weapons(text)).toEqual(codes));

  it('keeps a sabre and foil referee off épée, and lets one without weapons referee anything', () => {
    expect([may_referee({ weapons: 'sabre/foil' }, 'epee'), may_referee({ weapons: 'sabre/foil' }, 'foil'), may_referee({ weapons: '' }, 'epee')]).toEqual([
      false,
      true,
      true,
    ]);
  });

  it.each([
    ['A', 0],
    [' fie a ', 0],
    ['FIE B', 1],
    ['p', 2],
    ['C', 2],
    ['N', 3],
    ['', 3],
  ])('%j is tier %i', (category, tier) => expect(category_tier(category)).toBe(tier));
});

const NATIONS = ['FRA', 'ITA', 'GER', 'HUN', 'USA', 'KOR'];
const held = (places: Place[], index: RefereeIndex) => places.map((p) => [p, index.holder(p.where)] as const);

describe('the pool referee draw', () => {
  /** Six pools of six at 09:00, each with every nation; another event holds referee n1 at 09:30 the same day. */
  function pools_at_nine() {
    const ev = new TestEvent([{ kind: 'pools', hits: 5 }], 36, { fencer: (i) => ranked_fencer(i, { nation: NATIONS[i % 6], club: `Club ${i % 9}` }) });
    const drawn = ev.draw_pools(1, [6, 6, 6, 6, 6, 6]);
    ev.write(drawn.pools.map((s): [string, Json] => [where_key(ev.eventId, s.place), { piste: String(s.number), time: '09:00' }]));
    const other = new TestEvent([{ kind: 'pools', hits: 5 }], 3, { eventId: 'other' });
    const theirs = other.draw_pools(1, [3]);
    other.write([[where_key('other', theirs.pools[0].place), { piste: '9', time: '09:30', referee: 'Ref n1', official: 'n1' }]]);
    const referees: Referee[] = [
      ...[1, 2, 3, 4, 5, 6, 7].map((i) => referee(`n${i}`, { nation: 'JPN' })),
      referee('sabre', { nation: 'JPN', weapons: 'S' }),
      ...NATIONS.map((n) => referee(`c${n}`, { nation: n })),
    ];
    return { ev, other, referees };
  }

  it.each([1, 2, 3, 4, 5])('books nobody twice, keeps to neutral referees of the weapon while there are some free (seed %i)', (seed) => {
    const { ev, other, referees } = pools_at_nine();
    const comp = venue([dispatch_event(ev), dispatch_event(other)], referees, []);
    const got = draw_pool_referees({ log: ev.log, competition: comp, event: comp.events[0], drawn: ev.pools(1), wave: 90, date: DAY, random: lcg(seed) });
    expect([got.count, got.conflicts]).toEqual([6, 0]);
    expect(say(tr, got.message)).toBe('6 pool referees drawn.');
    ev.write(got.writes);
    const index = new RefereeIndex(referees);
    const mine = held(event_places(dispatch_event(ev)), index);
    const chosen = mine.map(([, r]) => r!.id);
    expect(new Set(chosen).size).toBe(6);
    expect(chosen).not.toContain('n1');
    expect(chosen).not.toContain('sabre');
    for (const [p, r] of mine) expect(referee_conflict(r!, place_parties(p))).toBeNull();
  });

  it('reports the places left with a shared club when too few are neutral, and fills only places without a referee', () => {
    // Every fencer is of one club.
    const ev = new TestEvent([{ kind: 'pools', hits: 5 }], 36, { fencer: (i) => ranked_fencer(i, { club: 'Salle' }) });
    const drawn = ev.draw_pools(1, [6, 6, 6, 6, 6, 6]);
    ev.write(drawn.pools.map((s): [string, Json] => [where_key(ev.eventId, s.place), { piste: String(s.number), time: '09:00' }]));
    ev.write([[where_key(ev.eventId, drawn.pools[0].place), { piste: '1', time: '09:00', referee: 'Ref cFRA', official: 'cFRA' }]]);
    const referees = [...[1, 2, 3, 4].map((i) => referee(`n${i}`, { nation: 'JPN' })), referee('cFRA', { club: 'salle' }), referee('cITA', { club: 'Salle ' })];
    const comp = venue([dispatch_event(ev)], referees, []);
    const got = draw_pool_referees({ log: ev.log, competition: comp, event: comp.events[0], drawn: ev.pools(1), wave: 90, date: DAY, random: lcg(9) });
    expect([got.count, got.conflicts]).toEqual([5, 1]);
    expect(say(tr, got.message)).toBe('5 pool referees drawn (1 with conflicts).');
    expect(got.writes.map(([, v]) => (v as { official: string }).official).sort()).toEqual(['cITA', 'n1', 'n2', 'n3', 'n4']);
  });
});

describe('the table referee draw', () => {
  /** A table of 16 laid out from 11:00 on eight pistes, 20 minutes a bout. */
  function scheduled() {
    const ev = new TestEvent([{ kind: 'de', hits: 15, third: true, videoFrom: 4 }], 16, { fencer: (i) => ranked_fencer(i, { nation: NATIONS[i % 6] }) });
    const table = ev.make_table(1);
    ev.write(
      schedule_table(tr, {
        log: ev.log,
        eventId: ev.eventId,
        table,
        pistes: ['1', '2', '3', '4', '5', '6', '7', '8'],
        start: '11:00',
        boutMinutes: 20,
        restMinutes: 0,
      }).writes,
    );
    const referees = [
      referee('a1', { category: 'A' }),
      referee('a2', { category: 'FIE A' }),
      ...[1, 2, 3].map((i) => referee(`b${i}`, { category: 'B' })),
      ...[1, 2, 3, 4, 5].map((i) => referee(`n${i}`, { nation: i === 1 ? 'FRA' : '' })),
      referee('sabre', { weapons: 'sabre' }),
    ];
    return { ev, referees };
  }
  const draw = (ev: TestEvent, referees: Referee[], roles: ('P' | 'V' | 'A')[], seed: number) => {
    const event = dispatch_event(ev);
    const got = draw_table_referees(
      {
        log: ev.log,
        competition: venue([event], referees, []),
        event,
        table: ev.table(1),
        spec: { videoFrom: 4 },
        referees,
        boutMinutes: 20,
        random: lcg(seed),
      },
      roles,
    );
    ev.write(got.writes);
    return got;
  };
  /** Per bout key: its referee, video referee and assistants. */
  const roles_of = (ev: TestEvent) =>
    Object.fromEntries(
      event_places(dispatch_event(ev))
        .filter((p): p is Place & { kind: 'bout' } => p.kind === 'bout' && !p.bout.bye)
        .map((p) => [
          p.bout.key,
          {
            P: p.where.official,
            time: parse_time(p.where.time),
            V: p.where.assistants?.filter((a) => a.role === 'V').map((a) => a.official),
            A: p.where.assistants?.filter((a) => a.role === 'A').map((a) => a.official),
          },
        ]),
    );

  it.each([1, 2, 3])('gives every bout a referee of the weapon free at its time, the best tiers from the quarter-finals (seed %i)', (seed) => {
    const { ev, referees } = scheduled();
    const got = draw(ev, referees, ['P'], seed);
    expect(say(tr, got.message)).toBe('Drew neutral referees for 16 bouts.');
    const bouts = roles_of(ev);
    const at = new Map<number, string[]>();
    for (const b of Object.values(bouts)) at.set(b.time!, [...(at.get(b.time!) ?? []), b.P!]);
    for (const ids of at.values()) expect(new Set(ids).size).toBe(ids.length);
    expect(Object.values(bouts).map((b) => b.P)).not.toContain('sabre');
    const quarters = ['8/1', '8/2', '8/3', '8/4'].map((k) => category_tier(referees.find((r) => r.id === bouts[k].P)!.category)).sort();
    expect(quarters).toEqual([0, 0, 1, 1]);
  });

  it('draws video referees and two assistants from the semi-finals, keeping every other role', () => {
    const { ev, referees } = scheduled();
    draw(ev, referees, ['P'], 4);
    const before = roles_of(ev);
    const video = draw(ev, referees, ['V'], 5);
    expect(say(tr, video.message)).toBe('4 bouts assigned.');
    const assistants = draw(ev, referees, ['A'], 6);
    expect(assistants.count).toBe(4);
    const after = roles_of(ev);
    for (const [key, b] of Object.entries(after)) {
      expect(b.P).toBe(before[key].P);
      const late = ['4/1', '4/2', '2/1', '3/1'].includes(key);
      expect([b.V?.length ?? 0, b.A?.length ?? 0]).toEqual(late ? [1, 2] : [0, 0]);
      if (late) expect(new Set([b.P, ...b.V!, ...b.A!]).size).toBe(4);
    }
    draw(ev, referees, ['V'], 7);
    expect(Object.values(roles_of(ev)).map((b) => b.A)).toEqual(Object.values(after).map((b) => b.A));
  });
});
