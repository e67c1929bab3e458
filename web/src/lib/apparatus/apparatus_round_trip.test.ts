// Every end a machine has accepted reads back through the pool, table and
// relay readers as the machine reported it, and a repeat never undoes what
// the desk corrected since.
import { describe, expect, it } from 'vitest';

import { EVENTS, fixture_register, POOLS_EVENT, POOL_DRAW, REFEREES, RELAY_EVENT, RELAY_TABLE, TABLE_EVENT, TABLE_ID } from '../../../test/apparatus_fixture';
import type { LogRegister } from '../log/register';
import { card_key } from '../competition/cards/keys';
import { derive_stages } from '../competition/event/stages';
import type { DrawnPools } from '../competition/pools/drawn_pools';
import { write_pool_score } from '../competition/pools/pool_scores';
import type { DeTable } from '../competition/tableau/tableau';
import { table_bouts } from '../competition/tableau/tableau_actions';
import { bouts_on_piste } from './apparatus_bouts';
import { parse_efp_message } from './efp_message';
import { efp_reply } from './efp_reply';
import { read_leg, read_match_meta } from '../competition/teams/kinds';

function machine(register: LogRegister, piste: string) {
  let shown: string | null = null;
  return (text: string): string => {
    const reply = efp_reply(piste, bouts_on_piste(register.read(), EVENTS, piste, REFEREES), parse_efp_message(text)!, shown);
    for (const [k, v] of reply.writes) register.write(k, v);
    shown = reply.shown;
    return reply.send.join(' ');
  };
}
const pools = (r: LogRegister) => derive_stages(r.read(), POOLS_EVENT)[0] as { drawn: DrawnPools };
const table = (r: LogRegister, eventId: string) => (derive_stages(r.read(), eventId)[0] as { table: DeTable }).table;
const card_values = (r: LogRegister) => [...r.read()].filter(([k]) => k.includes('/card/')).map(([k, heads]) => [k, heads[0].value]);

describe('ends read back through the competition’s readers', () => {
  it('a pool bout reported crossed, with its cards, and a desk correction that survives a repeat', () => {
    const r = fixture_register();
    const send = machine(r, '1');
    send('|EFP1|NEXT|1|%|');
    const end = '|EFP1|INFO|1|e1a2b3c4|1|1|1||||I|E|N|E|%|a3000003|||2|D|1|%|a2000002|||5|V|%|';
    expect(send(end)).toBe('|EFP1|ACK|1||%|');
    const bout = pools(r).drawn.pools[0].bouts[0];
    expect([bout.right, bout.left, bout.result]).toEqual(['a2000002', 'a3000003', { hits: [5, 2], winner: 'right' }]);
    expect(card_values(r)).toEqual([
      [card_key(POOLS_EVENT, `machine-p-${POOL_DRAW}-1-1-0-yellow`), { fencer: 'a3000003', colour: 'yellow', at: 'Pool 1, bout 1', by: 'Rita Ref' }],
    ]);

    r.write(...write_pool_score(POOLS_EVENT, POOL_DRAW, 'a2000002', 'a3000003', { hits: [5, 3], winner: 'right' }));
    expect(send(end)).toBe('|EFP1|NAK|1||%|');
    expect(pools(r).drawn.pools[0].bouts[0].result).toEqual({ hits: [5, 3], winner: 'right' });
    // Offered again on purpose, the machine's end is taken.
    send('|EFP1|PREV|1|%|');
    expect(send(end)).toBe('|EFP1|ACK|1||%|');
    expect(pools(r).drawn.pools[0].bouts[0].result).toEqual({ hits: [5, 2], winner: 'right' });
  });

  it('a table bout by score, and one lost by exclusion with its black card', () => {
    const r = fixture_register();
    const send = machine(r, '4');
    expect(send('|EFP1|INFO|4|e2b3c4d5|1|A4|2||||I|F|N|E|%|b3000003|||15|V|%|b2000002|||14|D|%|')).toBe('|EFP1|ACK|4||%|');
    expect(send('|EFP1|INFO|4|e2b3c4d5|1|A4|1||||I|F|N|E|%|b1000001|||3|E|%|b4000004|||1|U|%|')).toBe('|EFP1|ACK|4||%|');
    const [one, two] = table_bouts(table(r, TABLE_EVENT));
    expect([two.hits, two.winner, two.out]).toEqual([[15, 14], 'top', null]);
    expect([one.hits, one.winner, one.out]).toEqual([null, 'bottom', 'excluded']);
    expect(card_values(r)).toEqual([
      [card_key(TABLE_EVENT, `machine-de-${TABLE_ID}-4-1-0-black`), { fencer: 'b1000001', colour: 'black', at: 'Semi-finals, bout 1', by: 'Rita Ref' }],
    ]);
  });

  it('relay legs with a reserve, up to the match result on its table bout', () => {
    const r = fixture_register();
    const send = machine(r, '5');
    expect(send('|EFP1|INFO|5|e3c4d5e6|1|A2|1|1|||E|S|N|E|%|t1m3|||5|U|%|t2m3|||3|U|%|')).toBe('|EFP1|ACK|5||%|');
    expect(send('|EFP1|INFO|5|e3c4d5e6|1|A2|1|2|||E|S|N|P|%|t1m1|||7|U||||||R|%|t2m2|||4|U|%|')).toContain('t1m4');
    expect(send('|EFP1|INFO|5|e3c4d5e6|1|A2|1|2|||E|S|N|E|%|t1m4|||10|U|%|t2m2|||8|U|%|')).toBe('|EFP1|ACK|5||%|');
    expect(read_match_meta(r.read(), RELAY_EVENT, `${RELAY_TABLE}/2/1`).sub0).toEqual({ side: 0, replacedIndex: 0, fromLeg: 2, reason: 'tactical' });
    let score = [10, 8];
    for (let leg = 3; leg <= 9; leg++) {
      score = leg === 9 ? [44, 44] : [5 * leg, score[1] + 4];
      const status = leg === 9 ? ['U', 'V'] : ['U', 'U'];
      const bout = bouts_on_piste(r.read(), EVENTS, '5', REFEREES).at(-1)!;
      expect(bout.round).toBe(String(leg));
      const text = `|EFP1|INFO|5|e3c4d5e6|1|A2|1|${leg}|||E|S|N|E|%|${bout.right.id}|||${score[0]}|${status[0]}|%|${bout.left.id}|||${score[1]}|${status[1]}|%|`;
      expect(send(text), `leg ${leg}`).toBe('|EFP1|ACK|5||%|');
    }
    const log = r.read();
    expect(read_leg(log, RELAY_EVENT, `${RELAY_TABLE}/2/1`, 1)).toEqual({ cumulative: [5, 3], endedBy: 'target' });
    expect(read_leg(log, RELAY_EVENT, `${RELAY_TABLE}/2/1`, 2)).toEqual({ cumulative: [10, 8], endedBy: 'target' });
    expect(read_leg(log, RELAY_EVENT, `${RELAY_TABLE}/2/1`, 9)).toEqual({ cumulative: [44, 44], endedBy: 'overtime_priority', priority: 1 });
    const final = table_bouts(table(r, RELAY_EVENT))[0];
    expect([final.hits, final.winner]).toEqual([[44, 44], 'bottom']);
    expect(bouts_on_piste(log, EVENTS, '5', REFEREES).map((b) => [b.round, b.finished])).toEqual(Array.from({ length: 9 }, (_, i) => [String(i + 1), true]));
  });
});
