// The bouts a scoring machine on a piste may be offered: the individual pool
// and table bouts placed there, and one entry per relay leg of a team match,
// each with the identifiers the protocols carry and the writes that record a
// result. Computed afresh from the log on every look.
import type { Json, LogState } from '../log/entry';
import type { Translator } from '../i18n/translator';
import { card_bout_name } from '../competition/cards/bout_names';
import { card_key } from '../competition/cards/keys';
import { is_team_event } from '../competition/event/model';
import { derive_stages, type Stage } from '../competition/event/stages';
import type { DrawnPools, PoolBout, PoolSheet } from '../competition/pools/drawn_pools';
import { out_writes } from '../competition/pools/drawn_pools';
import { write_pool_score } from '../competition/pools/pool_scores';
import { de_key, THIRD_BOUT } from '../competition/tableau/keys';
import type { DeBoutValue, OutReason } from '../competition/tableau/kinds';
import type { BoutView, DeTable } from '../competition/tableau/tableau';
import { no_bout_writes, score_writes, table_bouts } from '../competition/tableau/tableau_actions';
import { team_leg_bouts } from './relay_legs';

export type Side = 'right' | 'left';
export type PCardColour = 'p-yellow' | 'p-red' | 'p-black';

export interface FencerRef {
  id: string;
  name: string;
  given?: string;
  family?: string;
  nation: string;
}

export interface CardGiven {
  fencer: string;
  colour: 'yellow' | 'red' | 'black' | PCardColour;
}

/** What a result hands to a bout's `record`. */
export interface RecordOptions {
  priority?: Side | null;
  pCard?: 'p-red' | 'p-black' | null;
  reserveRight?: boolean;
  reserveLeft?: boolean;
  cards?: readonly CardGiven[];
}

export type Writes = [string, Json][];

export interface RelayLeg {
  leg: number;
  totalLegs: number;
  step: number;
  /** The cumulative score before this leg, right first. */
  priorHits: [number, number];
  rightTeam: string;
  leftTeam: string;
  pBlackAdvantage: Side;
  /** Present only while that side may still bring its reserve in. */
  rightReserve?: FencerRef;
  leftReserve?: FencerRef;
  /** The writes that bring a side's reserve in from this leg. */
  reserve(side: Side): Writes;
}

export interface ApparatusBout {
  compe: string;
  phase: string;
  poultab: string;
  match: string;
  round?: string;
  type?: 'E';
  weapon: string;
  /** Hits to win; for a relay leg the cumulative target of that leg. */
  target: number;
  referee: string;
  refId?: string;
  refNat?: string;
  right: FencerRef;
  left: FencerRef;
  /** Right first. */
  hits: [number, number] | null;
  winner: Side | null;
  /** The loser left the competition (a stored result without hits). */
  out?: OutReason;
  /** Relay legs only: recorded, or the match is decided. */
  finished?: boolean;
  team?: RelayLeg;
  record(hits: [number, number], winner: Side | null, out: OutReason | null, options: RecordOptions): Writes;
}

export interface RefereeRecord {
  id?: string;
  account?: string;
  name?: string;
  email?: string;
  licence?: string;
  nation?: string;
}

export interface EventRecordLike {
  id: string;
  weapon?: unknown;
  participants?: unknown;
  format?: unknown;
  category?: unknown;
  title?: unknown;
}

export const is_done = (b: ApparatusBout): boolean => b.winner !== null || b.finished === true;

/** `compe/phase/poultab/match`, with `/round` for relay legs (an empty round keeps its slash). */
export function bout_key(b: { compe: string; phase: string; poultab: string; match: string; round?: string; type?: string }): string {
  const base = `${b.compe}/${b.phase}/${b.poultab}/${b.match}`;
  return b.type === 'E' || (b.round !== undefined && b.round !== '') ? `${base}/${b.round ?? ''}` : base;
}
export const group_key = (b: { compe: string; phase: string; poultab: string }): string => `${b.compe}/${b.phase}/${b.poultab}`;

export const same_piste = (a: string, b: string): boolean => a.trim().toLowerCase() === b.trim().toLowerCase();

export const weapon_letter = (weapon: unknown): string => (weapon === 'foil' ? 'F' : weapon === 'epee' ? 'E' : weapon === 'sabre' ? 'S' : '');

/** A place's piste, referee text and official id, empty when not set. */
export function where_fields(where: Json | null | undefined): { piste: string; referee: string; official: string } {
  const o = typeof where === 'object' && where !== null && !Array.isArray(where) ? where : {};
  const text = (v: Json | undefined) => (typeof v === 'string' ? v : '');
  return { piste: text(o.piste), referee: text(o.referee), official: text(o.official) };
}

/** The referee of a place looked up in the competition's list: licence (else id) and nation. */
export function referee_ids(
  where: { referee: string; official: string },
  referees: readonly RefereeRecord[] | null | undefined,
): { refId?: string; refNat?: string } {
  if (!referees || referees.length === 0) return {};
  const official = where.official.trim();
  const label = where.referee.trim().toLowerCase();
  const low = (v: unknown) => (typeof v === 'string' ? v.trim().toLowerCase() : '');
  const found = referees.find(
    (r) => (official !== '' && (r.id === official || r.account === official)) || (label !== '' && (low(r.name) === label || low(r.email) === label)),
  );
  if (found === undefined) return {};
  const out: { refId?: string; refNat?: string } = {};
  const id = (
    typeof found.licence === 'string' && found.licence.trim() !== '' ? found.licence.trim() : typeof found.id === 'string' ? found.id.trim() : ''
  ).slice(0, 20);
  if (id !== '') out.refId = id;
  const nation = typeof found.nation === 'string' ? found.nation.trim().toUpperCase().slice(0, 3) : '';
  if (nation !== '') out.refNat = nation;
  return out;
}

const MACHINE = 'Scoring machine';

/** The card records of an individual bout's result: deterministic ids, so a repeat rewrites the same cards. */
export function machine_card_writes(eventId: string, tag: string, at: string, referee: string, cards: readonly CardGiven[] = []): Writes {
  const by = referee.trim() === '' || referee.includes('@') ? MACHINE : referee;
  return cards.map((c, i): [string, Json] => [card_key(eventId, `machine-${tag}-${i}-${c.colour}`), { fencer: c.fencer, colour: c.colour, at, by }]);
}

// The table writers only translate a refusal, which the result check rules out first.
const NO_TEXTS: Translator = { code: 'en', locale: 'en', t: (key) => key, has: () => true };

const fencer_ref = (f: { id: string; name: string; given?: string; family?: string; nation: string }): FencerRef => ({
  id: f.id,
  name: f.name,
  given: f.given,
  family: f.family,
  nation: f.nation,
});

/** "A" + size, "R" + round, "F" + size, "P" + places, "3" for the third-place bout. */
export function table_code(boutKey: string): string {
  if (boutKey === THIRD_BOUT) return '3';
  const [first, second] = boutKey.split('/');
  if (first === 'r') return `R${second}`;
  if (first === 'f') return `F${second}`;
  if (first === 'p') return `P${second}`;
  return `A${first}`;
}

interface EventContext {
  event: EventRecordLike;
  eventId: string;
  compe: string;
  weapon: string;
  team: boolean;
  stages: Stage[];
  poolsRounds: number;
  deStages: number;
  referees: readonly RefereeRecord[] | null | undefined;
}

function pool_half_bouts(
  log: LogState,
  ctx: EventContext,
  stage: Stage,
  drawn: DrawnPools,
  sheet: PoolSheet,
  half: 1 | 2,
  where: Json | null,
): ApparatusBout[] {
  const place = where_fields(where);
  const ids = referee_ids(place, ctx.referees);
  const out: ApparatusBout[] = [];
  const split = sheet.second !== null;
  sheet.bouts.forEach((b: PoolBout, i) => {
    if (b.annulled || (split && b.piste !== half)) return;
    const n = i + 1;
    const byId = new Map(sheet.fencers.map((f) => [f.id, f]));
    const right = fencer_ref(byId.get(b.right)!);
    const left = fencer_ref(byId.get(b.left)!);
    const common = {
      compe: ctx.compe,
      phase: String(stage.stage),
      poultab: String(sheet.number),
      match: String(n),
      weapon: ctx.weapon,
      referee: place.referee,
      ...ids,
    };
    const resultWrites = (hits: [number, number], winner: Side | null, out: OutReason | null): Writes => {
      if (winner === null) return [];
      if (out !== null) return out_writes(ctx.eventId, drawn.id, winner === 'right' ? b.left : b.right, out);
      return [write_pool_score(ctx.eventId, drawn.id, b.right, b.left, { hits, winner })];
    };
    if (ctx.team) {
      out.push(
        ...team_leg_bouts(log, {
          eventId: ctx.eventId,
          matchId: b.key,
          target: drawn.hits,
          common,
          right: right,
          left: left,
          matchHits: b.result?.hits ?? null,
          matchWinner: b.result?.winner ?? null,
          writeResult: resultWrites,
        }),
      );
      return;
    }
    const at = card_bout_name({ kind: 'pool', rounds: ctx.poolsRounds, round: stage.ordinal, pool: sheet.number, bout: n }).name;
    out.push({
      ...common,
      target: drawn.hits,
      right,
      left,
      hits: b.result ? [b.result.hits[0], b.result.hits[1]] : null,
      winner: b.result?.winner ?? null,
      record: (hits, winner, outReason, options) => {
        const writes = resultWrites(hits, winner, outReason);
        if (writes.length === 0) return [];
        return [...writes, ...machine_card_writes(ctx.eventId, `p-${drawn.id}-${sheet.number}-${n}`, at, place.referee, options.cards)];
      },
    });
  });
  return out;
}

function table_piste_bouts(log: LogState, ctx: EventContext, stage: Stage, table: DeTable, piste: string): ApparatusBout[] {
  const out: ApparatusBout[] = [];
  for (const b of table_bouts(table)) {
    if (b.top === null || b.bottom === null || b.bye || !same_piste(b.where.piste, piste)) continue;
    const place = where_fields(b.where);
    const common = {
      compe: ctx.compe,
      phase: String(stage.stage),
      poultab: table_code(b.key),
      match: String(b.number),
      weapon: ctx.weapon,
      referee: place.referee,
      ...referee_ids(place, ctx.referees),
    };
    const right = fencer_ref(b.top.fencer);
    const left = fencer_ref(b.bottom.fencer);
    const hits: [number, number] | null = b.hits ? [b.hits[0], b.hits[1]] : null;
    const winner: Side | null = b.winner === 'top' ? 'right' : b.winner === 'bottom' ? 'left' : null;
    const resultWrites = (h: [number, number], w: Side | null, o: OutReason | null): Writes => {
      if (w === null) return [];
      if (o !== null) return no_bout_writes(ctx.eventId, table, b.key, w === 'right' ? 'bottom' : 'top', o);
      const side = w === 'right' ? 0 : 1;
      try {
        return score_writes(NO_TEXTS, ctx.eventId, table, b.key, h, side);
      } catch {
        // Only a P-black passes the result check with a score the table would refuse: it decides the bout whatever the score.
        const value: DeBoutValue = { fencers: [b.top!.fencer.id, b.bottom!.fencer.id], hits: [h[0], h[1]], winner: side };
        return [[de_key(ctx.eventId, table.id, b.key), value as unknown as Json]];
      }
    };
    if (ctx.team) {
      out.push(
        ...team_leg_bouts(log, {
          eventId: ctx.eventId,
          matchId: `${table.id}/${b.key}`,
          target: table.hits,
          common,
          right,
          left,
          matchHits: hits,
          matchWinner: winner,
          writeResult: resultWrites,
        }),
      );
      continue;
    }
    const at = card_bout_name({ kind: 'table', tables: ctx.deStages, ordinal: stage.ordinal, bout: b }).name;
    const bout: ApparatusBout = {
      ...common,
      target: table.hits,
      right,
      left,
      hits,
      winner,
      record: (h, w, o, options) => {
        const writes = resultWrites(h, w, o);
        if (writes.length === 0) return [];
        return [...writes, ...machine_card_writes(ctx.eventId, `de-${table.id}-${b.key.replaceAll('/', '-')}`, at, place.referee, options.cards)];
      },
    };
    if (b.out !== null) bout.out = b.out;
    out.push(bout);
  }
  return out;
}

/** Every bout placed on the piste, in event, stage and table order, done ones included. */
export function bouts_on_piste(
  log: LogState,
  events: readonly EventRecordLike[],
  piste: string,
  referees: readonly RefereeRecord[] | null | undefined,
): ApparatusBout[] {
  const out: ApparatusBout[] = [];
  if (piste.trim() === '') return out;
  for (const event of events) {
    if (typeof event?.id !== 'string' || event.id === '') continue;
    const stages = derive_stages(log, event.id) as Stage[];
    const ctx: EventContext = {
      event,
      eventId: event.id,
      compe: event.id.slice(0, 8),
      weapon: weapon_letter(event.weapon),
      team: is_team_event(event),
      stages,
      poolsRounds: stages.filter((s) => s.kind === 'pools').length,
      deStages: stages.filter((s) => s.kind === 'de').length,
      referees,
    };
    for (const stage of stages) {
      if (stage.kind === 'pools') {
        const drawn = stage.drawn as DrawnPools | null;
        if (drawn === null) continue;
        for (const sheet of drawn.pools) {
          if (same_piste(where_fields(sheet.where).piste, piste)) out.push(...pool_half_bouts(log, ctx, stage, drawn, sheet, 1, sheet.where));
          if (sheet.second !== null && same_piste(where_fields(sheet.second.where).piste, piste))
            out.push(...pool_half_bouts(log, ctx, stage, drawn, sheet, 2, sheet.second.where));
        }
      } else if (stage.table !== null) {
        out.push(...table_piste_bouts(log, ctx, stage, stage.table as DeTable, piste));
      }
    }
  }
  return out;
}
