import { describe, expect, it } from 'vitest';

import { action_outcome, chosen_tab, present_tabs, prefetch_paths, type Standing } from './page_frame';

const OUT: Standing = { signedIn: false, paidEntries: false, lanClient: false };
const IN: Standing = { signedIn: true, paidEntries: false, lanClient: false };
const PAID: Standing = { signedIn: true, paidEntries: true, lanClient: false };
const LAN: Standing = { signedIn: false, paidEntries: false, lanClient: true };

describe('tabs', () => {
  it.each([
    [OUT, ['events', 'timetable', 'entries', 'venue', 'settings']],
    [IN, ['events', 'timetable', 'staff', 'venue', 'settings']],
    [PAID, ['events', 'timetable', 'entries', 'registrations', 'staff', 'venue', 'settings']],
    [LAN, ['events', 'timetable', 'venue', 'settings']],
  ])('%j shows %j', (standing, tabs) => {
    expect(present_tabs(standing)).toEqual(tabs);
  });

  it.each([
    ['local-server', null, OUT, 'venue'],
    ['machines', null, IN, 'venue'],
    ['referee-usage', null, IN, 'staff'],
    ['referee-usage', null, OUT, 'events'],
    ['registrations', null, OUT, 'events'],
    ['registrations', null, PAID, 'registrations'],
    ['entries', null, OUT, 'entries'],
    ['entries', null, LAN, 'events'],
    ['delete', null, LAN, 'settings'],
    ['visibility', 'timetable', IN, 'events'],
    ['', 'timetable', IN, 'timetable'],
    ['', 'staff', OUT, 'events'],
    ['nowhere', null, IN, 'events'],
    ['', null, IN, 'events'],
  ])('anchor %j (kept %j) for %j selects %s', (anchor, kept, standing, tab) => {
    expect(chosen_tab(anchor, kept, present_tabs(standing))).toBe(tab);
  });
});

describe('the action protocol', () => {
  it.each([
    ['remove', false, { gone: true }, true, { kind: 'gone', deleteFromVault: false }],
    ['delete', true, { gone: true }, true, { kind: 'gone', deleteFromVault: true }],
    ['delete', true, { gone: true }, false, { kind: 'gone', deleteFromVault: false }],
    ['add', true, { done: 'added', id: 'e1' }, true, { kind: 'answered', held: null, notice: 'notice_added', reset: true }],
    ['rename', true, { done: 'renamed' }, false, { kind: 'answered', held: null, notice: null, reset: true }],
    [
      'add',
      false,
      { problem: 'This competition already has Senior Men’s Foil.' },
      false,
      { kind: 'answered', held: { problem: 'This competition already has Senior Men’s Foil.' }, notice: null, reset: false },
    ],
    ['remove', false, { removing: 'e1' }, false, { kind: 'answered', held: { removing: 'e1' }, notice: null, reset: false }],
    [
      'change',
      false,
      { changing: { name: 'Typed' }, problem: 'x' },
      false,
      { kind: 'answered', held: { changing: { name: 'Typed' }, problem: 'x' }, notice: null, reset: false },
    ],
  ])('%s ok=%s %j (desktop %s)', (action, ok, answer, desktop, outcome) => {
    expect(action_outcome(action, ok, answer, desktop)).toEqual(outcome);
  });

  it('fetches ahead the page of every event with an id', () => {
    expect(prefetch_paths('c1', [{ id: 'e1' }, { id: '' }, {}, { id: 'e2' }])).toEqual(['/competitions/c1/events/e1', '/competitions/c1/events/e2']);
  });
});
