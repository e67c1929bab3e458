// The competition the venue's machines page shows: the one chosen while it is
// still listed, else the venue's competition running today, else its first,
// else the first listed.

export interface ListedCompetition {
  id: string;
  starts?: string | null;
  ends?: string | null;
  place?: string | null;
}

export function machines_competition(competitions: readonly ListedCompetition[], venueId: string, chosen: string | null, today: string): string | null {
  if (chosen !== null && competitions.some((c) => c.id === chosen)) return chosen;
  const here = competitions.filter((c) => c.place === venueId);
  const running = here.find((c) => !!c.starts && c.starts <= today && today <= (c.ends || c.starts));
  return (running ?? here[0] ?? competitions[0])?.id ?? null;
}

/** Today on the UTC calendar, YYYY-MM-DD. */
export const utc_today = (now: Date = new Date()): string => now.toISOString().slice(0, 10);
