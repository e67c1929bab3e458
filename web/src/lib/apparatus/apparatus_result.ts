// The check of an end of bout a machine reports, against the bout as the log
// has it: who stood where, whether the score can end that bout, who won, who
// left the competition and which cards go with it.
import type { ApparatusBout, CardGiven, PCardColour, Side, Writes } from './apparatus_bouts';
import { is_done } from './apparatus_bouts';
import type { OutReason } from '../competition/tableau/kinds';

export interface SideInput {
  id: string;
  score: number;
  status: string;
  yellow: boolean;
  red: number;
  black: boolean;
  pCard: PCardColour | null;
  reserve: boolean;
}

export interface ResultInput {
  right: SideInput;
  left: SideInput;
  priority: Side | null;
}

export interface ApparatusResult {
  /** Right first. */
  hits: [number, number];
  winner: Side | null;
  out?: OutReason;
  cards?: CardGiven[];
  priority?: Side | null;
  pCard?: 'p-red' | 'p-black' | null;
  reserveRight?: boolean;
  reserveLeft?: boolean;
}

const matches = (id: string, fencerId: string | undefined): boolean => fencerId !== undefined && id !== '' && (id === fencerId || id === fencerId.slice(0, 8));
const other = (s: Side): Side => (s === 'right' ? 'left' : 'right');

function side_out(s: SideInput): OutReason | null {
  const status = s.status.trim().toUpperCase();
  if (s.black || status === 'E') return 'excluded';
  if (status === 'A' || status === 'DNS') return 'withdrew';
  return null;
}

/** How a machine has the bout's fencers: as assigned, crossed, or neither (a reserve counts for its side). */
export function orientation(bout: ApparatusBout, rightId: string, leftId: string): 'normal' | 'swapped' | null {
  const fits = (id: string, side: Side) => matches(id, bout[side].id) || matches(id, bout.team?.[side === 'right' ? 'rightReserve' : 'leftReserve']?.id);
  if (fits(rightId, 'right') && fits(leftId, 'left')) return 'normal';
  if (fits(rightId, 'left') && fits(leftId, 'right')) return 'swapped';
  return null;
}

/** The result an end stands for, on the bout's sides; null when it cannot end this bout. */
export function check_apparatus_result(input: ResultInput, bout: ApparatusBout): ApparatusResult | null {
  const facing = orientation(bout, input.right.id, input.left.id);
  if (facing === null) return null;
  const swapped = facing === 'swapped';

  const right = swapped ? input.left : input.right;
  const left = swapped ? input.right : input.left;
  const priority = input.priority === null ? null : swapped ? other(input.priority) : input.priority;
  const cut = (n: number) => (Number.isFinite(n) ? Math.max(0, Math.trunc(n)) : 0);
  const hits: [number, number] = [cut(right.score), cut(left.score)];
  const status = (s: SideInput) => s.status.trim().toUpperCase();

  const cards: CardGiven[] = [];
  for (const [s, f] of [
    [right, bout.right.id],
    [left, bout.left.id],
  ] as const) {
    if (s.yellow) cards.push({ fencer: f, colour: 'yellow' });
    for (let i = 0; i < Math.min(9, Math.max(0, Math.trunc(s.red))); i++) cards.push({ fencer: f, colour: 'red' });
    if (s.pCard !== null) cards.push({ fencer: f, colour: s.pCard });
    if (s.black || status(s) === 'E') cards.push({ fencer: f, colour: 'black' });
  }

  const relay = bout.type === 'E' && bout.team !== undefined;
  const relayExtras = () => ({ reserveRight: right.reserve, reserveLeft: left.reserve });
  const rightOut = side_out(right);
  const leftOut = side_out(left);
  if (rightOut !== null && leftOut !== null) return null;
  if (rightOut !== null || leftOut !== null) {
    const winner: Side = rightOut !== null ? 'left' : 'right';
    const out = (rightOut ?? leftOut)!;
    return relay ? { hits, winner, out, priority, pCard: null, ...relayExtras() } : { hits, winner, out, cards };
  }

  const [r, l] = hits;
  const victor = (): Side | null => {
    const rv = status(right) === 'V';
    const lv = status(left) === 'V';
    if (rv !== lv) return rv ? 'right' : 'left';
    if (r === l) return priority;
    return r > l ? 'right' : 'left';
  };

  if (relay) {
    const team = bout.team!;
    if (r < team.priorHits[0] || l < team.priorHits[1]) return null;
    const redGiven = right.red > 0 || left.red > 0;
    if (Math.max(r, l) > bout.target + (redGiven ? 1 : 0)) return null;
    const pCard: 'p-red' | 'p-black' | null =
      right.pCard === 'p-black' || left.pCard === 'p-black' ? 'p-black' : right.pCard === 'p-red' || left.pCard === 'p-red' ? 'p-red' : null;
    const extras = { pCard, ...relayExtras() };
    if (pCard === 'p-black') {
      const winner: Side = r > l ? 'right' : l > r ? 'left' : team.pBlackAdvantage;
      return { hits, winner, priority, ...extras };
    }
    if (team.leg < team.totalLegs) return { hits, winner: null, priority, ...extras };
    if (status(right) === 'V' && status(left) === 'V') return null;
    if (r === l && r >= bout.target) return null;
    const winner = victor();
    if (winner === null) return null;
    // A level last leg is won on priority: the winner held it, said or not.
    return { hits, winner, priority: r === l ? (priority ?? winner) : priority, ...extras };
  }

  if (status(right) === 'V' && status(left) === 'V') return null;
  const rightBlack = right.pCard === 'p-black';
  const leftBlack = left.pCard === 'p-black';
  if (rightBlack !== leftBlack) return { hits, winner: rightBlack ? 'left' : 'right', cards };
  const winner = victor();
  if (winner === null) return null;
  const won = winner === 'right' ? r : l;
  const lost = winner === 'right' ? l : r;
  if (won > bout.target || lost > won || (won === lost && won === bout.target)) return null;
  return { hits, winner, cards };
}

/** Whether a result says what the log already holds for a done bout. */
export function same_result(bout: ApparatusBout, result: ApparatusResult): boolean {
  if (result.winner !== bout.winner) return false;
  if (result.out !== undefined && bout.hits === null) return true;
  return bout.hits !== null && bout.hits[0] === result.hits[0] && bout.hits[1] === result.hits[1];
}

export type EndOutcome = { kind: 'write'; writes: Writes } | { kind: 'ack' } | { kind: 'nak' };

/**
 * What an accepted check leads to. A bout already done is written again
 * only when it was offered again on purpose; otherwise a late repeat of an
 * end would overwrite a correction made at the desk, so it is only
 * acknowledged when it agrees with the log.
 */
export function end_outcome(bout: ApparatusBout, result: ApparatusResult | null, reoffered: boolean): EndOutcome {
  if (result === null) return { kind: 'nak' };
  if (is_done(bout) && !reoffered) return same_result(bout, result) ? { kind: 'ack' } : { kind: 'nak' };
  const writes = bout.record(result.hits, result.winner, result.out ?? null, {
    priority: result.priority ?? null,
    pCard: result.pCard ?? null,
    reserveRight: result.reserveRight ?? false,
    reserveLeft: result.reserveLeft ?? false,
    cards: result.cards ?? [],
  });
  return writes.length > 0 ? { kind: 'write', writes } : { kind: 'nak' };
}
