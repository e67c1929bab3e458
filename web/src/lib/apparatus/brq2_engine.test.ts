import { describe, expect, it } from 'vitest';

import { EVENTS, fixture_register, REFEREES } from '../../../test/apparatus_fixture';
import type { LogRegister } from '../log/register';
import { bouts_on_piste } from './apparatus_bouts';
import { Brq2Engine, brq2_board_record } from './brq2_engine';
import { Brq2Counter, DuplicateFilter } from './brq2_filter';
import { clock_text, software_topic } from './brq2_messages';

const TS = 1_700_000_000_000;

function link(piste: string, register: LogRegister = fixture_register()) {
  const engine = new Brq2Engine({
    newSlotId: (() => {
      let n = 0;
      return () => `slot-${++n}`;
    })(),
    wallClock: () => TS,
  });
  let seq = 100;
  const send = (type: string, body: Record<string, unknown>, publisher = 'apparatus', extra: Record<string, unknown> = {}) => {
    const result = engine.onMessage(
      `brisquard/${piste}/${publisher}/${type}`,
      JSON.stringify({ protocol: 'BRQ2', version: '1.0', seq: ++seq, ts: TS, ...body, ...extra }),
      () => bouts_on_piste(register.read(), EVENTS, piste, REFEREES),
      1000,
    );
    for (const [k, v] of result.record) register.write(k, v);
    return result;
  };
  return { engine, register, send };
}
const shape = (m: { topic: string; payload: string; retain: boolean }) => {
  const { protocol, version, ts, ...rest } = JSON.parse(m.payload) as Record<string, unknown>;
  expect([protocol, version, ts]).toEqual(['BRQ2', '1.0', TS]);
  return [m.topic.split('/').slice(2).join('/'), m.retain, rest];
};

describe('BRQ2 assignments', () => {
  it('a pool bout: the machine is greeted, then fencers, match, score, clock, uw2f and the slot record in consecutive seqs', () => {
    const { send } = link('1');
    const r = send('control', { command: 'NEXT' });
    const fencer = (id: string, n: number) => ({ id, name: `É. Alpha${n}`, nation: 'FRA' });
    expect(r.publish.map(shape)).toEqual([
      ['software/connection', true, { seq: 1, online: true, software: 'vanto', sw_version: '0.1' }],
      [
        'software/fencers',
        false,
        {
          seq: 2,
          left: { fencer: fencer('a3000003', 3) },
          right: { fencer: fencer('a2000002', 2) },
          common: { referee: { id: 'LIC-42', name: 'Rita Ref', nation: 'ITA' } },
        },
      ],
      ['software/match', false, { seq: 3, weapon: 'E', type: 'I', competition: 'e1a2b3c4', phase_type: 'pool', phase: '1', poule: '1', match: 1, round: 1 }],
      [
        'software/score',
        false,
        {
          seq: 4,
          right: { score: 0, status: 'U', yellow_card: false, red_cards: 0, black_card: false },
          left: { score: 0, status: 'U', yellow_card: false, red_cards: 0, black_card: false },
          priority: 'N',
        },
      ],
      ['software/clock', false, { seq: 5, running: false, time_ms: 180000, time: '3:00' }],
      ['software/uw2f', false, { seq: 6, time_ms: 0, time: '0:00.00', right: { p_card: 0 }, left: { p_card: 0 } }],
      [
        'software/record',
        true,
        {
          seq: 7,
          slot_id: 'slot-1',
          competition: 'e1a2b3c4',
          phase_type: 'pool',
          label: 'Pool 1',
          active_bout: 1,
          referee: { id: 'LIC-42', name: 'Rita Ref', nation: 'ITA' },
          bouts: [
            { id: 1, left: fencer('a3000003', 3), right: fencer('a2000002', 2), result: null },
            { id: 2, left: fencer('a3000003', 3), right: fencer('a1000001', 1), result: null },
            { id: 3, left: fencer('a2000002', 2), right: fencer('a1000001', 1), result: null },
          ],
        },
      ],
    ]);
    expect(r).toMatchObject({ piste: '1', liveChanged: true, urgent: true, confirm: [] });
  });

  it('a table bout: a DE match and its label; an END takes the result, ACKs and records it as finished; a repeat is refused once corrected', () => {
    const { send, register } = link('4');
    const next = send('control', { command: 'NEXT' });
    expect(next.publish.map(shape).map(([topic, , body]) => [topic, (body as { seq: number }).seq])).toEqual([
      ['software/connection', 1],
      ['software/fencers', 2],
      ['software/match', 3],
      ['software/score', 4],
      ['software/clock', 5],
      ['software/uw2f', 6],
      ['software/record', 7],
    ]);
    expect(shape(next.publish[2])[2]).toMatchObject({ weapon: 'F', phase_type: 'DE', poule: 'A4', match: 1 });
    expect(shape(next.publish[6])[2]).toMatchObject({ label: 'Table of 4', active_bout: 1 });

    send('score', { right: { score: 15, status: 'V' }, left: { score: 11 }, priority: 'N' });
    const end = send('control', { command: 'END' });
    expect(end.publish).toEqual([]);
    expect(end.confirm.map(shape)).toEqual([
      ['software/control', false, { seq: 8, command: 'ACK' }],
      [
        'software/record',
        true,
        expect.objectContaining({
          seq: 9,
          bouts: [
            expect.objectContaining({ id: 1, result: { left_score: 11, right_score: 15, left_status: 'D', right_status: 'V' } }),
            expect.objectContaining({ id: 2, result: null }),
          ],
        }),
      ],
    ]);
    expect(end.record.map(([k, v]) => [k.split('/').slice(2).join('/'), v])).toEqual([
      ['de/tb2/4/1', { fencers: ['b1000001', 'b4000004'], hits: [15, 11], winner: 0 }],
    ]);
    // The same END again (same seq): nothing; a desk correction, then an END with a new seq: refused.
    register.write('event/e2b3c4d5-0000-4000-8000-000000000002/de/tb2/4/1', { fencers: ['b1000001', 'b4000004'], hits: [15, 12], winner: 0 });
    const again = send('control', { command: 'END' });
    expect(again.confirm).toEqual([]);
    expect(again.publish.map(shape)).toEqual([['software/control', false, { seq: 10, command: 'NAK' }]]);
    expect(again.record).toEqual([]);
  });

  it('refuses an END for a bout moved off the piste since it was assigned, and handles one without a seq', () => {
    const { send, register, engine } = link('4');
    send('control', { command: 'NEXT' });
    send('score', { right: { score: 15 }, left: { score: 3 } });
    register.write('event/e2b3c4d5-0000-4000-8000-000000000002/where/de/tb2/4/1', { piste: '9', referee: '' });
    expect(send('control', { command: 'END' }).publish.map((m) => JSON.parse(m.payload).command)).toEqual(['NAK']);
    register.write('event/e2b3c4d5-0000-4000-8000-000000000002/where/de/tb2/4/1', { piste: '4', referee: '' });
    const noSeq = engine.onMessage(
      'brisquard/4/apparatus/control',
      JSON.stringify({ protocol: 'BRQ2', command: 'END' }),
      () => bouts_on_piste(register.read(), EVENTS, '4', REFEREES),
      2000,
    );
    expect(noSeq.confirm.map((m) => JSON.parse(m.payload).command)).toEqual(['ACK', undefined]);
    expect(noSeq.record).toHaveLength(1);
  });

  it('crossed fencers: the fencers and record go out exchanged, and the END is written on the bout’s sides', () => {
    const { send } = link('4');
    send('control', { command: 'NEXT' });
    const crossed = send('fencers', { left: { fencer: { id: 'b1000001' } }, right: { fencer: { id: 'b4000004' } } });
    expect(crossed.mismatchWarning).toBeUndefined();
    expect(
      crossed.publish.map(shape).map(([t, , body]) => [t, (body as Record<string, unknown>).left ?? (body as { bouts: { left: unknown }[] }).bouts[0].left]),
    ).toEqual([
      ['software/fencers', { fencer: { id: 'b1000001', name: 'B. Bravo1', nation: 'GER' } }],
      ['software/record', { id: 'b1000001', name: 'B. Bravo1', nation: 'GER' }],
    ]);
    send('score', { right: { score: 9 }, left: { score: 15 } });
    const end = send('control', { command: 'END' });
    expect(end.record[0][1]).toEqual({ fencers: ['b1000001', 'b4000004'], hits: [15, 9], winner: 0 });
    const wrong = send('fencers', { left: { fencer: { id: 'zzz' } }, right: { fencer: { id: 'b4000004' } } });
    expect(wrong.mismatchWarning).toEqual({ key: 'machines_unexpected_fencers', params: { value1: '4' } });
  });

  it('a fencers message that contradicts the assignment marks the piste and blocks END', () => {
    const { send, engine } = link('4');
    send('control', { command: 'NEXT' });
    expect(send('fencers', { left: { fencer: { id: 'xxxx' } }, right: { fencer: { id: 'b1000001' } } }).mismatchWarning).toEqual({
      key: 'machines_fencers_mismatch',
      params: { value1: '4', value2: 'xxxx', value3: 'b1000001' },
    });
    expect(engine.getPiste('4')!.fencerMismatch).toBe(true);
    send('score', { right: { score: 15 }, left: { score: 3 } });
    expect(send('control', { command: 'END' }).publish.map((m) => JSON.parse(m.payload).command)).toEqual(['NAK']);
  });

  it('a reserve from the score sheet: the match settings are written and the leg goes out with the reserve', () => {
    const { send, register } = link('5');
    const next = send('control', { command: 'NEXT' });
    // Leg 1 of a relay: the clock and the P-card state are set; leg 3 would keep the P-cards.
    expect(next.publish.map((m) => m.topic.split('/')[3])).toEqual(['connection', 'fencers', 'match', 'score', 'clock', 'uw2f', 'record']);
    const r = send('control', { command: 'RESERVE', side: 'left' }, 'scoresheet');
    expect(r.record.map(([k, v]) => [k.split('/').slice(2, 3)[0], v])).toEqual([
      ['matchMeta', { slots123: 0, pBlackAdvantage: 0, sub1: { side: 1, replacedIndex: 2, fromLeg: 1, reason: 'tactical' } }],
    ]);
    expect(JSON.parse(r.publish[0].payload).left.fencer).toEqual({ id: 't2m4', name: 'M. Two4', nation: 'POL' });
    expect(bouts_on_piste(register.read(), EVENTS, '5', REFEREES)[0].left.id).toBe('t2m4');
    expect(send('control', { command: 'RESERVE', side: 'left' }, 'scoresheet').record).toEqual([]);
  });

  it('keeps the live picture for the board, and the will takes the piste offline', () => {
    const { send, engine } = link('4');
    send('control', { command: 'NEXT' });
    send('lights', { right: { green: true, white: false }, left: { red: false, white: true } });
    send('clock', { running: true, time_ms: 95000, time: '1:35' });
    send('score', { right: { score: 3, yellow_card: true }, left: { score: 2, red_cards: 14, black_card: true }, priority: 'l' });
    send('uw2f', { right: { p_card: 2 }, left: { p_card: 7.6 } });
    send('state', { state: 'f' });
    expect(brq2_board_record(engine.getPiste('4')!)).toEqual({
      piste: '4',
      state: 'F',
      weapon: 'F',
      stopwatch: '1:35',
      priority: 'L',
      context: 'T4 · #1',
      right: { name: 'B. Bravo1', nation: 'GER', score: '3', status: 'U', yellow: true, red: false, light: true, white: false, pcard: '2' },
      left: { name: 'B. Bravo4', nation: 'GER', score: '2', status: 'E', yellow: false, red: true, light: false, white: true, pcard: '3' },
      source: 'machine',
      updatedAt: 1000,
    });
    const will = engine.onMessage('brisquard/4/apparatus/connection', '{"online":false}', () => [], 3000);
    expect([will.piste, will.liveChanged, engine.getPiste('4')!.online]).toEqual(['4', true, false]);
    expect(engine.onMessage('brisquard/4/apparatus/state', '{"state":"F"}', () => [], 3000).piste).toBeNull();
    expect(engine.onMessage('brisquard/4/software/state', '{"protocol":"BRQ2","state":"F"}', () => [], 3000).piste).toBeNull();
    expect(engine.onMessage('brisquard/4/apparatus/state', '[1]', () => [], 3000).piste).toBeNull();
  });

  it('announces pistes online, with force again, and offline; pistes with wildcards get no topic', () => {
    const engine = new Brq2Engine({ wallClock: () => TS });
    expect(engine.announceOnline([' 1 ', 'A/B', 'x+', '#', ''], 0).map((m) => m.topic)).toEqual(['brisquard/1/software/connection']);
    expect(engine.announceOnline(['1', '2'], 0, false).map((m) => m.topic)).toEqual(['brisquard/2/software/connection']);
    expect(engine.announceOnline(['1'], 0).length).toBe(1);
    expect(engine.offlineAnnouncements(0)).toEqual([
      { topic: 'brisquard/1/software/connection', payload: '{"online":false}', qos: 1, retain: true },
      { topic: 'brisquard/2/software/connection', payload: '{"online":false}', qos: 1, retain: true },
    ]);
    expect(engine.offlineAnnouncements(0)).toEqual([]);
    expect(software_topic('Piste+1', 'record')).toBeNull();
  });
});

describe('the counter and the duplicate filter', () => {
  it('counts to 4294967295 and then 1', () => {
    const c = new Brq2Counter(0xfffffffe);
    expect([c.next(), c.next(), c.next()]).toEqual([0xffffffff, 1, 2]);
  });

  it.each<[string, [string, string, number | null, number | null, number, boolean, boolean][], boolean[]]>([
    [
      'the same seq twice from one sender; from another it passes',
      [
        ['1', 'apparatus', 7, null, 0, false, false],
        ['1', 'apparatus', 7, null, 1, false, false],
        ['1', 'remote', 7, null, 2, false, false],
        ['2', 'apparatus', 7, null, 2, false, false],
      ],
      [false, true, false, false],
    ],
    [
      'no seq and retained messages always pass',
      [
        ['1', 'apparatus', 7, null, 0, false, false],
        ['1', 'apparatus', null, null, 1, false, false],
        ['1', 'apparatus', 7, null, 2, false, true],
      ],
      [false, false, false],
    ],
    [
      'a restart with seq 1 two seconds later by ts passes; one 500 ms later does not',
      [
        ['1', 'apparatus', 40, 10_000, 0, false, false],
        ['1', 'apparatus', 1, 10_500, 1, false, false],
        ['1', 'apparatus', 1, 12_000, 2, false, false],
        ['1', 'apparatus', 1, 12_100, 3, false, false],
      ],
      [false, false, false, true],
    ],
    [
      'without ts the page time counts',
      [
        ['1', 'apparatus', 40, null, 0, false, false],
        ['1', 'apparatus', 3, null, 500, false, false],
        ['1', 'apparatus', 3, null, 1200, false, false],
        ['1', 'apparatus', 3, null, 2300, false, false],
      ],
      [false, false, true, false],
    ],
    [
      'a wrap near 2^32 starts afresh',
      [
        ['1', 'apparatus', 0xffffff10, null, 0, false, false],
        ['1', 'apparatus', 3, null, 1, false, false],
        ['1', 'apparatus', 3, null, 2, false, false],
      ],
      [false, false, true],
    ],
    [
      'an apparatus online resets',
      [
        ['1', 'apparatus', 9, null, 0, false, false],
        ['1', 'apparatus', 9, null, 1, true, false],
      ],
      [false, false],
    ],
  ])('%s', (_, messages, dropped) => {
    const f = new DuplicateFilter();
    expect(messages.map((m) => f.drop(...m))).toEqual(dropped);
  });

  it('forgets a seq after 256 newer ones', () => {
    const f = new DuplicateFilter();
    f.drop('1', 'apparatus', 1000, null, 0, false, false);
    for (let s = 1001; s <= 1255; s++) f.drop('1', 'apparatus', s, null, 0, false, false);
    expect(f.drop('1', 'apparatus', 1000, null, 0, false, false)).toBe(true);
    f.drop('1', 'apparatus', 1256, null, 0, false, false);
    expect(f.drop('1', 'apparatus', 1000, null, 0, false, false)).toBe(false);
  });

  it.each([
    [180000, '3:00'],
    [9990, '0:09.99'],
    [61500.7, '1:01'],
    [-5, '0:00.00'],
  ])('reads %d ms as %s', (ms, text) => expect(clock_text(ms)).toBe(text));
});
