// Every bout of a team event's pools and tables as a relay match: its id,
// heading, sides and format, and how a complete match is written back as the
// bout's result. "Draw sides (1–2–3)" sets the slots of a table's ready
// matches by lot.
import type { Json, LogState } from '../../log/entry';
import { derive_stages } from '../event/stages';
import type { DrawnPools } from '../pools/drawn_pools';
import { write_pool_score } from '../pools/pool_scores';
import type { Said } from '../pools/texts';
import type { Barrage } from '../pools/barrage';
import type { Stage } from '../event/stages';
import { de_key } from '../tableau/keys';
import type { DeBoutValue } from '../tableau/kinds';
import type { BoutView, DeTable } from '../tableau/tableau';
import { match_meta_key } from './keys';
import { read_leg, stored_object, match_meta } from './kinds';
import { NOTHING } from '../../log/readers';
import { relay_format_for_target, type RelayFormat } from './relay';
import type { MatchEvaluation } from './relay_match';
import { random_unit, type RandomSource } from './random';
import { find_team, type TeamRow } from './teams';

export type TeamStage = Stage<DrawnPools, Barrage, DeTable>;

/** Where a match's result goes: a pool bout (side 0 fences on the right) or a table bout (side 0 is the top). */
export type MatchTarget =
  { kind: 'pool'; drawId: string; right: string; left: string } | { kind: 'table'; tableId: string; boutKey: string; seeds: [number, number] };

export interface TeamMatch {
  /** A table bout's `<tableId>/<boutKey>`, a pool bout's log key. */
  id: string;
  heading: Said;
  /** The teams' ids, side 0 first. */
  sides: [string, string];
  teams: [TeamRow | null, TeamRow | null];
  format: RelayFormat;
  target: MatchTarget;
  /** The bout has a result in its pool or table. */
  decided: boolean;
  stage: number;
}

/** Side 0's id first, from a table bout's seeds (the table may not know teams by name). */
function table_sides(table: DeTable, bout: BoutView): [string, string] | null {
  if (bout.top === null || bout.bottom === null) return null;
  const top = table.seeds[bout.top.seed - 1]?.id ?? '';
  const bottom = table.seeds[bout.bottom.seed - 1]?.id ?? '';
  return top !== '' && bottom !== '' ? [top, bottom] : null;
}

const table_bouts = (table: DeTable): BoutView[] => [...table.tables, ...table.repechage, ...table.final, ...table.placements].flatMap((r) => r.bouts);

/** Every pool bout and every table bout with both teams, in stage order. */
export function team_matches(log: LogState, eventId: string, stages: readonly TeamStage[] = derive_stages(log, eventId)): TeamMatch[] {
  const out: TeamMatch[] = [];
  const poolRounds = stages.filter((s) => s.kind === 'pools').length;
  const deStages = stages.filter((s) => s.kind === 'de').length;
  const team = (id: string) => find_team(log, eventId, id);
  for (const stage of stages) {
    if (stage.kind === 'pools') {
      if (stage.drawn === null) continue;
      const format = relay_format_for_target(stage.spec.hits);
      for (const sheet of stage.drawn.pools) {
        sheet.bouts.forEach((b, i) => {
          const heading: Said =
            poolRounds > 1
              ? { key: 'relay_heading_round_pool', params: { value1: stage.ordinal, value2: sheet.number, value3: i + 1 } }
              : { key: 'relay_heading_pool', params: { value1: sheet.number, value2: i + 1 } };
          out.push({
            id: b.key,
            heading,
            sides: [b.right, b.left],
            teams: [team(b.right), team(b.left)],
            format,
            target: { kind: 'pool', drawId: stage.drawn!.draw, right: b.right, left: b.left },
            decided: b.result !== null,
            stage: stage.stage,
          });
        });
      }
    } else {
      const table = stage.table;
      if (table === null) continue;
      const format = relay_format_for_target(stage.spec.hits);
      for (const b of table_bouts(table)) {
        const sides = table_sides(table, b);
        if (sides === null || b.bye) continue;
        const bout: Said = { key: 'relay_heading_table', params: { value1: b.label, value2: b.number } };
        out.push({
          id: `${table.id}/${b.key}`,
          heading: deStages > 1 ? { key: 'relay_heading_de', params: { value1: stage.ordinal, value2: bout } } : bout,
          sides,
          teams: [team(sides[0]), team(sides[1])],
          format,
          target: { kind: 'table', tableId: table.id, boutKey: b.key, seeds: [b.top!.seed, b.bottom!.seed] },
          decided: b.winner !== null,
          stage: stage.stage,
        });
      }
    }
  }
  return out;
}

/**
 * A complete match's result as its bout's record: a table bout with the
 * teams as now paired (a team that withdrew or was excluded loses without a
 * score, as a bout not fenced), a pool bout with its hits in the order of
 * the ids. Nothing while the match has no winner.
 */
export function result_writes(eventId: string, match: TeamMatch, ev: MatchEvaluation): [string, Json][] {
  if (ev.status !== 'complete' || ev.winner === null) return [];
  const winner = ev.winner;
  if (match.target.kind === 'table') {
    const out = ev.decidedBy === 'withdrew' || ev.decidedBy === 'excluded' ? ev.decidedBy : null;
    const value: DeBoutValue =
      out !== null ? { fencers: match.sides, hits: null, winner, out } : { fencers: match.sides, hits: [ev.score[0], ev.score[1]], winner };
    return [[de_key(eventId, match.target.tableId, match.target.boutKey), value as unknown as Json]];
  }
  const t = match.target;
  return [write_pool_score(eventId, t.drawId, t.right, t.left, { hits: [ev.score[0], ev.score[1]], winner: winner === 0 ? 'right' : 'left' })];
}

/**
 * "Draw sides (1–2–3)": for every ready match of the table without a first
 * leg, a side drawn by lot for slots 1-2-3 and, unless settings already say,
 * the P-black advantage to the better seed (the top on equal seeds). Other
 * fields of stored settings stay; settings that do not read are left alone.
 */
export function draw_sides(log: LogState, eventId: string, table: DeTable, source: RandomSource): { writes: [string, Json][]; count: number } {
  const writes: [string, Json][] = [];
  for (const b of table.ready) {
    if (table_sides(table, b) === null) continue;
    const matchId = `${table.id}/${b.key}`;
    if (read_leg(log, eventId, matchId, 1) !== null) continue;
    const key = match_meta_key(eventId, matchId);
    const raw = stored_object(log, key);
    const read = raw === null ? null : match_meta(raw);
    if (read === NOTHING || (raw === null && (log.get(key) ?? []).some((h) => h.value !== null))) continue;
    const slots123 = random_unit(source) < 0.5 ? 0 : 1;
    const pBlackAdvantage = read !== null ? read.pBlackAdvantage : b.top!.seed <= b.bottom!.seed ? 0 : 1;
    writes.push([key, { ...((raw ?? {}) as Record<string, Json>), slots123, pBlackAdvantage }]);
  }
  return { writes, count: writes.length };
}

export const sides_drawn = (count: number): Said => ({ key: 'relay_sides_drawn', params: { value1: count } });

/** The leg-sheet button: "{n}-leg sheet". */
export const sheet_button = (f: RelayFormat): Said => ({ key: 'relay_sheet_button', params: { value1: f.legs } });
