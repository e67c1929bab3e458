import { describe, expect, it } from 'vitest';

import type { Json } from '../../log/entry';
import { LogRegister } from '../../log/register';
import { key_value_pair } from '../../log/keys';
import {
  DEFAULT_ROUNDS,
  event_rounds,
  group_stages,
  insert_round,
  match_preset,
  match_team_preset,
  move_stage,
  normalize_rounds,
  PRESETS,
  TEAM_PRESETS,
  type RoundSpec,
} from './rounds';

const P = (hits = 5, more = {}): RoundSpec => ({ kind: 'pools', hits, ...more });
const C = (keep: number | null = 75, more = {}): RoundSpec => ({ kind: 'cut', keep, ...more });
const D = (more = {}): RoundSpec => ({ kind: 'de', hits: 15, third: false, ...more });

describe('normalize_rounds', () => {
  it.each<[string, RoundSpec[], RoundSpec[]]>([
    ['an empty list is the default', [], [...DEFAULT_ROUNDS]],
    ['a cut first is dropped', [C(), P(), D()], [P(), D()]],
    ['two cuts in a row keep the first', [P(), C(50), C(10), D()], [P(), C(50), D()]],
    ['a cut after a DE is dropped', [P(), D({ to: 32 }), C(), D()], [P(), D({ to: 32 }), D()]],
    ['a trailing cut is dropped', [P(), C()], [P()]],
    ['to 32 with repechage 32 loses the repechage', [P(), D({ to: 32, repechage: 32 }), D()], [P(), D({ to: 32 }), D()]],
    ['to 32 keeps repechage 64', [P(), D({ to: 32, repechage: 64 }), D()], [P(), D({ repechage: 64, to: 32 }), D()]],
    ['placement 16 with repechage 32 becomes 8', [P(), D({ placement: 16, repechage: 32 })], [P(), D({ third: true, placement: 8, repechage: 32 })]],
    ['a placement sets third', [D({ placement: 8 })], [D({ third: true, placement: 8 })]],
    ['a to clears third and placement', [D({ third: true, to: 16, placement: 8 }), D()], [D({ to: 16 }), D()]],
    ['rounds after a final DE are dropped', [P(), D(), P(), D()], [P(), D()]],
    ['a seventh pools round is dropped', [P(), P(), P(), P(), P(), P(), P(), D()], [P(), P(), P(), P(), P(), P(), D()]],
    [
      'exempt on the first round is dropped; only the first later one keeps it',
      [P(5, { exempt: 4 }), P(5, { exempt: 8 }), D({ exempt: 2 })],
      [P(), P(5, { exempt: 8 }), D()],
    ],
    [
      'flags are kept only when true',
      [P(5, { alone: false, wheelchair: true, banded: false }), C(75, { percent: false, barrage: true }), D()],
      [P(5, { wheelchair: true }), C(75, { barrage: true }), D()],
    ],
  ])('%s', (_, list, expected) => {
    expect(normalize_rounds(list)).toEqual(expected);
  });

  it('applies every rule to one list', () => {
    const list: RoundSpec[] = [
      C(),
      P(5, { exempt: 3, alone: true }),
      C(80, { percent: true }),
      C(10),
      D({ to: 64, bypass: 8, repechage: 16, fieBands: true, videoFrom: 0, callRoomFrom: 16, callRoomMinutes: 20 }),
      C(),
      P(4, { exempt: 16 }),
      D({ to: 7, bypass: 4 }),
      D({ to: 8, repechage: 32, exempt: 2, videoFrom: 8, callRoomMinutes: 30 }),
      P(3),
      P(3),
      P(3),
      P(3),
      P(3),
      D({ placement: 32, repechage: 64 }),
      P(5),
    ];
    expect(normalize_rounds(list)).toEqual([
      P(5, { alone: true }),
      C(80, { percent: true }),
      D({ to: 64, bypass: 8, fieBands: true, callRoomFrom: 16, callRoomMinutes: 20 }),
      P(4, { exempt: 16 }),
      D(),
    ]);
    // The bad `to` made the fourth round a final DE; without it eight stages are the limit.
    const long = [P(), D({ to: 64 }), P(), D({ to: 32 }), P(), D({ to: 16 }), P(), D({ to: 8, repechage: 32, videoFrom: 8 }), D()];
    expect(normalize_rounds(long)).toEqual(long.slice(0, 8));
  });

  it('keeps every preset as it is, and matches it back', () => {
    for (const preset of PRESETS) {
      expect(normalize_rounds(preset.rounds), preset.id).toEqual(preset.rounds);
      expect(match_preset(preset.rounds)?.id).toBe(preset.id);
    }
    for (const preset of TEAM_PRESETS) {
      expect(normalize_rounds(preset.rounds), preset.id).toEqual(preset.rounds);
      expect(match_team_preset(preset.rounds)?.id).toBe(preset.id);
    }
  });

  it('matches presets by what the grid shows, and team presets by their exact text', () => {
    expect(match_preset([P(5, { wheelchair: true }), D({ videoFrom: 16 })])?.id).toBe('standard');
    expect(match_preset([P(5, { banded: true }), D()])).toBeNull();
    expect(match_preset([P(5), C(75), D()])).toBeNull();
    expect(match_team_preset([{ kind: 'de', hits: 45, third: false, placement: 8 }])?.id).toBe('team_de_8');
    expect(match_team_preset([{ kind: 'de', hits: 45, third: true, placement: 8, videoFrom: 4 }])).toBeNull();
  });
});

describe('editing the rounds', () => {
  it('inserts rounds where asked, clamped, as qualifying DEs before the end', () => {
    expect(insert_round([P(), D()], 1, 'de')).toEqual([P(), D({ to: 16 }), D()]);
    expect(insert_round([P()], 9, 'de')).toEqual([P(), D()]);
    expect(insert_round([P(), D()], -3, 'pools')).toEqual([P(), P(), D()]);
    expect(insert_round([P(), D()], 1, 'cut')).toEqual([P(), C(null), D()]);
    expect(insert_round([P(), D()], 0, 'cut')).toEqual([P(), D()]);
  });

  it('groups a pools round with its cut', () => {
    expect(group_stages([P(), C(), D({ to: 32 }), P(), D()])).toEqual([
      { first: 0, last: 1 },
      { first: 2, last: 2 },
      { first: 3, last: 3 },
      { first: 4, last: 4 },
    ]);
  });

  it('moves a stage past another unless one is a final DE or locked', () => {
    const list = [P(5), C(), D({ to: 32 }), P(4), D()];
    expect(move_stage(list, 0, 1)).toEqual([D({ to: 32 }), P(5), C(), P(4), D()]);
    expect(move_stage(list, 3, -2)).toEqual([P(4), D({ to: 32 }), P(5), C(), D()]);
    expect(move_stage(list, 3, 1)).toEqual(list);
    expect(move_stage(list, 1, 1)).toEqual(list);
    expect(move_stage(list, 0, 1, [true, true, false, false, false])).toEqual(list);
    expect(move_stage(list, 2, 1, [false, false, false, true, false])).toEqual(list);
  });
});

describe('event_rounds', () => {
  const log = (pairs: [string, unknown][]) => {
    const r = new LogRegister('t.1');
    for (const [key, value] of pairs) r.write(key, value as never);
    return r.read();
  };
  it.each<[string, [string, unknown][], RoundSpec[]]>([
    ['nothing stored', [], [P(5), D()]],
    ['the older keys', [key_value_pair('format', 'e', { pools: 2 }), key_value_pair('targets', 'e', { rounds: [5, 4] })], [P(5), P(4), D()]],
    ['older keys without a DE', [key_value_pair('format', 'e', { pools: 1, de: false }), key_value_pair('targets', 'e', { pool: 4, de: 10 })], [P(4)]],
    ['rounds win', [key_value_pair('format', 'e', { pools: 2 }), key_value_pair('rounds', 'e', [C(), P(3), C(), D()] as unknown as Json)], [P(3), C(), D()]],
    [
      'unreadable rounds fall back',
      [key_value_pair('targets', 'e', { de: 10 }), key_value_pair('rounds', 'e', [P(3), { kind: 'cut' }] as unknown as Json)],
      [P(5), D({ hits: 10 })],
    ],
  ])('%s', (_, pairs, expected) => {
    expect(event_rounds(log(pairs), 'e')).toEqual(expected);
  });
});
