// What a referee's phone shows of the log: the official's pools and table
// bouts (their jobs), each bout with its sides as the referee stands (side 0
// on their left), what is recorded for it, and the writes of its result.
import type { Json, LogState } from '../../log/entry';
import { pool_bout_name, table_bout_name } from '../cards/bout_names';
import { card_list, type CardRow } from '../cards/cards';
import { where_fields } from '../../apparatus/apparatus_bouts';
import { is_team_event } from '../event/model';
import { as_where } from '../dispatch/places';
import { RefereeIndex } from '../dispatch/referees';
import { derive_stages, type Stage } from '../event/stages';
import type { DrawnPools, PoolFencer, PoolSheet } from '../pools/drawn_pools';
import { write_pool_score } from '../pools/pool_scores';
import type { Said } from '../pools/texts';
import { de_key } from '../tableau/keys';
import type { DeBoutValue } from '../tableau/kinds';
import type { BoutView, DeTable } from '../tableau/tableau';
import { table_bouts } from '../tableau/tableau_actions';

export type Writes = [string, Json][];

/** The official a phone's session belongs to. */
export interface Me {
  id: string;
  label: string;
}

/** A fencer (or team) in a bout, as the phone names them. */
export interface BoutFencer {
  id: string;
  name: string;
  nation: string;
}

export interface KeptResult {
  /** Side 0 first. */
  hits: [number, number];
  winner: 0 | 1;
}

export interface RefereeBout {
  event: string;
  /** The place of its pool half or table bout, "|", the bout's key. */
  id: string;
  /** A team match's id: the pool bout's key, or `<tableId>/<boutKey>`. */
  matchId: string;
  /** The bout's name as cards store it (English). */
  at: string;
  title: Said;
  /** Side 0 on the referee's left: a pool bout's left fencer, a table bout's bottom one. */
  sides: [BoutFencer, BoutFencer];
  /** A pool bout's right then left, a table bout's top then bottom. */
  teamSides: [BoutFencer, BoutFencer];
  target: number;
  seeds: [number | null, number | null];
  ranks: [number | null, number | null];
  kept: KeptResult | null;
  /** The event's cards. */
  given: CardRow[];
  /** Two devices sent different results. */
  asked: boolean;
  team: boolean;
  epee: boolean;
  kind: 'pool' | 'table';
  /** The result's write from the phone's sides; any score, so a P-black decides whatever it stands at. */
  send(hits: readonly [number, number], winner: 0 | 1): Writes;
  /** The result's write from the relay sheet's sides (pool right or table top first). */
  sendTeam(hits: readonly [number, number], winner: 0 | 1): Writes;
}

export interface Job {
  event: string;
  /** The place: a pool, the half of a pool on its second piste, a table bout. */
  id: string;
  name: Said;
  piste: string;
  bouts: RefereeBout[];
}

/** An event as the portal lists it. */
export interface PortalEvent {
  id: string;
  weapon?: unknown;
  participants?: unknown;
  format?: unknown;
  category?: unknown;
  uploaded?: unknown;
}

/**
 * Whether a place belongs to the official: by its official id, else (none
 * set) by its referee text naming them, matched as the host's allowlists
 * match it so the phone shows no bout the host would refuse.
 */
export function holds_place(where: Json | null, me: Me): boolean {
  const index = new RefereeIndex([{ id: me.id, label: me.label, here: true, nation: '', club: '', category: '', weapons: '' }]);
  return index.holder(as_where(where))?.id === me.id;
}

const fencer_of = (f: { id: string; name: string; nation: string }): BoutFencer => ({ id: f.id, name: f.name, nation: f.nation });
const rank_of = (f: { rank?: number | null }): number | null => (typeof f.rank === 'number' ? f.rank : null);
const asked_of = (log: LogState, key: string): boolean => (log.get(key)?.length ?? 0) > 1;

function pool_jobs(log: LogState, event: PortalEvent, stage: Stage, rounds: number, drawn: DrawnPools, sheet: PoolSheet, me: Me, given: CardRow[]): Job[] {
  const team = is_team_event(event);
  const halves: { slot: 1 | 2; place: string; where: Json | null }[] = [{ slot: 1, place: sheet.place, where: sheet.where }];
  if (sheet.second !== null) halves.push({ slot: 2, place: sheet.second.place, where: sheet.second.where });
  const byId = new Map<string, PoolFencer>(sheet.fencers.map((f) => [f.id, f]));
  const out: Job[] = [];
  for (const half of halves) {
    if (!holds_place(half.where, me)) continue;
    const piste = where_fields(half.where).piste.trim();
    const of: Said =
      rounds > 1
        ? { key: 'referee_job_round_pool', params: { value1: stage.ordinal, value2: sheet.number } }
        : { key: 'referee_job_pool', params: { value1: sheet.number } };
    const where = piste !== '' ? piste : sheet.second !== null ? String(half.slot) : '';
    const name: Said = where === '' ? of : { key: 'referee_job_piste', params: { value1: of, value2: where } };
    const bouts: RefereeBout[] = [];
    sheet.bouts.forEach((b, i) => {
      if (b.annulled || (sheet.second !== null && b.piste !== half.slot)) return;
      const right = byId.get(b.right)!;
      const left = byId.get(b.left)!;
      const kept: KeptResult | null = b.result === null ? null : { hits: [b.result.hits[1], b.result.hits[0]], winner: b.result.winner === 'left' ? 0 : 1 };
      bouts.push({
        event: event.id,
        id: `${half.place}|${b.key}`,
        matchId: b.key,
        at: pool_bout_name(rounds, stage.ordinal, sheet.number, i + 1).name,
        title: { key: 'referee_bout_title', params: { value1: i + 1, value2: sheet.bouts.length, count: drawn.hits } },
        sides: [fencer_of(left), fencer_of(right)],
        teamSides: [fencer_of(right), fencer_of(left)],
        target: drawn.hits,
        seeds: [left.seed, right.seed],
        ranks: [rank_of(left), rank_of(right)],
        kept,
        given,
        asked: asked_of(log, b.key),
        team,
        epee: event.weapon === 'epee',
        kind: 'pool',
        send: (hits, winner) => [write_pool_score(event.id, drawn.id, b.right, b.left, { hits: [hits[1], hits[0]], winner: winner === 0 ? 'left' : 'right' })],
        sendTeam: (hits, winner) => [
          write_pool_score(event.id, drawn.id, b.right, b.left, { hits: [hits[0], hits[1]], winner: winner === 0 ? 'right' : 'left' }),
        ],
      });
    });
    out.push({ event: event.id, id: half.place, name, piste, bouts });
  }
  return out;
}

function table_jobs(log: LogState, event: PortalEvent, stage: Stage, tables: number, table: DeTable, me: Me, given: CardRow[]): Job[] {
  const team = is_team_event(event);
  const out: Job[] = [];
  for (const b of table_bouts(table) as BoutView[]) {
    if (b.top === null || b.bottom === null || b.bye || !holds_place(b.where as Json, me)) continue;
    const top = b.top;
    const bottom = b.bottom;
    const named = table_bout_name(tables, stage.ordinal, b);
    const piste = b.where.piste.trim();
    const key = de_key(event.id, table.id, b.key);
    const record = (hits: readonly [number, number], winner: 0 | 1): Writes => {
      const value: DeBoutValue = { fencers: [top.fencer.id, bottom.fencer.id], hits: [hits[0], hits[1]], winner };
      return [[key, value as unknown as Json]];
    };
    const bout: RefereeBout = {
      event: event.id,
      id: `${b.place}|${b.key}`,
      matchId: `${table.id}/${b.key}`,
      at: named.name,
      title: { key: 'referee_de_title', params: { value1: named.label, count: table.hits } },
      sides: [fencer_of(bottom.fencer), fencer_of(top.fencer)],
      teamSides: [fencer_of(top.fencer), fencer_of(bottom.fencer)],
      target: table.hits,
      seeds: [bottom.seed, top.seed],
      ranks: [rank_of(bottom.fencer), rank_of(top.fencer)],
      kept: b.hits !== null && b.winner !== null ? { hits: [b.hits[1], b.hits[0]], winner: b.winner === 'bottom' ? 0 : 1 } : null,
      given,
      asked: asked_of(log, key),
      team,
      epee: event.weapon === 'epee',
      kind: 'table',
      send: (hits, winner) => record([hits[1], hits[0]], winner === 0 ? 1 : 0),
      sendTeam: (hits, winner) => record(hits, winner),
    };
    const name: Said = piste === '' ? named.label : { key: 'referee_job_piste', params: { value1: named.label, value2: piste } };
    out.push({ event: event.id, id: b.place, name, piste, bouts: [bout] });
  }
  return out;
}

/** The official's jobs, event by event in the portal's order: pool halves, then table bouts, stage by stage. */
export function referee_jobs(log: LogState, events: readonly PortalEvent[], me: Me): Job[] {
  const out: Job[] = [];
  for (const event of events) {
    if (typeof event?.id !== 'string' || event.id === '') continue;
    const stages = derive_stages(log, event.id) as Stage[];
    const rounds = stages.filter((s) => s.kind === 'pools').length;
    const tables = stages.filter((s) => s.kind === 'de').length;
    const given = card_list(log, event.id);
    for (const stage of stages) {
      if (stage.kind === 'pools') {
        const drawn = stage.drawn as DrawnPools | null;
        for (const sheet of drawn?.pools ?? []) out.push(...pool_jobs(log, event, stage, rounds, drawn!, sheet, me, given));
      } else if (stage.table !== null) {
        out.push(...table_jobs(log, event, stage, tables, stage.table as DeTable, me, given));
      }
    }
  }
  return out;
}

/** The bout of the official's jobs with this id, or null. */
export function find_bout(jobs: readonly Job[], id: string): RefereeBout | null {
  for (const j of jobs) for (const b of j.bouts) if (b.id === id) return b;
  return null;
}
