import { describe, expect, it } from 'vitest';

import { TestEvent } from '../../../../test/competition_event';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { StageCache } from './stage_cache';

const ROUNDS = [
  { kind: 'pools', hits: 5 },
  { kind: 'de', hits: 15 },
];

describe('the stage cache', () => {
  it('derives again only the event whose keys changed, and follows a removal', () => {
    const a = new TestEvent(ROUNDS, 6, { eventId: 'a' });
    a.draw_pools(1, [6]);
    const register = new LogRegister('dev.x', a.register.entries);
    for (let i = 1; i <= 4; i++) register.write(`event/b/fencer/f${i}`, { given: 'B', family: `F${i}` });
    register.write(...key_value_pair('rounds', 'b', ROUNDS));
    const cache = new StageCache();
    const first = cache.stages(register.read(), ['a', 'b']);
    const bout = a.pools(1).pools[0].bouts[0];

    register.write(bout.key, { hits: [5, 1], winner: 'right' });
    const second = cache.stages(register.read(), ['a', 'b']);
    expect(second.get('b')).toBe(first.get('b'));
    expect(second.get('a')).not.toBe(first.get('a'));
    expect(cache.stages(register.read(), ['a', 'b']).get('a')).toBe(second.get('a'));

    // A score taken back (written null) is a change too.
    register.write(bout.key, null);
    expect(cache.stages(register.read(), ['a', 'b']).get('a')).not.toBe(second.get('a'));
  });
});
