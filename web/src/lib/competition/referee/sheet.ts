// The scoring sheet of an individual bout on a referee's phone: the clock,
// the actions (hits, double hits, cards), the scores they make with the
// cards given in the bout, the card and no-fight choices, and the result.
// The actions and the clock are kept in the phone's storage until the
// result is sent, so a reload or a lost connection loses nothing.
import type { Json } from '../../log/entry';
import { card_id, type CardRow } from '../cards/cards';
import { card_key } from '../cards/keys';
import type { Colour } from '../cards/kinds';
import { check_bout } from '../pools/pool_scores';
import type { Said } from '../pools/texts';
import type { RefereeBout, Writes } from './jobs';

export type Side = 0 | 1;
export type Action = { hit: Side } | { both: true } | { cards: string[] };

/** The clock: `left` ms remaining, `since` the time it was started (0 while halted). */
export interface Clock {
  left: number;
  since: number;
}

export const BOUT_MS = 180_000;
export const DOUBLE_TAP_MS = 300;
export const CLOCK_REDRAW_MS = 200;
export const FRESH_CLOCK: Clock = { left: BOUT_MS, since: 0 };

export const actions_key = (boutId: string): string => `vanto-bout-${boutId}`;
export const clock_key = (boutId: string): string => `vanto-bout-${boutId}-clock`;
export const open_bout_key = (competitionId: string): string => `vanto-open-${competitionId}`;

const is_side = (v: unknown): v is Side => v === 0 || v === 1;

function action_of(v: unknown): Action | null {
  if (typeof v !== 'object' || v === null) return null;
  const o = v as Record<string, unknown>;
  if (is_side(o.hit)) return { hit: o.hit };
  if (o.both === true) return { both: true };
  if (Array.isArray(o.cards) && o.cards.every((c) => typeof c === 'string')) return { cards: [...(o.cards as string[])] };
  return null;
}

/** The stored actions; what does not read counts as none, and a bad entry is dropped. */
export function read_actions(text: string | null): Action[] {
  if (text === null) return [];
  try {
    const list: unknown = JSON.parse(text);
    return Array.isArray(list) ? list.map(action_of).filter((a): a is Action => a !== null) : [];
  } catch {
    return [];
  }
}

/** The stored clock, or a fresh one when it does not read. */
export function read_clock(text: string | null): Clock {
  if (text === null) return { ...FRESH_CLOCK };
  try {
    const o = JSON.parse(text) as Record<string, unknown> | null;
    const ok = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n) && n >= 0;
    if (o === null || !ok(o.left) || !ok(o.since) || o.left > BOUT_MS) return { ...FRESH_CLOCK };
    return { left: o.left, since: o.since };
  } catch {
    return { ...FRESH_CLOCK };
  }
}

export const running = (c: Clock): boolean => c.since > 0;
export const remaining = (c: Clock, now: number): number => (running(c) ? Math.max(0, c.left - (now - c.since)) : c.left);
export const start_clock = (c: Clock, now: number): Clock => (running(c) || c.left <= 0 ? c : { left: c.left, since: now });
export const halt_clock = (c: Clock, now: number): Clock => (running(c) ? { left: remaining(c, now), since: 0 } : c);

/** Minutes ":" two-digit seconds, the seconds rounded up. */
export function clock_text(ms: number): string {
  const s = Math.ceil(Math.max(0, ms) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

const same_action = (a: Action, b: Action): boolean => JSON.stringify(a) === JSON.stringify(b);

/** The actions after one more, or null when it repeats the one before within 300 ms (a double tap). */
export function add_action(actions: readonly Action[], action: Action, lastAt: number, now: number): Action[] | null {
  const before = actions.at(-1);
  if (before !== undefined && same_action(before, action) && now - lastAt < DOUBLE_TAP_MS) return null;
  return [...actions, action];
}

/** The cards of this bout's two fencers, by side. */
export function bout_side_cards(bout: Pick<RefereeBout, 'given' | 'at' | 'sides'>): [CardRow[], CardRow[]] {
  const here = bout.given.filter((c) => c.at === bout.at);
  return [here.filter((c) => c.fencer === bout.sides[0].id), here.filter((c) => c.fencer === bout.sides[1].id)];
}

const count = (cards: readonly CardRow[], colour: Colour): number => cards.filter((c) => c.colour === colour).length;

/** Each side's score: its hits and the double hits, and a hit for every red and P-red card of the opponent. */
export function scores(actions: readonly Action[], cards: readonly [CardRow[], CardRow[]]): [number, number] {
  const both = actions.filter((a) => 'both' in a).length;
  const of = (side: Side) =>
    actions.filter((a) => 'hit' in a && a.hit === side).length + both + count(cards[1 - side], 'red') + count(cards[1 - side], 'p-red');
  return [of(0), of(1)];
}

/** The cards each side holds, as the sheet shows them beside the names. */
export function held_cards(cards: readonly CardRow[]): { colour: Colour; count: number }[] {
  const order: Colour[] = ['yellow', 'red', 'p-yellow', 'p-red', 'p-black', 'black'];
  return order.map((colour) => ({ colour, count: count(cards, colour) })).filter((c) => c.count > 0);
}

/** The black card of a fencer in this bout, given in it. */
export const black_in_bout = (cards: readonly [CardRow[], CardRow[]]): CardRow | null =>
  cards[0].find((c) => c.colour === 'black') ?? cards[1].find((c) => c.colour === 'black') ?? null;

/** The side with a P-black given in this bout, or null. */
export function p_black_side(cards: readonly [CardRow[], CardRow[]]): Side | null {
  if (cards[0].some((c) => c.colour === 'p-black')) return 0;
  if (cards[1].some((c) => c.colour === 'p-black')) return 1;
  return null;
}

/** A card's record, its id the time and eight random hex digits. */
export function card_write(eventId: string, fencer: string, colour: Colour, at: string, by: string, now: number, hex: string): [string, Json] {
  return [card_key(eventId, card_id(now, hex)), { fencer, colour, at, by }];
}

/** Undoing the last action: a card action takes its cards back. */
export function undo_writes(eventId: string, action: Action | undefined): Writes {
  return action !== undefined && 'cards' in action ? action.cards.map((id): [string, Json] => [card_key(eventId, id), null]) : [];
}

export interface CardChoices {
  yellowDisabled: boolean;
  hint: Said;
  red: Said;
}

/** The "Card for" choices of a side. */
export function card_choices(
  side: Side,
  names: readonly [string, string],
  score: readonly [number, number],
  cards: readonly [CardRow[], CardRow[]],
): CardChoices {
  const other = (1 - side) as Side;
  const yellow = count(cards[side], 'yellow') > 0;
  return {
    yellowDisabled: yellow,
    hint: { key: yellow ? 'sheet_card_has_yellow' : 'sheet_card_none_yet' },
    red: { key: 'sheet_card_red_hint', params: { value1: names[other], value2: score[other], value3: score[other] + 1 } },
  };
}

export type NoFight =
  | { kind: 'fence_on'; text: Said }
  | { kind: 'both_p_red'; text: Said }
  | { kind: 'p_black'; side: Side; text: Said }
  /** Level, and neither rank nor seed decides: either fencer may be given it. */
  | { kind: 'p_black_either'; text: Said };

/** What "No fight" offers at this score. */
export function no_fight(
  bout: Pick<RefereeBout, 'target' | 'ranks' | 'seeds'>,
  names: readonly [string, string],
  score: readonly [number, number],
  cards: readonly [CardRow[], CardRow[]],
): NoFight {
  const [a, b] = score;
  if (a === bout.target - 1 && b === bout.target - 1) return { kind: 'fence_on', text: { key: 'sheet_no_p_cards_at', params: { value1: a, value2: b } } };
  if (count(cards[0], 'p-red') === 0) return { kind: 'both_p_red', text: { key: 'sheet_both_p_red', params: { value1: a + 1, value2: b + 1 } } };
  let side: Side | null = null;
  let reason: Said = { key: 'sheet_reason_behind' };
  const differ = (pair: readonly [number | null, number | null]) => pair[0] !== null && pair[1] !== null && pair[0] !== pair[1];
  const pair = (p: readonly [number | null, number | null], s: Side): Said => ({ key: 'sheet_against', params: { value1: p[s]!, value2: p[1 - s]! } });
  if (a !== b) side = a < b ? 0 : 1;
  else if (differ(bout.ranks)) {
    side = bout.ranks[0]! > bout.ranks[1]! ? 0 : 1;
    reason = { key: 'sheet_reason_ranked_lower', params: { value1: pair(bout.ranks, side) } };
  } else if (differ(bout.seeds)) {
    side = bout.seeds[0]! > bout.seeds[1]! ? 0 : 1;
    reason = { key: 'sheet_reason_lower_seed', params: { value1: pair(bout.seeds, side) } };
  }
  if (side === null) return { kind: 'p_black_either', text: { key: 'sheet_p_black_either', params: { value1: a } } };
  return { kind: 'p_black', side, text: { key: 'sheet_p_black', params: { value1: names[side], value2: reason, value3: names[1 - side] } } };
}

export type ResultForm =
  | { kind: 'p_black'; winner: Side; text: Said; button: Said }
  | { kind: 'type'; text: Said }
  | { kind: 'problem'; text: Said }
  | { kind: 'priority'; text: Said }
  | { kind: 'send'; winner: Side; hits: [number, number]; button: Said };

const whole = (text: string): number | null => (/^\s*\d{1,3}\s*$/.test(text) ? Number(text.trim()) : null);

/** What the result form says of the two fields (side 0 first). */
export function result_form(fields: readonly [string, string], target: number, names: readonly [string, string], pBlack: Side | null): ResultForm {
  const hits: [number | null, number | null] = [whole(fields[0]), whole(fields[1])];
  if (pBlack !== null) {
    const winner = (1 - pBlack) as Side;
    return {
      kind: 'p_black',
      winner,
      text: { key: 'sheet_p_black_wins', params: { value1: names[pBlack], value2: names[winner] } },
      button: { key: 'sheet_send_won', params: { value1: names[winner] } },
    };
  }
  if (fields.some((f) => f.trim() === '')) return { kind: 'type', text: { key: 'sheet_type_both' } };
  if (hits[0] === null || hits[1] === null) return { kind: 'problem', text: { key: 'score_whole' } };
  const h: [number, number] = [hits[0], hits[1]];
  const winner: Side = h[1] > h[0] ? 1 : 0;
  const problem = check_bout({ hits: h, winner: winner === 0 ? 'right' : 'left' }, target);
  if (problem !== null) return { kind: 'problem', text: problem };
  if (h[0] === h[1]) return { kind: 'priority', text: { key: 'sheet_level_priority', params: { value1: h[0] } } };
  const [high, low] = h[0] > h[1] ? [h[0], h[1]] : [h[1], h[0]];
  return { kind: 'send', winner, hits: h, button: { key: 'sheet_send_won_score', params: { value1: names[winner], value2: high, value3: low } } };
}

/** The hits a P-black result is sent with: the fields when they read, else the sheet's scores. */
export function p_black_hits(fields: readonly [string, string], score: readonly [number, number]): [number, number] {
  const a = whole(fields[0]);
  const b = whole(fields[1]);
  return [a ?? score[0], b ?? score[1]];
}
