// The captain links and invitations of the maker's service, sent through the
// request router; the competition logic builds the paths and reads the answers.
import { captain_links, INVITE_FAILED, invite_body, type CaptainLinks, type LinkTeam } from '../competition/teams/captain_access';
import { say } from '../competition/pools/texts';
import type { OrganizerContext } from './context';
import { api_request, signed_in } from './routing';

async function get_json(ctx: OrganizerContext, path: string): Promise<unknown> {
  const response = await api_request(ctx, path);
  if (!response.ok) throw new Error(`${response.status}`);
  return response.json();
}

/** Each team's link: the service's when signed in, else (or when it fails) made from `base`. */
export function fetch_captain_links(
  ctx: OrganizerContext,
  base: string,
  competitionId: string,
  eventId: string,
  teams: readonly LinkTeam[],
): Promise<CaptainLinks> {
  const get = signed_in(ctx) ? (path: string) => get_json(ctx, path) : undefined;
  return captain_links(ctx.translator(), base, competitionId, eventId, teams, get);
}

/** "Send invite": the service e-mails the team's link; fails with the text to show. */
export async function send_captain_invite(
  ctx: OrganizerContext,
  competitionId: string,
  eventId: string,
  teamId: string,
  email: string,
  code: string,
): Promise<void> {
  let ok = false;
  try {
    const response = await api_request(ctx, `/competitions/${competitionId}/captain-link`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(invite_body(eventId, teamId, email, code)),
    });
    ok = response.ok;
  } catch {
    ok = false;
  }
  if (!ok) throw new Error(say(ctx.translator(), INVITE_FAILED));
}
