// The Cyrano dialogue over one competition log: each row is what a machine
// sends and what the page answers, in order; accepted ends go into the log.
import { describe, expect, it } from 'vitest';

import { EVENTS, fixture_register, REFEREES } from '../../../test/apparatus_fixture';
import type { Json } from '../log/entry';
import { bouts_on_piste } from './apparatus_bouts';
import { parse_efp_message } from './efp_message';
import { CyranoPistes, efp_reply } from './efp_reply';

function dialogue(piste: string) {
  const register = fixture_register();
  let shown: string | null = null;
  const written: [string, Json][] = [];
  return {
    register,
    written,
    say(text: string): string[] {
      const m = parse_efp_message(text)!;
      const reply = efp_reply(piste, bouts_on_piste(register.read(), EVENTS, piste, REFEREES), m, shown);
      for (const [k, v] of reply.writes) register.write(k, v);
      written.push(...reply.writes);
      shown = reply.shown;
      return reply.send;
    },
  };
}

type Row = [string, string[]];
const E1 = 'e1a2b3c4';

describe('the answer to each message of a piste', () => {
  it.each<[string, string, Row[], number]>([
    [
      'a pool on one piste: NEXT, the end, NEXT on to the next bout; a bad score is refused',
      '1',
      [
        ['|EFP1|HELLO|1|%|', []],
        ['|EFP1|NEXT|1|%|', [`|EFP1|DISP|1|${E1}|1|1|1||||I|E|N||LIC-42|Rita Ref|ITA|%|a2000002|E. ALPHA2|FRA||U|%|a3000003|E. ALPHA3|FRA||U|%|`]],
        [`|EFP1|INFO|1|${E1}|1|1|1||||I|E|N|F|%|a2000002||FRA|2|U|%|a3000003||FRA|1|U|%|`, []],
        [`|EFP1|INFO|1|${E1}|1|1|1||||I|E|N|E|%|a2000002||FRA|6|V|%|a3000003||FRA|1|D|%|`, ['|EFP1|NAK|1||%|']],
        [`|EFP1|INFO|1|${E1}|1|1|1||||I|E|N|E|%|a2000002||FRA|5|V|%|a3000003||FRA|1|D|%|`, ['|EFP1|ACK|1||%|']],
        ['|EFP1|NEXT|1|%|', [`|EFP1|DISP|1|${E1}|1|1|2||||I|E|N||LIC-42|Rita Ref|ITA|%|a1000001|E. ALPHA1|FRA||U|%|a3000003|E. ALPHA3|FRA||U|%|`]],
        ['|EFP1|PREV|1|%|', [`|EFP1|DISP|1|${E1}|1|1|1||||I|E|N||LIC-42|Rita Ref|ITA|%|a2000002|E. ALPHA2|FRA|5|V|%|a3000003|E. ALPHA3|FRA|1|D|%|`]],
        ['|EFP1|NEXT|1|%|', [`|EFP1|DISP|1|${E1}|1|1|2||||I|E|N||LIC-42|Rita Ref|ITA|%|a1000001|E. ALPHA1|FRA||U|%|a3000003|E. ALPHA3|FRA||U|%|`]],
        ['|EFP1|NEXT|1|%|', [`|EFP1|DISP|1|${E1}|1|1|3||||I|E|N||LIC-42|Rita Ref|ITA|%|a1000001|E. ALPHA1|FRA||U|%|a2000002|E. ALPHA2|FRA||U|%|`]],
        ['|EFP1|NEXT|1|%|', ['|EFP1|DISP|1||%|']],
      ],
      1,
    ],
    [
      'the second half of a split pool: only its bouts, numbered over the whole pool; crossed fencers are taken',
      '3',
      [
        ['|EFP1.1|NEXT|3|%|', [`|EFP1.1|DISP|3|${E1}|1|2|2||||I|E|N|%|a6000006|E. ALPHA6|FRA||U|%|a7000007|E. ALPHA7|FRA||U|%|`]],
        [`|EFP1.1|INFO|3|${E1}|1|2|2||||I|E|N|E|%|a7000007|||2|D|%|a6000006|||4|V|%|`, ['|EFP1.1|ACK|3||%|']],
        // Waiting on a bout now done: the next one of its pool is offered.
        [
          `|EFP1.1|INFO|3|${E1}|1|2|2||||I|E|N|W|%|a7000007|||2|D|%|a6000006|||4|V|%|`,
          [`|EFP1.1|DISP|3|${E1}|1|2|4||||I|E|N|%|a6000006|E. ALPHA6|FRA||U|%|a4000004|E. ALPHA4|FRA||U|%|`],
        ],
        // Waiting on the bout shown: nothing to say.
        [`|EFP1.1|INFO|3|${E1}|1|2|4||||I|E|N|W|%|a6000006|||0|U|%|a4000004|||0|U|%|`, []],
        // An end of a bout on the other half's piste.
        [`|EFP1.1|INFO|3|${E1}|1|2|1||||I|E|N|E|%|a4000004|||5|V|%|a5000005|||0|D|%|`, ['|EFP1.1|NAK|3||%|']],
      ],
      1,
    ],
    [
      'a table: an exclusion at 3:1 writes no score, only the bout lost by exclusion and the card',
      '4',
      [
        ['|EFP1|NEXT|4|%|', ['|EFP1|DISP|4|e2b3c4d5|1|A4|1||||I|F|N||LIC-42|Rita Ref|ITA|%|b1000001|B. BRAVO1|GER||U|%|b4000004|B. BRAVO4|GER||U|%|']],
        ['|EFP1|INFO|4|e2b3c4d5|1|A4|1||||I|F|N|E|%|b1000001|||3|E|%|b4000004|||1|U|%|', ['|EFP1|ACK|4||%|']],
        [
          '|EFP1|INFO|4|e2b3c4d5|1|A4|1||||I|F|N|W|%|b1000001|||3|E|%|b4000004|||1|U|%|',
          ['|EFP1|DISP|4|e2b3c4d5|1|A4|2||||I|F|N||LIC-42|Rita Ref|ITA|%|b3000003|B. BRAVO3|GER||U|%|b2000002|B. BRAVO2|GER||U|%|'],
        ],
      ],
      2,
    ],
    [
      'a relay match: leg 1 to the target, then leg 2 is offered; the reserve comes in',
      '5',
      [
        ['|EFP1|NEXT|5|%|', ['|EFP1|DISP|5|e3c4d5e6|1|A2|1|1|||E|S|N|%|t1m3|M. ONE3|HUN|0|U|%|t2m3|M. TWO3|POL|0|U|%|']],
        ['|EFP1|INFO|5|e3c4d5e6|1|A2|1|1|||E|S|N|E|%|t1m3|||5|U|%|t2m3|||3|U|%|', ['|EFP1|ACK|5||%|']],
        ['|EFP1|NEXT|5|%|', ['|EFP1|DISP|5|e3c4d5e6|1|A2|1|2|||E|S|N|%|t1m1|M. ONE1|HUN|5|U|%|t2m2|M. TWO2|POL|3|U|%|']],
        [
          '|EFP1|INFO|5|e3c4d5e6|1|A2|1|2|||E|S|N|H|%|t1m1|||6|U||||||R|%|t2m2|||3|U|%|',
          ['|EFP1|DISP|5|e3c4d5e6|1|A2|1|2|||E|S|N|%|t1m4|M. ONE4|HUN|5|U|%|t2m2|M. TWO2|POL|3|U|%|'],
        ],
        ['|EFP1|INFO|5|e3c4d5e6|1|A2|1|2|||E|S|N|E|%|t1m4|||10|U|%|t2m2|||7|U|%|', ['|EFP1|ACK|5||%|']],
      ],
      3,
    ],
  ])('%s', (_, piste, rows, writes) => {
    const d = dialogue(piste);
    for (const [said, answer] of rows) expect(d.say(said), said).toEqual(answer);
    expect(d.written.length).toBe(writes);
  });
});

describe('what the engine keeps per Cyrano piste', () => {
  const info = (state: string, r: string, l: string) => parse_efp_message(`|EFP1|INFO|1|x|1|1|1||||I|E|N|${state}|%|a||||${r}|%|b||||${l}|%|`)!;

  it('counts a live message as changed by its state, a score or a lamp, and answers a repeated ending once within 2 s', () => {
    const p = new CyranoPistes();
    expect(p.heard('1', info('F', '', ''), 0)).toBe(true);
    expect(p.heard('1', info('F', '', ''), 10)).toBe(false);
    expect(p.heard('1', info('H', '', ''), 20)).toBe(true);
    const end = parse_efp_message('|EFP1|INFO|1|x|1|1|1||||I|E|N|E|%|a||GER|5|V|%|b|||3|D|%|')!;
    expect(p.repeated_ending('1', end, 1000)).toBe(false);
    expect(p.repeated_ending('1', end, 2999)).toBe(true);
    expect(p.repeated_ending('1', end, 5000)).toBe(false);
    expect(p.get('1')!.protocol).toBe('EFP1');
  });
});
