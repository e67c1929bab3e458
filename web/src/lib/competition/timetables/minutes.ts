// How long a table bout and a wave of pools take, by weapon and format: what
// timetables plan with and what referee usage estimates.

export interface TimedEvent {
  weapon: string;
  format?: string;
}

/** Minutes of one table bout (or team match). */
export function bout_minutes(event: TimedEvent): number {
  const sabre = event.weapon === 'sabre';
  switch (event.format) {
    case 'bucs_3w':
    case 'winton_6w':
      return 90;
    case 'best_of_9':
      return sabre ? 45 : 60;
    case 'relay':
      return sabre ? 60 : 75;
    default:
      return sabre ? 20 : 25;
  }
}

/** Minutes a referee spends on one pool of `fencers`. */
export function pool_minutes(event: TimedEvent, fencers: number): number {
  if (event.format === 'sparring') return fencers < 4 ? 120 : 180;
  const base = fencers >= 7 ? 90 : fencers >= 6 ? 75 : 60;
  return event.weapon === 'sabre' ? Math.max(45, base - 15) : base;
}
