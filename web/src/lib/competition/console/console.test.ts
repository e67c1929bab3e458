import { describe, expect, it } from 'vitest';

import { fencer_id, TestEvent, tr } from '../../../../test/competition_event';
import { entry } from '../../../../test/entries';
import { LogRegister } from '../../log/register';
import { PRESETS } from '../event/rounds';
import { say } from '../pools/texts';
import { event_results } from '../results/results';
import { sparring_result } from '../sparring/sparring';
import { conflict_prompt, disagreements } from './conflicts';
import { next_step, type NextInput } from './next_step';
import { status_line, type StatusInput } from './status_line';
import { console_tabs, opening_tab, type TabInput } from './tabs';

const rounds = (id: string) => PRESETS.find((p) => p.id === id)!.rounds;

function tabs_of(ev: TestEvent, more: Partial<TabInput> = {}) {
  const stages = ev.stages();
  const input: TabInput = { team: false, sparring: false, stages, anyoneHere: true, result: event_results(ev.log, ev.eventId, stages), ...more };
  return { stages, input, tabs: console_tabs(input) };
}
const ids = (ev: TestEvent, more: Partial<TabInput> = {}) => tabs_of(ev, more).tabs.map((t) => `${t.id}:${say(tr, t.label)}`);

describe('console_tabs', () => {
  it.each([
    [
      'standard, nothing drawn, nobody here',
      () => new TestEvent(rounds('standard'), 6),
      { anyoneHere: false },
      ['entries:Fencers', 'format:Format', 'pools:Pools'],
    ],
    ['standard, nothing drawn', () => new TestEvent(rounds('standard'), 6), {}, ['entries:Fencers', 'format:Format', 'pools:Pools', 'cards:Cards']],
    [
      'standard, pools drawn: the tableau shows, and the results once a bout is in',
      () => {
        const ev = new TestEvent(rounds('standard'), 6);
        ev.draw_pools(1, [6]);
        return ev;
      },
      {},
      ['entries:Fencers', 'format:Format', 'pools:Pools', 'elimination:Direct elimination', 'cards:Cards'],
    ],
    [
      'fie_world_cup after the pools: the second table waits for the first',
      () => {
        const ev = new TestEvent(rounds('fie_world_cup'), 24);
        ev.draw_pools(1, [8]);
        ev.score_pools(1);
        return ev;
      },
      {},
      ['entries:Fencers', 'format:Format', 'pools:Pools', 'elimination:Direct elimination 1', 'cards:Cards'],
    ],
    [
      'two_pools: rounds by number, the second shown before the first is drawn',
      () => new TestEvent(rounds('two_pools'), 6),
      {},
      ['entries:Fencers', 'format:Format', 'pools:Round 1', 'pools-2:Round 2', 'cards:Cards'],
    ],
    [
      'team: the entries are teams',
      () => new TestEvent(rounds('standard'), 6),
      { team: true },
      ['entries:Teams', 'format:Format', 'pools:Pools', 'cards:Cards'],
    ],
  ] as const)('%s', (_name, make, more, want) => {
    expect(ids(make(), more)).toEqual(want);
  });

  it('puts a final result first', () => {
    const ev = new TestEvent(rounds('de_only'), 4);
    ev.make_table(1);
    ev.play(1);
    expect(ids(ev)).toEqual(['results:Results', 'entries:Fencers', 'format:Format', 'elimination:Direct elimination', 'cards:Cards']);
  });

  it('gives open sparring its bouts instead of format and stages, and results once a bout exists', () => {
    const ev = new TestEvent([], 3);
    expect(ids(ev, { sparring: true, result: sparring_result(ev.log, ev.eventId) })).toEqual(['entries:Fencers', 'bouts:Bouts', 'cards:Cards']);
    ev.write([[`event/ev/sparring/b1`, { a: fencer_id(1), b: fencer_id(2), hits: [5, 3], winner: 0, at: '2026-01-01T10:00:00Z' }]]);
    expect(ids(ev, { sparring: true, result: sparring_result(ev.log, ev.eventId) })).toEqual([
      'entries:Fencers',
      'bouts:Bouts',
      'cards:Cards',
      'results:Results',
    ]);
  });
});

describe('opening_tab', () => {
  const two_rounds = () => {
    const ev = new TestEvent(rounds('two_pools'), 9);
    ev.draw_pools(1, [9]);
    ev.score_pools(1);
    return ev;
  };
  it.each([
    ['ranking opens the first pools tab', two_rounds, 'ranking', null, 'pools'],
    ['ranking-2 opens that round', two_rounds, 'ranking-2', null, 'pools-2'],
    ['a tab by name', two_rounds, 'format', null, 'format'],
    ['de-2-… opens the second table', () => new TestEvent(rounds('fie_world_cup'), 6), 'de-2-64-3', null, 'entries'],
    ['de-… without a number opens the first table', () => new TestEvent(rounds('de_only'), 6), 'de-x', null, 'elimination'],
    ['an unknown fragment goes by the state: a complete round opens the next', two_rounds, 'top', null, 'pools-2'],
    ['a tab not shown opens the entries', two_rounds, 'elimination', null, 'entries'],
    ['the tab kept across a language change, without a fragment', two_rounds, '', 'format', 'format'],
    ['the fragment wins over the kept tab', two_rounds, 'pools', 'format', 'pools'],
    ['nothing drawn: the entries', () => new TestEvent(rounds('standard'), 6), '', null, 'entries'],
    [
      'the last drawn stage while it is fenced',
      () => {
        const ev = new TestEvent(rounds('two_pools'), 9);
        ev.draw_pools(1, [9]);
        return ev;
      },
      '',
      null,
      'pools',
    ],
    [
      'a final result: the results',
      () => {
        const ev = new TestEvent(rounds('de_only'), 4);
        ev.make_table(1);
        ev.play(1);
        return ev;
      },
      '',
      null,
      'results',
    ],
  ] as const)('%s', (_name, make, fragment, kept, want) => {
    const { stages, input, tabs } = tabs_of(make());
    expect(opening_tab(fragment, kept, tabs, stages, input.result)).toBe(want);
  });

  it('opens a later table by its number once it shows', () => {
    const ev = new TestEvent(rounds('bf_format_5'), 6);
    ev.draw_pools(1, [6]);
    ev.score_pools(1);
    ev.make_table(2);
    ev.play(2);
    const { stages, input, tabs } = tabs_of(ev);
    expect(opening_tab('de-2-32-1', null, tabs, stages, input.result)).toBe('elimination-2');
    expect(opening_tab('', null, tabs, stages, input.result)).toBe('elimination-2');
  });
});

describe('next_step', () => {
  const input = (ev: TestEvent, more: Partial<NextInput> = {}): NextInput => {
    const stages = ev.stages();
    const entered = new Set(ev.log.keys());
    const here = [...entered].filter((k) => k.includes('/present/') && ev.log.get(k)![0].value === true).length;
    return {
      sparring: false,
      entered: [...entered].filter((k) => k.includes('/fencer/')).length,
      here,
      sparringBouts: 0,
      stages,
      result: event_results(ev.log, ev.eventId, stages),
      firstOrder: here,
      ...more,
    };
  };
  const said = (n: NextInput) => {
    const s = next_step(n);
    return `${say(tr, s.text)} → ${s.tab}`;
  };

  it.each([
    ['no fencers', () => new TestEvent(rounds('standard'), 0), {}, 'add the fencers who’ve entered. → entries'],
    [
      '2 here: check in, the draw would refuse',
      () => new TestEvent(rounds('standard'), 5, { here: (i) => i <= 2 }),
      {},
      'check them in as they arrive: 5 entered. → entries',
    ],
    ['3 here: draw', () => new TestEvent(rounds('standard'), 5, { here: (i) => i <= 3 }), {}, 'draw the pools: 3 here. → pools'],
    ['3 here but 2 to draw (one exempt)', () => new TestEvent(rounds('standard'), 5), { firstOrder: 2 }, 'check them in as they arrive: 5 entered. → entries'],
    ['a first table with 2 to seed', () => new TestEvent(rounds('de_only'), 2), {}, 'make the tableau. → elimination'],
    [
      'a first table with 1 to seed',
      () => new TestEvent(rounds('de_only'), 2, { here: (i) => i === 1 }),
      {},
      'check them in as they arrive: 2 entered. → entries',
    ],
    [
      'one bout to come',
      () => {
        const ev = new TestEvent(rounds('standard'), 3);
        ev.draw_pools(1, [3]);
        const b = ev.pools(1).pools[0].bouts[0];
        ev.write([[b.key, { hits: [5, 1], winner: 0 }]]);
        const c = ev.pools(1).pools[0].bouts[1];
        ev.write([[c.key, { hits: [5, 1], winner: 0 }]]);
        return ev;
      },
      {},
      '1 pool bout still to come in. → pools',
    ],
    [
      'pool bouts to come',
      () => {
        const ev = new TestEvent(rounds('standard'), 6);
        ev.draw_pools(1, [6]);
        return ev;
      },
      {},
      '15 pool bouts still to come in. → pools',
    ],
    [
      'the pools in: make the tableau',
      () => {
        const ev = new TestEvent(rounds('standard'), 6);
        ev.draw_pools(1, [6]);
        ev.score_pools(1);
        return ev;
      },
      {},
      'make the tableau. → elimination',
    ],
    [
      'the pools in: the next round',
      () => {
        const ev = new TestEvent(rounds('two_pools'), 6);
        ev.draw_pools(1, [6]);
        ev.score_pools(1);
        return ev;
      },
      {},
      'draw the next round of pools. → pools-2',
    ],
    [
      'a table being fenced',
      () => {
        const ev = new TestEvent(rounds('de_only'), 4);
        ev.make_table(1);
        return ev;
      },
      {},
      'fence the direct elimination. → elimination',
    ],
    [
      'over',
      () => {
        const ev = new TestEvent(rounds('de_only'), 4);
        ev.make_table(1);
        ev.play(1);
        return ev;
      },
      {},
      'it’s over: the results are ready. → results',
    ],
    [
      'pools only, all in',
      () => {
        const ev = new TestEvent(rounds('pools_only'), 4);
        ev.draw_pools(1, [4]);
        ev.score_pools(1);
        return ev;
      },
      {},
      'it’s over: the results are ready. → results',
    ],
  ] as const)('%s', (_name, make, more, want) => {
    expect(said(input(make(), more))).toBe(want);
  });

  it('counts the barrage bouts at an exact cut', () => {
    const ev = new TestEvent(
      [
        { kind: 'pools', hits: 5 },
        { kind: 'cut', keep: 1, barrage: true },
        { kind: 'de', hits: 15, third: false },
      ],
      3,
    );
    ev.draw_pools(1, [3]);
    // Each wins one bout 5–4: all three level on place 1 for one spot.
    const [x, y, z] = ev.pools(1).pools[0].bouts;
    ev.write([
      [x.key, { hits: [5, 4], winner: 0 }],
      [y.key, { hits: [4, 5], winner: 1 }],
      [z.key, { hits: [5, 4], winner: 0 }],
    ]);
    const n = input(ev);
    expect(n.stages[0].kind === 'pools' && n.stages[0].barrage !== null).toBe(true);
    expect(said(n)).toBe('3 barrage bouts still to come in. → pools');
  });

  it.each([
    [1, 0, 0, 'Add at least two fencers to start recording bouts. → entries'],
    [4, 1, 0, 'Record open sparring bouts between the 4 fencers. → bouts'],
    [4, 3, 0, 'Record open sparring bouts between the 3 fencers. → bouts'],
    [4, 3, 1, '1 sparring bout recorded. Keep logging bouts as they finish. → bouts'],
    [4, 3, 7, '7 sparring bouts recorded. Keep logging bouts as they finish. → bouts'],
  ])('open sparring with %i entered, %i here, %i bouts', (entered, here, bouts, want) => {
    const n: NextInput = { sparring: true, entered, here, sparringBouts: bouts, stages: [], result: null, firstOrder: 0 };
    expect(said(n)).toBe(want);
  });
});

describe('status_line', () => {
  const base: StatusInput = { open: true, failed: false, busy: false, signedIn: true, expired: false, refused: 0, connected: true, waiting: 0 };
  const line = (more: Partial<StatusInput>) => {
    const l = status_line({ ...base, ...more });
    return l === null ? null : l.texts.map((t) => say(tr, t)).join(' ');
  };
  it.each([
    ['not open, whatever else', { open: false, failed: true }, 'Loading…'],
    ['a failed write before anything pending', { failed: true, busy: true }, 'This laptop couldn’t save your last change. Reload the page and type it again.'],
    ['pending, even signed out', { busy: true, signedIn: false }, 'Saving…'],
    ['signed out', { signedIn: false, connected: false, waiting: 3 }, null],
    ['expired before refused', { expired: true, refused: 2 }, 'Session expired. Saved safely on this laptop; sign in again to resume syncing to vanto.'],
    [
      'refused while connected',
      { refused: 1 },
      'Some changes were not accepted online. They are still on this laptop. Check and re-enter them before relying on another device or publishing results.',
    ],
    ['refused but cut off', { refused: 1, connected: false }, 'No connection. Saved locally. It’s sent when you’re back online.'],
    ['connected, nothing waiting', {}, 'Saved locally and online.'],
    ['connected with entries waiting', { waiting: 2 }, 'No connection. Saved locally, 2 to send. It’s sent when you’re back online.'],
    ['cut off', { connected: false, waiting: 1 }, 'No connection. Saved locally, 1 to send. It’s sent when you’re back online.'],
    [
      'the host laptop follows its upload link',
      { uplink: { status: 'offline', pending: 4 } },
      'No connection. Saved locally, 4 to send. It’s sent when you’re back online.',
    ],
    ['the host laptop’s link online', { connected: false, waiting: 9, uplink: { status: 'online', pending: 0 } }, 'Saved locally and online.'],
    [
      'the host laptop’s link expired',
      { uplink: { status: 'auth_expired', pending: 0 } },
      'Session expired. Saved safely on this laptop; sign in again to resume syncing to vanto.',
    ],
  ] as const)('%s', (_name, more, want) => {
    expect(line(more)).toBe(want);
  });
});

describe('disagreements', () => {
  it('asks only about heads that hold different values, each choice writing its head’s value', () => {
    const log = new LogRegister('dev.a', [
      entry('dev.a/000001', 'event/ev/where/de/t1/8/1', { piste: '3' }),
      entry('dev.b/000001', 'event/ev/where/de/t1/8/1', { piste: '3' }),
      entry('dev.a/000002', 'event/ev/present/f1', true),
      entry('dev.b/000002', 'event/ev/present/f1', false),
    ]).read();
    const found = disagreements(log, 'ev');
    expect(found.map(([k]) => k)).toEqual(['event/ev/present/f1']);
    const prompt = conflict_prompt(tr, log, 'ev', found[0][0], found[0][1], 'dev.a');
    expect(prompt.heading).toBe('Two devices disagree about whether a fencer since removed is here. Which is right?');
    expect(prompt.choices.map((c) => c.text.replace(/^(\w+ ?\w*), \d\d:\d\d/, '$1, HH:MM'))).toEqual([
      'here, HH:MM, typed on this laptop',
      'not here, HH:MM, typed in another tab or on another of your devices',
    ]);
    expect(prompt.choices[1].write).toEqual(['event/ev/present/f1', false]);
  });
});
