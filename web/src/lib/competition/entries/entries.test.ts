import { describe, expect, it } from 'vitest';

import type { Json } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { compare_import, doubtful_writes, entered_fencers, fresh_fencer_ids, import_writes, used_fencer_ids, type FencerValue } from './entries';
import { import_entries, parse_import_text, type ImportEntry } from './import_text';

const E = 'ev';
const f = (given: string, family: string, more: Partial<FencerValue> = {}): FencerValue => ({
  given,
  family,
  club: '',
  nation: '',
  licence: '',
  rank: null,
  ...more,
});

function register(fencers: Record<string, FencerValue | Json>): LogRegister {
  const r = new LogRegister('t.1');
  for (const [id, value] of Object.entries(fencers)) r.write(...key_value_pair('fencer', E, id, value as Json));
  return r;
}

describe('entered_fencers', () => {
  it('lists fencers that read, by family then given name ignoring case and accents, then id', () => {
    const r = register({ b2: f('ann', 'Émile'), a1: f('Zoë', 'emile'), c3: f('Ben', 'Adams'), d4: { club: 'no name' }, e5: f('Ann', 'Émile') });
    r.write(...key_value_pair('present', E, 'c3', true));
    r.write(...key_value_pair('fencer', E, 'f6', null));
    const list = entered_fencers(r.read(), E);
    expect(list.map((x) => x.id)).toEqual(['c3', 'b2', 'e5', 'a1']);
    expect(list[0]).toMatchObject({ name: 'Ben ADAMS', present: true });
    expect(list[1].present).toBe(false);
  });

  it('never gives a new fencer an id the event has used', () => {
    const r = register({ aaaaaaaa: f('A', 'B') });
    r.write(...key_value_pair('fencer', E, 'bbbbbbbb', null));
    r.write(...key_value_pair('present', E, 'cccccccc', true));
    const ids = ['aaaaaaaa', 'bbbbbbbb', 'cccccccc', 'dddddddd', 'dddddddd', 'eeeeeeee'];
    const next = fresh_fencer_ids(used_fencer_ids(r.read(), E), () => ids.shift()!);
    expect([next(), next()]).toEqual(['dddddddd', 'eeeeeeee']);
  });
});

describe('compare_import', () => {
  const list = (text: string) => import_entries(parse_import_text(text));

  it('writes nothing when the same file comes again', () => {
    const file = 'Name;Club;Licence;Rank\nAda OKAFOR;Salle Paul;111;3\nBen Lee;;;\nAda Okafor;Salle Paul;111;3\n';
    const r = new LogRegister('t.1');
    const { entries, fields } = list(file);
    const ids = ['00000001', '00000002'];
    const first = compare_import(entered_fencers(r.read(), E), entries, false, fields);
    expect([first.added.length, first.same.length]).toEqual([2, 1]);
    for (const pair of import_writes(E, first, false, () => ids.shift()!)) r.write(...pair);
    const again = compare_import(entered_fencers(r.read(), E), entries, false, fields);
    expect(again).toMatchObject({ added: [], changed: [], doubtful: [] });
    expect(again.same).toHaveLength(3);
    expect(import_writes(E, again, false, () => 'x')).toEqual([]);
  });

  it('never takes two fencers with different licences for one, and keeps what the file has no column for', () => {
    const entered = entered_fencers(register({ a1: f('Ada', 'Okafor', { licence: '111', nation: 'NGR', gender: 'women', club: 'X' }) }).read(), E);
    const other = compare_import(entered, list('Name,Licence\nAda Okafor,222\n').entries, false);
    expect([other.added.length, other.changed.length, other.doubtful.length]).toEqual([1, 0, 0]);

    const { entries, fields } = list('Name;Licence;Club\nAda Okafor;111;Y\n');
    const changed = compare_import(entered, entries, false, fields).changed;
    expect(changed.map((c) => c.value)).toEqual([f('Ada', 'Okafor', { licence: '111', nation: 'NGR', gender: 'women', club: 'Y' })]);
  });

  it('asks about a namesake without both licences, offering the two merged', () => {
    const entered = entered_fencers(register({ a1: f('Ada', 'Okafor', { club: 'X', rank: 4, dob: '2001' }) }).read(), E);
    const incoming: ImportEntry[] = [{ ...f('ada', 'OKAFOR', { club: 'Y', nation: 'NGR' }) }];
    const { doubtful } = compare_import(entered, incoming, false);
    expect(doubtful).toHaveLength(1);
    expect(doubtful[0].merged).toEqual(f('ada', 'OKAFOR', { club: 'Y', nation: 'NGR', rank: 4, dob: '2001' }));
    expect(doubtful_writes(E, doubtful[0], true, false, () => 'new')).toEqual([[`event/${E}/fencer/a1`, doubtful[0].merged]]);
    expect(doubtful_writes(E, doubtful[0], false, true, () => 'new')).toEqual([[`event/${E}/fencer/new`, { ...incoming[0], hidden: true }]]);
    const licensed = compare_import(
      entered_fencers(register({ a1: f('Ada', 'Okafor', { licence: '1' }) }).read(), E),
      [f('Ada', 'Okafor', { licence: '2' })],
      false,
    );
    expect(licensed.added).toHaveLength(1);
  });

  it('replaces details before a draw and keeps club and ranks after one', () => {
    const entered = entered_fencers(
      register({
        a1: f('Ada', 'Okafor', { licence: '111', club: 'X', rank: 4, second: 9, division: 'London', rating: 'A25', hidden: true, dob: '2001' }),
      }).read(),
      E,
    );
    const incoming = [f('Ada', 'Okafor', { licence: '111', club: 'Y', rank: 2, nation: 'NGR' })];
    expect(compare_import(entered, incoming, false).changed[0].value).toEqual(
      f('Ada', 'Okafor', { licence: '111', club: 'Y', rank: 2, nation: 'NGR', division: 'London', rating: 'A25', dob: '2001', hidden: true }),
    );
    expect(compare_import(entered, incoming, true).changed[0].value).toEqual(
      f('Ada', 'Okafor', { licence: '111', club: 'X', rank: 4, second: 9, nation: 'NGR', division: 'London', rating: 'A25', dob: '2001', hidden: true }),
    );
  });
});
