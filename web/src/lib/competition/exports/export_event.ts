// What every export file is written from: the event as derived from the log
// (its stages and result), the cards, the teams and the competition's
// referees, with the English title federations read.
import english from '../../i18n/catalogues/en.json';
import { event_title } from '../../i18n/label';
import { make_translator, type Catalogue } from '../../i18n/translator';
import type { LogState } from '../../log/entry';
import { is_team_event } from '../event/model';
import { derive_stages } from '../event/stages';
import { event_results, type EventResult, type EventStage } from '../results/results';
import { EVENT_STAGES } from '../tableau/stage_readers';
import { card_rows, relay_legs, team_records, type CardRow, type RelayLeg, type TeamRecord } from './records';

export interface ExportCompetition {
  name: string;
  venue: string;
  /** YYYY-MM-DD, when known. */
  startDate: string | null;
  /** The competition's country code, when set. */
  country?: string | null;
}

/** A referee of the competition, as the competition page keeps them. */
export interface CompetitionReferee {
  id: string;
  label: string;
  nation?: string;
  club?: string;
  licence?: string;
  category?: string;
}

export interface ExportEventRecord {
  id: string;
  weapon: string;
  gender: string;
  category: string;
  participants?: string;
  format?: string;
}

export interface ExportEvent {
  competition: ExportCompetition;
  event: ExportEventRecord;
  team: boolean;
  /** Category, gender and weapon in English: "Senior Men’s Épée". */
  title: string;
  stages: readonly EventStage[];
  result: EventResult | null;
  cards: readonly CardRow[];
  referees: readonly CompetitionReferee[];
  teams: readonly TeamRecord[];
  /** Relay match id → its recorded legs. */
  relays: ReadonlyMap<string, readonly RelayLeg[]>;
}

const ENGLISH = english as Catalogue;
const EN = make_translator('en', 'en-GB', null, ENGLISH);

export const english_title = (e: Pick<ExportEventRecord, 'category' | 'gender' | 'weapon'>): string => event_title(EN, ENGLISH, e);

export interface ExportInput {
  competition: ExportCompetition;
  event: ExportEventRecord;
  referees?: readonly CompetitionReferee[];
  /** The result when another concept gives it (open sparring); else the stages' result. */
  result?: EventResult | null;
}

/** The match ids of a team event's relays: table bouts `<tableId>/<boutKey>`, pool bouts their full log key. */
export function relay_match_ids(stages: readonly EventStage[]): string[] {
  const out: string[] = [];
  for (const s of stages) {
    if (s.kind === 'pools' && s.drawn) for (const p of s.drawn.pools) for (const b of p.bouts) out.push(b.key);
    if (s.kind === 'de' && s.table) {
      const table = s.table;
      for (const r of [...table.tables, ...table.repechage, ...table.final, ...table.placements]) for (const b of r.bouts) out.push(`${table.id}/${b.key}`);
    }
  }
  return out;
}

export function export_event(log: LogState, eventId: string, input: ExportInput): ExportEvent {
  const stages = derive_stages(log, eventId, EVENT_STAGES);
  const team = is_team_event(input.event);
  const relays = new Map<string, RelayLeg[]>();
  if (team) {
    for (const id of relay_match_ids(stages)) {
      const legs = relay_legs(log, eventId, id);
      if (legs.length > 0) relays.set(id, legs);
    }
  }
  return {
    competition: input.competition,
    event: input.event,
    team,
    title: english_title(input.event),
    stages,
    result: input.result !== undefined ? input.result : event_results(log, eventId, stages),
    cards: card_rows(log, eventId),
    referees: input.referees ?? [],
    teams: team ? team_records(log, eventId) : [],
    relays,
  };
}
