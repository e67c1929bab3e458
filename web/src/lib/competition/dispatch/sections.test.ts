import { describe, expect, it } from 'vitest';

import { bout_of, ranked_fencer, TestEvent, tr } from '../../../../test/competition_event';
import { DE_ONLY, dispatch_event, referee, venue } from '../../../../test/dispatch_fixture';
import { say } from '../pools/texts';
import { dispatch_key } from './keys';
import { read_dispatch } from './kinds';
import { competition_places } from './places';
import {
  assign_once,
  assign_once_label,
  default_section_choice,
  fill_pistes,
  fill_referees,
  panel_pistes,
  section_choices,
  start_auto_assign,
  stop_auto_assign,
  table_sections,
  through_choices,
} from './sections';

const table_of = (n: number) => {
  const ev = new TestEvent(DE_ONLY, n, { fencer: (i) => ranked_fencer(i, { club: `Club ${i}` }) });
  return { ev, table: ev.make_table(1) };
};

describe('sections of a table', () => {
  const { table } = table_of(64);

  it('are offered for every table after the first, the final left out', () => {
    expect(section_choices(table).map((c) => [c.size, say(tr, c.label)])).toEqual([
      [32, '16 sections'],
      [16, '8 sections'],
      [8, '4 quarters'],
      [4, '2 halves'],
    ]);
  });

  it.each([
    [3, 8],
    [5, 8],
    [8, 16],
    [16, 32],
    [0, 32],
  ])('with %i pistes listed open on the table of %i', (pistes, size) => expect(default_section_choice(section_choices(table), undefined, pistes)).toBe(size));

  it('open on the stored choice when there is one', () => expect(default_section_choice(section_choices(table), 4, 3)).toBe(4));

  it('are each a root bout with its branch in every larger table', () => {
    const [, second] = table_sections(table, 8);
    expect(say(tr, second.name)).toBe('Quarter 2');
    expect(second.bouts.map((b) => b.key)).toEqual([
      '64/9',
      '64/10',
      '64/11',
      '64/12',
      '64/13',
      '64/14',
      '64/15',
      '64/16',
      '32/5',
      '32/6',
      '32/7',
      '32/8',
      '16/3',
      '16/4',
      '8/2',
    ]);
    expect([second.total, second.bestSeed]).toEqual([15, 4]);
  });
});

describe('the sections panel', () => {
  const { ev, table } = table_of(16);
  const sections = table_sections(table, 4);
  const event = dispatch_event(ev);

  it('fills pistes in turn and referees free, then neutral, then least loaded', () => {
    expect(fill_pistes(sections, ['A', 'B', 'C'])).toEqual(['A', 'B']);
    // Half 1 holds seeds 1, 16, 9, 8, 5, 12, 13, 4.
    const refs = [referee('r1', { club: 'Club 9' }), referee('r2'), referee('r3')];
    const picks = fill_referees(event, sections, refs, new Map([['r2', 1]]));
    expect(picks.map((r) => r?.id)).toEqual(['r3', 'r1']);
    expect(fill_referees(event, sections, [refs[1]], new Map()).map((r) => r?.id ?? null)).toEqual(['r2', null]);
  });

  it('prefills the pistes from the settings, else the free venue pistes', () => {
    const comp = venue([event], [], ['1', '2', '3']);
    expect(panel_pistes(null, comp, competition_places(comp))).toBe('1-3');
    expect(panel_pistes({ active: false, pistes: ['7', '8'] }, comp, competition_places(comp))).toBe('7, 8');
  });

  it('assigns once the sections with a piste, keeping the bouts’ own referee without one', () => {
    const assignment = [
      { piste: '5', referee: referee('r1') },
      { piste: '', referee: referee('r2') },
    ];
    expect(say(tr, assign_once_label(sections, assignment))).toBe('Assign once (7 bouts)');
    const writes = assign_once(ev.log, ev.eventId, sections, assignment);
    expect(writes).toHaveLength(7);
    expect(writes[0][1]).toEqual({ piste: '5', referee: 'Ref r1', official: 'r1' });
  });

  it('starts auto-assign with the settings, keeping the referees only when some are left out, and stops it', () => {
    const refs = [referee('r1'), referee('r2'), referee('desk', { desk: true })];
    const form = { pistes: '1-4, 9', through: 8, restMinutes: 5, autoRef: true, stickyRef: false, referees: ['r1', 'r2'] };
    const all = start_auto_assign(ev.log, ev.eventId, table.id, sections, [], form, refs);
    expect(all).toEqual([
      [dispatch_key(ev.eventId, table.id), { active: true, pistes: ['1', '2', '3', '4', '9'], through: 8, restMinutes: 5, autoRef: true, stickyRef: false }],
    ]);
    const some = start_auto_assign(ev.log, ev.eventId, table.id, sections, [], { ...form, referees: ['r2'] }, refs);
    expect((some[0][1] as { referees?: string[] }).referees).toEqual(['r2']);

    ev.write(some);
    ev.write(stop_auto_assign(ev.log, ev.eventId, table.id));
    expect(read_dispatch(ev.log, ev.eventId, table.id)).toMatchObject({ active: false, pistes: ['1', '2', '3', '4', '9'], referees: ['r2'] });
    expect(stop_auto_assign(ev.log, ev.eventId, table.id)).toEqual([]);
  });

  it('offers the tables the table has to run through, and every round', () => {
    expect(through_choices(table).map((c) => [c.value, say(tr, c.label)])).toEqual([
      [16, 'Table of 16 (stop before L8)'],
      [8, 'Quarter-finals (stop before Semis)'],
      [4, 'Semi-finals (stop before Final)'],
      [2, 'All rounds (through Final)'],
    ]);
  });

  it('leaves decided bouts out of the sections', () => {
    ev.decide(1, bout_of(ev.table(1), '16/1'), 'top');
    expect(table_sections(ev.table(1), 4)[0].bouts).toHaveLength(6);
  });
});
