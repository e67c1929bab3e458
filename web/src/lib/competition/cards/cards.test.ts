import { describe, expect, it } from 'vitest';

import { bout_of, fencer_id, TestEvent, tr } from '../../../../test/competition_event';
import { DE_ONLY } from '../../../../test/dispatch_fixture';
import type { Json } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { say, type Said } from '../pools/texts';
import { main_round_name, placement_name, repechage_round_name, final_round_name } from '../tableau/round_names';
import { de_key } from '../tableau/keys';
import { out_key } from '../pools/keys';
import { bout_name_label, card_bout_name, event_bouts, type CardBout } from './bout_names';
import {
  black_card_notices,
  bout_after_fencer_change,
  card_detail,
  card_form_choices,
  card_id,
  card_list,
  exclude_after_black,
  note_card,
  take_back_card,
  take_back_label,
} from './cards';
import { card_key } from './keys';

const POOLS_DE = [
  { kind: 'pools', hits: 5 },
  { kind: 'de', hits: 15, third: false },
];
const said = (s: Said | string) => (typeof s === 'string' ? s : say(tr, s));

describe('noting cards', () => {
  const ev = new TestEvent(POOLS_DE, 4);
  const note = (hex: string, more: Record<string, unknown> = {}) =>
    note_card(tr, ev.log, {
      eventId: ev.eventId,
      fencer: fencer_id(1),
      colour: 'yellow',
      at: 'Pool 1, bout 2',
      by: 'Desk',
      now: Date.UTC(2026, 5, 6, 9, 30),
      random_hex: () => hex,
      ...more,
    });

  it('gives two cards of one millisecond different ids that sort by the time they were noted', () => {
    const [[a, value]] = note('0000ffff');
    const [[b]] = note('ffff0000');
    const [[later]] = note('00000000', { now: Date.UTC(2026, 5, 6, 9, 30, 0, 1) });
    expect(a).toBe(card_key(ev.eventId, '2026-06-06T09:30:00.000Z-0000ffff'));
    expect(a).not.toBe(b);
    expect([later, b, a].sort()).toEqual([a, b, later]);
    expect(value).toEqual({ fencer: fencer_id(1), colour: 'yellow', at: 'Pool 1, bout 2', by: 'Desk' });
    expect(card_id(0, 'abcd1234')).toBe('1970-01-01T00:00:00.000Z-abcd1234');
  });

  it.each([
    [{ fencer: 'nobody' }, 'Pick the fencer who got the card.'],
    [{ colour: 'green' }, 'Pick one of the cards.'],
  ])('refuses %j', (bad, text) => expect(() => note('12345678', bad)).toThrow(text));
});

describe('the card list', () => {
  const ev = new TestEvent(POOLS_DE, 3);
  const card = (id: string, value: Json) => ev.write([[card_key(ev.eventId, id), value]]);
  card('2026-06-06T10:00:00.000Z-bbbbbbbb', { fencer: fencer_id(2), colour: 'red', at: 'DE 2, Table of 16, bout 3', by: '' });
  card('2026-06-06T09:00:00.000Z-aaaaaaaa', { fencer: fencer_id(3), colour: 'black', at: '', by: 'Desk' });
  card('2026-06-06T09:30:00.000Z-cccccccc', { fencer: fencer_id(1), colour: 'green', at: '', by: '' });
  card('2026-06-06T09:40:00.000Z-dddddddd', { fencer: fencer_id(1), colour: 'yellow', at: '' });
  ev.write([key_value_pair('fencer', ev.eventId, fencer_id(3), null)]);

  it('lists readable cards in the order noted, a removed fencer with an empty name', () => {
    const list = card_list(ev.log, ev.eventId);
    expect(list.map((c) => [c.colour, c.name])).toEqual([
      ['black', ''],
      ['red', 'Ann FAM2'],
    ]);
    expect(card_detail(tr, list[1])).toBe('DE 2, Table of 16, bout 3');
    expect(say(tr, take_back_label(list[1]))).toBe('Take back Ann FAM2’s Red card');
    expect(take_back_card(ev.eventId, list[1].id)).toEqual([[card_key(ev.eventId, list[1].id), null]]);
  });
});

describe('bout names', () => {
  const t = (key: string, number: number, name = main_round_name(Number(key.split('/')[0]))) => ({ key, number, ...name });
  it.each<[CardBout, string]>([
    [{ kind: 'pool', rounds: 1, round: 1, pool: 3, bout: 4 }, 'Pool 3, bout 4'],
    [{ kind: 'pool', rounds: 2, round: 2, pool: 1, bout: 10 }, 'Round 2, pool 1, bout 10'],
    [{ kind: 'table', tables: 1, ordinal: 1, bout: t('16/3', 3) }, 'Table of 16, bout 3'],
    [{ kind: 'table', tables: 1, ordinal: 1, bout: t('4/2', 2) }, 'Semi-finals, bout 2'],
    [{ kind: 'table', tables: 1, ordinal: 1, bout: t('2/1', 1) }, 'Final'],
    [{ kind: 'table', tables: 1, ordinal: 1, bout: t('f/2/1', 1, final_round_name(2)) }, 'Final'],
    [{ kind: 'table', tables: 1, ordinal: 1, bout: t('3/1', 1, placement_name(3, 4, 2)) }, 'Third place'],
    [{ kind: 'table', tables: 1, ordinal: 1, bout: t('p/5-6/2/1', 1, placement_name(5, 6, 2)) }, '5th–6th place'],
    [{ kind: 'table', tables: 1, ordinal: 1, bout: t('p/5-8/4/2', 2, placement_name(5, 8, 4)) }, '5th–8th semi-finals, bout 2'],
    [{ kind: 'table', tables: 1, ordinal: 1, bout: t('r/1/2', 2, repechage_round_name(1)) }, 'Repêchage round 1, bout 2'],
    [{ kind: 'table', tables: 2, ordinal: 2, bout: t('8/1', 1) }, 'DE 2, Table of 8, bout 1'],
    [
      { kind: 'sparring', round: { name: '5-touch sparring', label: { key: 'sparring_round_target', params: { value1: 5 } } }, number: 3 },
      '5-touch sparring #3',
    ],
    [{ kind: 'sparring', round: { name: 'Club night', label: 'Club night' }, number: 1 }, 'Club night #1'],
  ])('%j is %s, read back in the page’s language', (bout, name) => {
    const got = card_bout_name(bout);
    expect(got.name).toBe(name);
    expect(say(tr, got.label)).toBe(name);
    expect(said(bout_name_label(name))).toBe(name);
  });

  it('shows a name no table gives as it is stored', () => expect(bout_name_label('Poule 3, assaut 2')).toBe('Poule 3, assaut 2'));
});

describe('a black card', () => {
  function black(ev: TestEvent, fencer: number) {
    ev.write([[card_key(ev.eventId, `2026-06-06T09:00:00.000Z-${fencer}`), { fencer: fencer_id(fencer), colour: 'black', at: '', by: '' }]]);
    return black_card_notices(card_list(ev.log, ev.eventId), ev.stages());
  }

  it('loses the fencer’s ready table bout by exclusion, and the notice goes', () => {
    const ev = new TestEvent(DE_ONLY, 8);
    const table = ev.make_table(1);
    const [notice] = black(ev, 8);
    expect([say(tr, notice.text), say(tr, notice.button)]).toEqual(['Ann FAM8 has a black card.', 'Exclude Ann FAM8']);
    const writes = exclude_after_black(ev.log, ev.eventId, ev.stages(), fencer_id(8));
    expect(writes).toEqual([[de_key(ev.eventId, table.id, '8/1'), { fencers: [fencer_id(1), fencer_id(8)], hits: null, winner: 0, out: 'excluded' }]]);
    ev.write(writes);
    expect(black_card_notices(card_list(ev.log, ev.eventId), ev.stages())).toEqual([]);
    expect(bout_of(ev.table(1), '8/1').winner).toBe('top');
  });

  it('takes the fencer out of the pools while they are the latest drawn stage', () => {
    const ev = new TestEvent(POOLS_DE, 6);
    const drawn = ev.draw_pools(1, [3, 3]);
    black(ev, 2);
    const writes = exclude_after_black(ev.log, ev.eventId, ev.stages(), fencer_id(2));
    expect(writes).toEqual([[out_key(ev.eventId, drawn.id, fencer_id(2)), 'excluded']]);
    ev.write(writes);
    expect(exclude_after_black(ev.log, ev.eventId, ev.stages(), fencer_id(2))).toEqual([]);
  });

  it.each([
    ['a later stage is drawn and their table bout is not ready', POOLS_DE, 7],
    ['no pools are drawn and they have no ready bout', DE_ONLY, 7],
  ])('writes nothing when %s', (_why, rounds, n) => {
    const ev = new TestEvent(rounds, n);
    if (rounds === POOLS_DE) {
      ev.draw_pools(1, [4, 3]);
      ev.score_pools(1);
      ev.make_table(2);
    } else ev.make_table(1);
    // The best seed has a bye in a table of 8 for seven.
    const best = ev.stages().at(-1)!.kind === 'de' ? (ev.table(ev.stages().length).seeds[0].id as string) : fencer_id(1);
    expect(black(ev, Number(best.slice(1)))).toHaveLength(1);
    expect(exclude_after_black(ev.log, ev.eventId, ev.stages(), best)).toEqual([]);
  });

  it('offers nothing for a P-black', () => {
    const ev = new TestEvent(DE_ONLY, 4);
    ev.make_table(1);
    ev.write([[card_key(ev.eventId, 'x'), { fencer: fencer_id(1), colour: 'p-black', at: '', by: '' }]]);
    expect(black_card_notices(card_list(ev.log, ev.eventId), ev.stages())).toEqual([]);
  });
});

describe('the card form', () => {
  const ev = new TestEvent(DE_ONLY, 4);
  ev.make_table(1);
  const bouts = event_bouts(ev.stages());
  const fencers = [1, 2, 3, 4].map((i) => ({ id: fencer_id(i), name: `F${i}`, present: i !== 4 }));

  it('offers the fencers here, the cards but P-yellow, and the chosen fencer’s bouts', () => {
    const choices = card_form_choices(fencers, bouts, fencer_id(1));
    expect(choices.fencers.map((f) => f.id)).toEqual([fencer_id(1), fencer_id(2), fencer_id(3)]);
    expect(choices.colours.map((c) => c.colour)).toEqual(['yellow', 'red', 'black', 'p-red', 'p-black']);
    expect(choices.bouts!.map((b) => said(b.label))).toEqual(['Not against a bout', 'Semi-finals, bout 1']);
    expect(card_form_choices(fencers, [], fencer_id(1)).bouts).toBeNull();
  });

  it('clears the bout when the new fencer is not in it', () => {
    expect(bout_after_fencer_change(bouts, fencer_id(4), 'Semi-finals, bout 1')).toBe('Semi-finals, bout 1');
    expect(bout_after_fencer_change(bouts, fencer_id(2), 'Semi-finals, bout 1')).toBe('');
  });
});
