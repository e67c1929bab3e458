// One apparatus bout per relay leg of a team match: the legs recorded so far
// and the one to fence next, each with the members fencing it, its cumulative
// target and the writes that record the leg (and, at the end, the match).
import type { Json, LogState } from '../log/entry';
import { display_name } from '../competition/entries/names';
import { leg_key, match_meta_key } from '../competition/teams/keys';
import type { OutReason } from '../competition/tableau/kinds';
import type { ApparatusBout, FencerRef, RecordOptions, RelayLeg, Side, Writes } from './apparatus_bouts';
import {
  leg_slot_pair,
  read_member,
  read_settings,
  read_side_lineup,
  relay_format_for_target,
  relay_state,
  slot_index,
  slot_member,
  stored_settings,
  type Lineup,
  type MatchSettings,
} from './relay_rules';

export interface TeamMatchInput {
  eventId: string;
  matchId: string;
  /** The stage's hits: they select the relay format. */
  target: number;
  common: Pick<ApparatusBout, 'compe' | 'phase' | 'poultab' | 'match' | 'weapon' | 'referee' | 'refId' | 'refNat'>;
  /** The teams: pool right / table top first. */
  right: FencerRef;
  left: FencerRef;
  matchHits: [number, number] | null;
  matchWinner: Side | null;
  /** The write of the match result on its pool or table bout. */
  writeResult(hits: [number, number], winner: Side | null, out: OutReason | null): Writes;
}

const side_of = (n: 0 | 1): Side => (n === 0 ? 'right' : 'left');

export function team_leg_bouts(log: LogState, input: TeamMatchInput): ApparatusBout[] {
  const { eventId, matchId } = input;
  const format = relay_format_for_target(input.target);
  const settings = read_settings(log, eventId, matchId);
  const lineups: [Lineup | null, Lineup | null] = [
    read_side_lineup(log, eventId, matchId, 0, input.right.id),
    read_side_lineup(log, eventId, matchId, 1, input.left.id),
  ];
  const teams: [FencerRef, FencerRef] = [input.right, input.left];
  const state = relay_state(log, eventId, matchId, format, settings);
  const fromLegs: Side | null = state.winner === null ? null : side_of(state.winner);
  const matchWinner = input.matchWinner ?? fromLegs;
  const decided = matchWinner !== null || state.complete;
  const recorded = state.legs.length;
  const listed = decided ? Math.max(1, recorded) : Math.min(recorded + 1, format.legs);

  const member_ref = (side: 0 | 1, memberId: string): FencerRef => {
    const team = teams[side];
    const m = read_member(log, eventId, team.id, memberId, display_name);
    if (m === null) return team;
    return { id: m.id, name: m.name, given: m.given, family: m.family, nation: m.nation.trim() !== '' ? m.nation : team.nation };
  };
  const sub_of = (s: MatchSettings, side: 0 | 1) => (side === 0 ? s.sub0 : s.sub1);
  const reserve_ref = (side: 0 | 1): FencerRef | undefined => {
    const reserve = lineups[side]?.reserve ?? null;
    return reserve !== null && sub_of(settings, side) === undefined ? member_ref(side, reserve) : undefined;
  };

  const out: ApparatusBout[] = [];
  for (let leg = 1; leg <= listed; leg++) {
    const slots = leg_slot_pair(settings.slots123, leg, format);
    const fencing = ([0, 1] as const).map((side) => {
      const m = slot_member(lineups[side], sub_of(settings, side), slots[side], leg);
      return m === null ? teams[side] : member_ref(side, m.id);
    });
    const legRecord = state.legs[leg - 1] ?? null;
    const prior = state.legs[leg - 2]?.cumulative ?? [0, 0];
    const last = leg === format.legs;
    let winner: Side | null = null;
    if (legRecord !== null && (last || legRecord.endedBy === 'p_black')) winner = fromLegs ?? matchWinner;
    else if (decided && leg === listed) winner = matchWinner;

    // A substitution from this leg of the starter fencing the side's slot in it.
    const substitution = (side: 0 | 1) => ({ side, replacedIndex: slot_index(slots[side]), fromLeg: leg, reason: 'tactical' });
    const with_reserves = (options: RecordOptions): { value: Record<string, Json>; added: boolean } => {
      const value = stored_settings(log, eventId, matchId);
      let added = false;
      for (const side of [0, 1] as const) {
        const asked = side === 0 ? options.reserveRight : options.reserveLeft;
        const field = side === 0 ? 'sub0' : 'sub1';
        if (asked === true && sub_of(settings, side) === undefined && (lineups[side]?.reserve ?? null) !== null) {
          value[field] = substitution(side);
          added = true;
        }
      }
      return { value, added };
    };

    const team: RelayLeg = {
      leg,
      totalLegs: format.legs,
      step: format.step,
      priorHits: [prior[0], prior[1]],
      rightTeam: input.right.name,
      leftTeam: input.left.name,
      pBlackAdvantage: side_of(settings.pBlackAdvantage),
      reserve: (side) => {
        const n = side === 'right' ? 0 : 1;
        if (sub_of(settings, n) !== undefined || (lineups[n]?.reserve ?? null) === null) return [];
        return [[match_meta_key(eventId, matchId), { ...stored_settings(log, eventId, matchId), [n === 0 ? 'sub0' : 'sub1']: substitution(n) }]];
      },
    };
    const rightReserve = reserve_ref(0);
    const leftReserve = reserve_ref(1);
    if (rightReserve) team.rightReserve = rightReserve;
    if (leftReserve) team.leftReserve = leftReserve;

    const legTarget = format.step * leg;
    out.push({
      ...input.common,
      round: String(leg),
      type: 'E',
      target: legTarget,
      right: fencing[0],
      left: fencing[1],
      hits: legRecord ? [legRecord.cumulative[0], legRecord.cumulative[1]] : null,
      winner,
      finished: legRecord !== null || decided,
      team,
      record: (hits, w, o, options) => {
        const { value: meta, added } = with_reserves(options);
        if (o !== null && w !== null) {
          meta.terminated = { loser: w === 'right' ? 1 : 0, reason: o, atLeg: leg };
          return [[match_meta_key(eventId, matchId), meta], ...input.writeResult(hits, w, o)];
        }
        const writes: Writes = added ? [[match_meta_key(eventId, matchId), meta]] : [];
        const high = Math.max(hits[0], hits[1]);
        const pBlack = options.pCard === 'p-black';
        let endedBy: string;
        if (pBlack) endedBy = 'p_black';
        else if (last) {
          if (hits[0] === hits[1]) endedBy = 'overtime_priority';
          else if (high >= legTarget) endedBy = 'target';
          else if (options.priority && Math.abs(hits[0] - hits[1]) === 1) endedBy = 'overtime_hit';
          else endedBy = 'time';
        } else endedBy = high >= legTarget ? 'target' : 'time';
        const legValue: Record<string, Json> = { cumulative: [hits[0], hits[1]], endedBy };
        if (options.priority) legValue.priority = options.priority === 'right' ? 0 : 1;
        if (options.pCard) legValue.pCard = options.pCard;
        if (high > legTarget) legValue.penaltyOverTarget = true;
        writes.push([leg_key(eventId, matchId, leg), legValue]);
        if ((last || pBlack) && w !== null) writes.push(...input.writeResult(hits, w, null));
        return writes;
      },
    });
  }
  return out;
}
