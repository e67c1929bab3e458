// Look-ups in the maker's service for the entry form and the rankings: sent
// through the request router; the competition logic builds the paths and
// reads the answers.
import { NOTHING } from '../log/readers';
import { BF_LOOKUPS_AT_ONCE, bf_path, read_bf_answer, type BfMember } from '../competition/seeding/bf_marks';
import { ranking_path, read_ranking_answer, type Ranking, type RankingSource } from '../competition/seeding/rankings';
import {
  clubs_path,
  country_search_path,
  fencer_lookup_path,
  read_clubs,
  read_found_fencers,
  type ClubList,
  type FormValues,
  type FoundFencer,
  type LookupEvent,
} from '../competition/entries/fencer_form';
import type { OrganizerContext } from './context';
import { api_request } from './routing';

async function get_json(ctx: OrganizerContext, path: string): Promise<unknown> {
  const response = await api_request(ctx, path);
  if (!response.ok) throw new Error(`${response.status}`);
  return response.json();
}

function shaped<T>(value: T | null | typeof NOTHING | undefined): T | null {
  if (value === undefined || value === NOTHING) throw new Error('Unexpected answer');
  return value;
}

export async function lookup_fencers(
  ctx: OrganizerContext,
  event: LookupEvent,
  values: Pick<FormValues, 'given' | 'family' | 'nation'>,
): Promise<FoundFencer[]> {
  return shaped(read_found_fencers(await get_json(ctx, fencer_lookup_path(event, values)))) ?? [];
}

export async function search_country(ctx: OrganizerContext, event: LookupEvent, text: string, country: string | null): Promise<FoundFencer[]> {
  return shaped(read_found_fencers(await get_json(ctx, country_search_path(event, text, country)))) ?? [];
}

export async function lookup_clubs(ctx: OrganizerContext, event: LookupEvent, nation: string): Promise<ClubList> {
  return shaped(read_clubs(await get_json(ctx, clubs_path(event, nation)))) ?? { clubs: [], clubRegions: {} };
}

/** The source's ranking for the event; null when it has none. */
export async function lookup_ranking(ctx: OrganizerContext, source: RankingSource, event: LookupEvent): Promise<Ranking | null> {
  return shaped(read_ranking_answer(await get_json(ctx, ranking_path(source, event))));
}

/** Each licence's membership record (null: not on the rankings); a failed look-up is left out. At most four at a time. */
export async function lookup_bf_members(ctx: OrganizerContext, licences: readonly string[]): Promise<Map<string, BfMember | null>> {
  const out = new Map<string, BfMember | null>();
  const queue = [...new Set(licences)];
  const worker = async () => {
    for (let licence = queue.shift(); licence !== undefined; licence = queue.shift()) {
      try {
        const member = read_bf_answer(await get_json(ctx, bf_path(licence)));
        if (member !== undefined) out.set(licence, member);
      } catch {
        // No mark for a failed look-up.
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(BF_LOOKUPS_AT_ONCE, queue.length) }, worker));
  return out;
}
