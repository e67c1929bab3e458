import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { Json } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { describe_change } from './describe';

const tr = make_translator('en', 'en-GB', null, ENGLISH);
const r = new LogRegister('t.1');
r.write(...key_value_pair('fencer', 'e', 'a1', { given: 'Ada', family: 'Okafor' }));
r.write(...key_value_pair('fencer', 'e', 'b2', { given: 'Ben', family: 'Lee' }));
const log = r.read();

describe('describe_change', () => {
  it.each<[string, Json, string, string]>([
    [
      'event/e/fencer/a1',
      { given: 'Ada', family: 'Okafor', club: 'Salle', nation: 'NGR', licence: '', rank: 3, dob: '2001' },
      'the details of Ada OKAFOR',
      'Ada Okafor, Salle, NGR, 2001, ranked 3',
    ],
    ['event/e/fencer/zz', null, 'the details of a fencer since removed', 'removed'],
    ['event/e/present/a1', false, 'whether Ada OKAFOR is here', 'not here'],
    ['event/e/out/d1/b2', 'withdrew', 'whether Ben LEE is out of their pool', 'withdrew'],
    ['event/e/out/d1/b2', null, 'whether Ben LEE is out of their pool', 'fencing'],
    ['event/e/bout/d1/a1:b2', { hits: [3, 5], winner: 1 }, 'the pool bout between Ada OKAFOR and Ben LEE', 'Ada OKAFOR 3–5 Ben LEE, Ben LEE won'],
    ['event/e/bout/d1/a1:b2', null, 'the pool bout between Ada OKAFOR and Ben LEE', 'no score'],
    ['event/e/pools', { id: 'd1', sizes: [3], order: ['a', 'b', 'c'] }, 'the draw of the pools', 'made for 3 fencers'],
    ['event/e/pools/2', null, 'the draw of the pools', 'thrown away'],
    ['event/e/seeding', { order: 'rating-only' }, 'a setting (seeding)', '{"order":"rating-only"}'],
    ['event/e/rounds', null, 'a setting (rounds)', 'none'],
  ])('%s = %j', (key, value, what, says) => {
    const text = describe_change(tr, log, 'e', key)!;
    expect([text.what, text.says(value)]).toEqual([what, says]);
  });

  it('leaves the kinds of other concepts to them', () => {
    expect(describe_change(tr, log, 'e', 'event/e/card/c1')).toBeNull();
    expect(describe_change(tr, log, 'e', 'event/other/rounds')).toBeNull();
  });
});
