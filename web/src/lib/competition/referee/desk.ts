// The desk's check-in on a phone: per event the entered fencers (in a team
// event its teams, as the team lists show them), who is here, and a search
// over names and clubs that ignores case and accents.
import type { LogState } from '../../log/entry';
import { entered_fencers, type EnteredFencer } from '../entries/entries';
import { derive_stages, fencers_in_draws } from '../event/stages';
import { check_in_counts } from '../seeding/check_in';
import { is_team_event } from '../event/model';
import { filter_teams, fold, members_by_team, team_entry, team_list } from '../teams/teams';
import type { PortalEvent } from './jobs';

export interface DeskRow {
  fencer: EnteredFencer;
  /** FAMILY NAME given name; a team's name as it is. */
  shown: string;
  here: boolean;
  /** In a drawn pool or table: here for good. */
  drawn: boolean;
}

export interface DeskPanel {
  event: PortalEvent;
  /** A team event: its rows are teams. */
  teams: boolean;
  here: number;
  entered: number;
  /** Every entered fencer is drawn: check-in is settled. */
  settled: boolean;
  rows: DeskRow[];
}

const family_of = (f: EnteredFencer): string => (f.family.trim() !== '' ? f.family : f.name);
const shown_of = (f: EnteredFencer): string => (f.family.trim() !== '' ? `${f.family.toLocaleUpperCase()} ${f.given}`.trim() : f.name);

/** A team event's teams matching the search (a member's name finds the team), in the team list's order. */
function team_rows(log: LogState, eventId: string, search: string, inDraw: ReadonlySet<string>, locale: string): DeskRow[] {
  return filter_teams(team_list(log, eventId, locale), members_by_team(log, eventId, locale), search).map((t) => ({
    fencer: team_entry(t),
    shown: t.name,
    here: t.present || inDraw.has(t.id),
    drawn: inDraw.has(t.id),
  }));
}

/** The panels of the events not uploaded yet, each with the fencers matching the search, by family name. */
export function desk_panels(log: LogState, events: readonly PortalEvent[], search: string, locale = 'en'): DeskPanel[] {
  const q = fold(search.trim());
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  const out: DeskPanel[] = [];
  for (const event of events) {
    if (typeof event?.id !== 'string' || event.id === '' || event.uploaded) continue;
    const fencers = entered_fencers(log, event.id, locale);
    const inDraw = fencers_in_draws(derive_stages(log, event.id));
    const counts = check_in_counts(fencers, inDraw);
    const teams = is_team_event(event);
    const rows = teams
      ? team_rows(log, event.id, search, inDraw, locale)
      : fencers
          .filter((f) => q === '' || [f.name, `${f.given} ${f.family}`, f.club].some((s) => fold(s).includes(q)))
          .sort((a, b) => collator.compare(family_of(a), family_of(b)) || collator.compare(a.given, b.given))
          .map((f) => ({ fencer: f, shown: shown_of(f), here: f.present || inDraw.has(f.id), drawn: inDraw.has(f.id) }));
    out.push({ event, teams, here: counts.here, entered: counts.entered, settled: counts.entered > 0 && fencers.every((f) => inDraw.has(f.id)), rows });
  }
  return out;
}
