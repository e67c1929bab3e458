// The piste board: one record per piste, built from the log (the bout due or
// running there) with fresh machine records laid over it.
import type { LogState } from '../log/entry';
import { parse_key } from '../log/keys';
import { team_leg_bouts } from '../apparatus/relay_legs';
import { weapon_letter, where_fields, type EventRecordLike, type FencerRef } from '../apparatus/apparatus_bouts';
import { is_team_event } from './event/model';
import { derive_stages, type Stage } from './event/stages';
import type { DrawnPools, PoolBout, PoolSheet } from './pools/drawn_pools';
import type { BoutView, DeTable } from './tableau/tableau';
import { table_bouts } from './tableau/tableau_actions';

export interface BoardSide {
  name: string;
  nation: string;
  score: string;
  status: string;
  yellow: boolean;
  red: boolean;
  light: boolean;
  white: boolean;
  pcard: string;
}

export interface BoardTeam {
  leg: number;
  totalLegs: number;
  target: number;
  rightTeam: string;
  leftTeam: string;
}

export interface PisteBoardRecord {
  piste: string;
  state: string;
  weapon: string;
  stopwatch: string;
  priority: string;
  context: string;
  right: BoardSide;
  left: BoardSide;
  team?: BoardTeam;
  source: 'log' | 'machine';
  updatedAt: number;
}

export const MACHINE_MAX_AGE_MS = 120_000;

const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
const by_piste = (a: { piste: string }, b: { piste: string }) => collator.compare(a.piste, b.piste);
const piste_id = (piste: string) => piste.trim().toLowerCase();

function event_ids(log: LogState): string[] {
  const ids = new Set<string>();
  for (const key of log.keys()) {
    const parsed = parse_key(key);
    if (parsed !== null) ids.add(parsed.event);
  }
  return [...ids];
}

/** Every piste the competition's pools and tables use, by name in numeric order. */
export function competition_pistes(log: LogState): string[] {
  const names = new Map<string, string>();
  const add = (piste: string) => {
    const p = piste.trim();
    if (p !== '') names.set(p.toLowerCase(), p);
  };
  for (const eventId of event_ids(log)) {
    for (const stage of derive_stages(log, eventId) as Stage[]) {
      if (stage.kind === 'pools') {
        for (const sheet of (stage.drawn as DrawnPools | null)?.pools ?? []) {
          add(where_fields(sheet.where).piste);
          if (sheet.second !== null) add(where_fields(sheet.second.where).piste);
        }
      } else if (stage.table !== null) {
        for (const b of table_bouts(stage.table as DeTable)) add(b.where.piste);
      }
    }
  }
  return [...names.values()].sort((a, b) => collator.compare(a, b));
}

const blank_side = (name: string, nation: string, score: string, status: string): BoardSide => ({
  name,
  nation,
  score,
  status,
  yellow: false,
  red: false,
  light: false,
  white: false,
  pcard: '',
});

const status_of = (winner: 'right' | 'left' | null, side: 'right' | 'left') => (winner === null ? 'U' : winner === side ? 'V' : 'D');

interface Made {
  piste: string;
  record: PisteBoardRecord;
}

function log_record(piste: string, weapon: string, context: string, now: number, fields: Pick<PisteBoardRecord, 'state' | 'right' | 'left' | 'team'>): Made {
  const record: PisteBoardRecord = { piste: piste.trim(), weapon, stopwatch: '', priority: '', context, source: 'log', updatedAt: now, ...fields };
  if (record.team === undefined) delete record.team;
  return { piste, record };
}

interface TeamMatch {
  log: LogState;
  eventId: string;
  matchId: string;
  target: number;
  right: FencerRef;
  left: FencerRef;
  hits: [number, number] | null;
  winner: 'right' | 'left' | null;
}

function team_fields(m: TeamMatch): Pick<PisteBoardRecord, 'state' | 'right' | 'left' | 'team'> {
  const legs = team_leg_bouts(m.log, {
    eventId: m.eventId,
    matchId: m.matchId,
    target: m.target,
    common: { compe: '', phase: '', poultab: '', match: '', weapon: '', referee: '' },
    right: m.right,
    left: m.left,
    matchHits: m.hits,
    matchWinner: m.winner,
    writeResult: () => [],
  });
  const current = legs.at(-1)!;
  const recorded = legs.filter((l) => l.hits !== null);
  const lastHits = recorded.at(-1)?.hits ?? null;
  // The last leg listed carries the match winner once the match is decided.
  const winner = m.winner ?? current.winner;
  const decided = winner !== null;
  const score = m.hits ?? lastHits;
  const side = (s: 'right' | 'left', i: 0 | 1) => blank_side(current[s].name, current[s].nation, score ? String(score[i]) : '', status_of(winner, s));
  return {
    state: decided ? 'E' : recorded.length > 0 ? 'F' : 'W',
    right: side('right', 0),
    left: side('left', 1),
    team: {
      leg: current.team!.leg,
      totalLegs: current.team!.totalLegs,
      target: current.team!.leg * current.team!.step,
      rightTeam: m.right.name,
      leftTeam: m.left.name,
    },
  };
}

function pool_records(log: LogState, eventId: string, team: boolean, weapon: string, prefix: string, drawn: DrawnPools, sheet: PoolSheet, now: number): Made[] {
  const out: Made[] = [];
  const halves: [1 | 2, string][] = [[1, where_fields(sheet.where).piste]];
  if (sheet.second !== null) halves.push([2, where_fields(sheet.second.where).piste]);
  const byId = new Map(sheet.fencers.map((f) => [f.id, f]));
  for (const [half, piste] of halves) {
    if (piste.trim() === '') continue;
    const bouts = sheet.bouts.filter((b: PoolBout) => !b.annulled && (sheet.second === null || b.piste === half));
    if (bouts.length === 0) continue;
    const at = bouts.findIndex((b) => b.result === null);
    const shown = at >= 0 ? bouts[at] : bouts[bouts.length - 1];
    const position = (at >= 0 ? at : bouts.length - 1) + 1;
    const context = `${prefix}Pool ${sheet.number} · ${position}/${bouts.length}`;
    const right = byId.get(shown.right)!;
    const left = byId.get(shown.left)!;
    const result = shown.result;
    if (team) {
      const fields = team_fields({
        log,
        eventId,
        matchId: shown.key,
        target: drawn.hits,
        right,
        left,
        hits: result?.hits ?? null,
        winner: result?.winner ?? null,
      });
      out.push(log_record(piste, weapon, context, now, fields));
      continue;
    }
    out.push(
      log_record(piste, weapon, context, now, {
        state: result !== null ? 'E' : 'W',
        right: blank_side(right.name, right.nation, result ? String(result.hits[0]) : '', status_of(result?.winner ?? null, 'right')),
        left: blank_side(left.name, left.nation, result ? String(result.hits[1]) : '', status_of(result?.winner ?? null, 'left')),
      }),
    );
  }
  return out;
}

function table_records(log: LogState, eventId: string, team: boolean, weapon: string, prefix: string, table: DeTable, now: number): Made[] {
  const out: Made[] = [];
  for (const b of table_bouts(table) as BoutView[]) {
    if (b.where.piste.trim() === '' || b.top === null || b.bottom === null || b.bye) continue;
    const winner = b.winner === 'top' ? 'right' : b.winner === 'bottom' ? 'left' : null;
    const context = prefix + b.name;
    if (team) {
      const fields = team_fields({
        log,
        eventId,
        matchId: `${table.id}/${b.key}`,
        target: table.hits,
        right: b.top.fencer,
        left: b.bottom.fencer,
        hits: b.hits,
        winner,
      });
      out.push(log_record(b.where.piste, weapon, context, now, fields));
      continue;
    }
    out.push(
      log_record(b.where.piste, weapon, context, now, {
        state: winner !== null ? 'E' : 'W',
        right: blank_side(b.top.fencer.name, b.top.fencer.nation, b.hits ? String(b.hits[0]) : '', status_of(winner, 'right')),
        left: blank_side(b.bottom.fencer.name, b.bottom.fencer.nation, b.hits ? String(b.hits[1]) : '', status_of(winner, 'left')),
      }),
    );
  }
  return out;
}

/** The board from the log alone: per piste the first unfinished bout in event and stage order, else its first finished one. */
export function build_log_board(log: LogState, events: readonly EventRecordLike[], now: number): PisteBoardRecord[] {
  const kept = new Map<string, PisteBoardRecord>();
  for (const event of events) {
    if (typeof event?.id !== 'string' || event.id === '') continue;
    const weapon = weapon_letter(event.weapon);
    const prefix = typeof event.title === 'string' && event.title.trim() !== '' ? `${event.title} · ` : '';
    const team = is_team_event(event);
    for (const stage of derive_stages(log, event.id) as Stage[]) {
      let made: Made[] = [];
      if (stage.kind === 'pools') {
        const drawn = stage.drawn as DrawnPools | null;
        if (drawn !== null) made = drawn.pools.flatMap((sheet) => pool_records(log, event.id, team, weapon, prefix, drawn, sheet, now));
      } else if (stage.table !== null) {
        made = table_records(log, event.id, team, weapon, prefix, stage.table as DeTable, now);
      }
      for (const { piste, record } of made) {
        const id = piste_id(piste);
        const before = kept.get(id);
        if (before === undefined || (before.state === 'E' && record.state !== 'E')) kept.set(id, record);
      }
    }
  }
  return [...kept.values()].sort(by_piste);
}

/** Fresh machine records over the log's: a machine keeps the log's context, and its team data is completed from the log's. */
export function merge_boards(
  machine: readonly PisteBoardRecord[],
  fromLog: readonly PisteBoardRecord[],
  now: number,
  maxAge = MACHINE_MAX_AGE_MS,
): PisteBoardRecord[] {
  const board = new Map<string, PisteBoardRecord>();
  for (const r of fromLog) board.set(piste_id(r.piste), r);
  for (const m of machine) {
    const id = piste_id(m.piste);
    if (id === '' || now - m.updatedAt > maxAge) continue;
    const l = board.get(id);
    const merged: PisteBoardRecord = { ...m, context: l !== undefined && l.context !== '' ? l.context : m.context };
    if (l?.team !== undefined && m.team !== undefined) {
      const leg = m.team.leg || l.team.leg;
      merged.team = {
        leg,
        totalLegs: l.team.totalLegs,
        target: leg * Math.round(l.team.target / Math.max(1, l.team.leg)),
        rightTeam: m.team.rightTeam !== '' ? m.team.rightTeam : l.team.rightTeam,
        leftTeam: m.team.leftTeam !== '' ? m.team.leftTeam : l.team.leftTeam,
      };
    } else if (l?.team !== undefined) merged.team = l.team;
    board.set(id, merged);
  }
  return [...board.values()].sort(by_piste);
}

/** The records of the selected pistes (trimmed, any case), or every record with no selection. */
export function filter_board(records: readonly PisteBoardRecord[], selected: readonly string[]): PisteBoardRecord[] {
  const wanted = new Set(selected.map(piste_id).filter((p) => p !== ''));
  return wanted.size === 0 ? [...records] : records.filter((r) => wanted.has(piste_id(r.piste)));
}

export { board_query, type BoardScreen } from './pistes/board_query';
