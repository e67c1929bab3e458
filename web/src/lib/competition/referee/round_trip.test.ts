// Everything the referee's phone writes must be what the host lets that
// official write, or the host refuses scores the phone showed as theirs.
import { describe, expect, it } from 'vitest';

import type { Json } from '../../log/entry';
import { EVENTS, fixture_register, POOL_DRAW, POOLS_EVENT, RELAY_EVENT, RELAY_TABLE, TABLE_EVENT, TABLE_ID } from '../../../../test/apparatus_fixture';
import { lcg } from '../../../../test/competition_event';
import { card_prefix } from '../cards/keys';
import { where_key } from '../dispatch/keys';
import { referee_permissions_for, type RefereeAllowlist } from '../permissions';
import { lineup_key } from '../teams/keys';
import { relay_format_for_target } from '../teams/relay';
import { referee_jobs, type Writes } from './jobs';
import { end_leg_writes, fresh_leg, relay_action, relay_view, substitution } from './relay_sheet';
import { card_write, undo_writes } from './sheet';

const OFFICIALS = [
  { id: 'r1', label: 'Rita Ref' },
  { id: 'r2', label: 'Bob Ref' },
  { id: 'r3', label: 'Cy Ref' },
];
const PLACES: [string, string][] = [
  [POOLS_EVENT, `pool/${POOL_DRAW}/1`],
  [POOLS_EVENT, `pool/${POOL_DRAW}/2`],
  [POOLS_EVENT, `pool/${POOL_DRAW}/2/2`],
  [TABLE_EVENT, `de/${TABLE_ID}/4/1`],
  [TABLE_EVENT, `de/${TABLE_ID}/4/2`],
  [RELAY_EVENT, `de/${RELAY_TABLE}/2/1`],
];

/** The fixture with each place given at random: by official id, by referee text alone, to an invited address, or to nobody. */
function generated(seed: number) {
  const random = lcg(seed);
  const r = fixture_register();
  for (const [eventId, place] of PLACES) {
    const o = OFFICIALS[Math.floor(random() * OFFICIALS.length)];
    const how = Math.floor(random() * 4);
    const where: Record<string, string> = [{ official: o.id, referee: o.label }, { referee: o.label }, { referee: 'guest@example.org' }, { referee: '' }][how];
    r.write(where_key(eventId, place), { piste: String(PLACES.findIndex((p) => p[1] === place) + 1), ...where });
  }
  const match = `${RELAY_TABLE}/2/1`;
  r.write(lineup_key(RELAY_EVENT, match, 0), { starters: ['t1m1', 't1m2', 't1m3'], reserve: 't1m4' });
  r.write(lineup_key(RELAY_EVENT, match, 1), { starters: ['t2m1', 't2m2', 't2m3'], reserve: 't2m4' });
  return r.read();
}

/** Every write the phone of this official can make: results, cards and their undo, relay legs, results and substitutions. */
function phone_writes(log: ReturnType<typeof generated>, me: (typeof OFFICIALS)[number]): Writes {
  const out: Writes = [];
  for (const job of referee_jobs(log, EVENTS, me)) {
    for (const bout of job.bouts) {
      out.push(...bout.send([5, 3], 0), ...bout.send([2, 4], 1));
      const card = card_write(bout.event, bout.sides[0].id, 'yellow', bout.at, me.label, Date.UTC(2026, 5, 6, 10), 'abcdef01');
      out.push(card, ...undo_writes(bout.event, { cards: [card[0].split('/').at(-1)!] }));
      if (!bout.team) continue;
      const input = { eventId: bout.event, matchId: bout.matchId, teams: bout.teamSides, target: bout.target, epee: bout.epee };
      const state = relay_action(fresh_leg(relay_format_for_target(bout.target)), { side: 0 }, 1000);
      const view = relay_view(log, input, state);
      out.push(...end_leg_writes(view, input, state, 'p_black', bout.sendTeam));
      const asked = substitution(log, view, input, state, 1);
      out.push(...substitution(log, view, input, asked.state, 1).writes);
    }
  }
  return out;
}

const allows = (list: RefereeAllowlist | undefined, key: string): boolean =>
  list !== undefined && (list.exact.includes(key) || list.prefixes.some((p) => key.startsWith(p)));

describe('what a referee’s phone writes', () => {
  it('is in that official’s allowlist and, but for the event’s cards, in no other official’s', () => {
    const kinds = new Set<string>();
    for (let seed = 1; seed <= 40; seed++) {
      const log = generated(seed);
      const lists = referee_permissions_for(
        log,
        EVENTS.map((e) => e.id),
        OFFICIALS,
      );
      for (const me of OFFICIALS) {
        for (const [key, value] of phone_writes(log, me)) {
          kinds.add(key.split('/')[2]);
          expect(allows(lists[me.id], key), `seed ${seed}: ${me.id} writes ${key} = ${JSON.stringify(value as Json)}`).toBe(true);
          if (EVENTS.some((e) => key.startsWith(card_prefix(e.id)))) continue;
          for (const other of OFFICIALS.filter((o) => o !== me))
            expect(allows(lists[other.id], key), `seed ${seed}: ${other.id} may write ${me.id}'s ${key}`).toBe(false);
        }
      }
    }
    // The places were handed out so that every kind of write was made.
    expect([...kinds].sort()).toEqual(['bout', 'card', 'de', 'leg', 'matchMeta']);
  });
});
