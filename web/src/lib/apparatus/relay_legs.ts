// One apparatus bout per relay leg of a team match: the legs recorded so far
// and the one to fence next, each with the members fencing it, its cumulative
// target and the writes that record the leg (and, at the end, the match).
import type { Json, LogState } from '../log/entry';
import { NOTHING } from '../log/readers';
import { display_name } from '../competition/entries/names';
import type { OutReason } from '../competition/tableau/kinds';
import { leg_key, match_meta_key } from '../competition/teams/keys';
import { read_leg, read_lineup, read_match_meta, read_team_kind, stored_object, type LegValue, type Lineup, type MatchMeta } from '../competition/teams/kinds';
import { leg_members, relay_format_for_target, side_sub, starter_index } from '../competition/teams/relay';
import { evaluate_relay_match, MAX_LEGS, sub_r, type RelayMatch } from '../competition/teams/relay_match';
import type { ApparatusBout, FencerRef, RecordOptions, RelayLeg, Side, Writes } from './apparatus_bouts';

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

/** The match's line-up of a side, else its team's default line-up. */
function side_lineup(log: LogState, eventId: string, matchId: string, side: 0 | 1, teamId: string): Lineup | null {
  const own = read_lineup(log, eventId, matchId, side);
  if (own !== null) return own;
  const fallback = read_team_kind(log, 'defaultLineup', eventId, teamId);
  return fallback === NOTHING ? null : fallback;
}

export function team_leg_bouts(log: LogState, input: TeamMatchInput): ApparatusBout[] {
  const { eventId, matchId } = input;
  const format = relay_format_for_target(input.target);
  const settings: MatchMeta = read_match_meta(log, eventId, matchId);
  const lineups: [Lineup | null, Lineup | null] = [side_lineup(log, eventId, matchId, 0, input.right.id), side_lineup(log, eventId, matchId, 1, input.left.id)];
  const recordedLegs = new Map<number, LegValue>();
  for (let n = 1; n <= Math.max(MAX_LEGS, format.legs); n++) {
    const leg = read_leg(log, eventId, matchId, n);
    if (leg !== null) recordedLegs.set(n, leg);
  }
  const evaluation = evaluate_relay_match(settings, lineups, recordedLegs, format);
  const match: RelayMatch = { settings, lineups, legs: recordedLegs, evaluation };
  const teams: [FencerRef, FencerRef] = [input.right, input.left];
  const fromLegs: Side | null = evaluation.winner === null ? null : side_of(evaluation.winner);
  const matchWinner = input.matchWinner ?? fromLegs;
  const decided = matchWinner !== null || evaluation.status === 'complete';
  const recorded = evaluation.legs.length;
  const byLeg = new Map(evaluation.legs.map((l) => [l.leg, l]));
  const listed = decided ? Math.max(1, recorded) : Math.min(recorded + 1, format.legs);

  const member_ref = (side: 0 | 1, memberId: string): FencerRef => {
    const team = teams[side];
    const m = read_team_kind(log, 'member', eventId, team.id, memberId);
    if (m === NOTHING) return team;
    return { id: memberId, name: display_name(m), given: m.given, family: m.family, nation: m.nation.trim() !== '' ? m.nation : team.nation };
  };
  const reserve_ref = (side: 0 | 1): FencerRef | undefined => {
    const reserve = lineups[side]?.reserve ?? null;
    return reserve !== null && side_sub(settings, side) === null ? member_ref(side, reserve) : undefined;
  };

  const out: ApparatusBout[] = [];
  for (let leg = 1; leg <= listed; leg++) {
    const who = leg_members(settings, lineups, leg, format.legs, format.order);
    const fencing = ([0, 1] as const).map((side) => {
      const id = who.members[side];
      return id === null ? teams[side] : member_ref(side, id);
    });
    const legRecord = byLeg.get(leg) ?? null;
    const prior = byLeg.get(leg - 1)?.cumulative ?? [0, 0];
    const last = leg === format.legs;
    let winner: Side | null = null;
    if (legRecord !== null && (last || legRecord.endedBy === 'p_black')) winner = fromLegs ?? matchWinner;
    else if (decided && leg === listed) winner = matchWinner;

    // A reserve comes in for the starter fencing the side's slot in this leg, from this leg on.
    const substitution = (side: 0 | 1) => ({ side, replacedIndex: starter_index(who.slots[side]), fromLeg: leg, reason: 'tactical' });
    const with_reserves = (options: RecordOptions): { value: Record<string, Json>; added: boolean } => {
      const value: Record<string, Json> = {
        slots123: 0,
        pBlackAdvantage: 0,
        ...((stored_object(log, match_meta_key(eventId, matchId)) ?? {}) as Record<string, Json>),
      };
      let added = false;
      for (const side of [0, 1] as const) {
        const asked = side === 0 ? options.reserveRight : options.reserveLeft;
        if (asked === true && side_sub(settings, side) === null && (lineups[side]?.reserve ?? null) !== null) {
          value[side === 0 ? 'sub0' : 'sub1'] = substitution(side);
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
        const writes = sub_r(log, eventId, matchId, match, side === 'right' ? 0 : 1, leg, format);
        return Array.isArray(writes) ? writes : [];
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
        // The whole leg as the machine ended it: no field of an earlier record of this leg is kept.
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
