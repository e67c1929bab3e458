// The referee's list of a job's bouts, the status line over the list, and
// what the phone says when the bout it had open is no longer the official's.
import type { Json, LogState } from '../../log/entry';
import { parse_key } from '../../log/keys';
import { where_fields } from '../../apparatus/apparatus_bouts';
import type { CardRow } from '../cards/cards';
import { where_key } from '../dispatch/keys';
import { derive_stages, type Stage } from '../event/stages';
import type { DrawnPools } from '../pools/drawn_pools';
import type { Said } from '../pools/texts';
import { holds_place, type Job, type Me, type RefereeBout } from './jobs';

export type LineRole = 'next' | 'after' | 'asked' | 'black' | 'more' | 'fenced';

export interface BoutLine {
  bout: RefereeBout;
  role: LineRole;
  /** The black card of one of its fencers, when it has one. */
  black: CardRow | null;
}

export interface JobView {
  job: Job;
  /** Bouts fenced and bouts in all, for a job of more than one bout. */
  progress: { fenced: number; total: number } | null;
  /** Shown in full, in bout order. */
  shown: BoutLine[];
  /** Folded under "n more to come". */
  more: BoutLine[];
  /** Folded under "n fenced: correct one". */
  fenced: BoutLine[];
  /** No bout is next and the job has more than one: every bout is in. */
  allIn: boolean;
}

const black_of = (bout: RefereeBout): CardRow | null =>
  bout.given.find((c) => c.colour === 'black' && (c.fencer === bout.sides[0].id || c.fencer === bout.sides[1].id)) ?? null;

/** The list of a job: the next bout and the one after it, and whatever needs the referee's eye, in full; the rest folded. */
export function job_view(job: Job): JobView {
  const lines = job.bouts.map((bout) => ({ bout, black: black_of(bout) }));
  const waiting = lines.filter((l) => l.bout.kept === null && l.black === null);
  const next = waiting[0]?.bout ?? null;
  const after = waiting[1]?.bout ?? null;
  const shown: BoutLine[] = [];
  const more: BoutLine[] = [];
  const fenced: BoutLine[] = [];
  for (const l of lines) {
    if (l.bout === next) shown.push({ ...l, role: 'next' });
    else if (l.bout === after) shown.push({ ...l, role: 'after' });
    else if (l.bout.asked) shown.push({ ...l, role: 'asked' });
    else if (l.bout.kept === null && l.black !== null) shown.push({ ...l, role: 'black' });
    else if (l.bout.kept === null) more.push({ ...l, role: 'more' });
    else fenced.push({ ...l, role: 'fenced' });
  }
  const total = job.bouts.length;
  return {
    job,
    progress: total > 1 ? { fenced: job.bouts.filter((b) => b.kept !== null).length, total } : null,
    shown,
    more,
    fenced,
    allIn: next === null && total > 1,
  };
}

export interface SyncState {
  /** The log session is open. */
  open: boolean;
  desk: boolean;
  label: string;
  /** The last exchange worked (null before the first). */
  synced: boolean | null;
  waiting: number;
  refused: number;
}

/** The status line's texts; empty when it is hidden (a bout is open and everything is sent). */
export function status_texts(s: SyncState, boutOpen: boolean): Said[] {
  if (!s.open) return [{ key: 'referee_loading' }];
  const out: Said[] = [];
  if (s.synced === true && s.waiting === 0) {
    if (!boutOpen) out.push({ key: s.desk ? 'referee_status_desk_sent' : 'referee_status_sent', params: { value1: s.label } });
  } else {
    if (s.synced === false) out.push({ key: 'referee_no_connection' });
    out.push({
      key: 'referee_saved_on_phone',
      params: { value1: s.waiting > 0 ? { key: 'referee_to_send', params: { count: s.waiting } } : '' },
    });
  }
  if (s.refused > 0) out.push({ key: 'referee_refused' });
  return out;
}

function fencer_name(drawn: DrawnPools, id: string): string {
  for (const sheet of drawn.pools) for (const f of sheet.fencers) if (f.id === id) return f.name;
  return '';
}

/**
 * Why the bout the phone had open is not among the official's any more: a
 * fencer of it left the competition, the place was given to another referee,
 * or it is simply no longer theirs. Null when the id reads as no bout.
 */
export function lost_bout_notice(log: LogState, eventIds: readonly string[], id: string, me: Me): Said | null {
  const bar = id.indexOf('|');
  if (bar <= 0) return null;
  const place = id.slice(0, bar);
  const boutKey = id.slice(bar + 1);
  const pool = place.startsWith('pool/');
  if (!pool && !place.startsWith('de/')) return null;
  let eventId: string | null = null;
  if (pool) {
    const parsed = parse_key(boutKey);
    if (parsed === null || parsed.kind !== 'bout') return null;
    eventId = parsed.event;
    const [drawId, pair] = parsed.rest;
    for (const stage of derive_stages(log, eventId) as Stage[]) {
      const drawn = stage.kind === 'pools' ? (stage.drawn as DrawnPools | null) : null;
      if (drawn === null || drawn.id !== drawId) continue;
      for (const fencer of (pair ?? '').split(':')) {
        const out = drawn.out.find((o) => o.id === fencer);
        if (out !== undefined) {
          return {
            key: 'referee_lost_fencer',
            params: { value1: fencer_name(drawn, fencer), value2: { key: out.status === 'excluded' ? 'referee_lost_excluded' : 'referee_lost_withdrawn' } },
          };
        }
      }
    }
  } else {
    eventId = eventIds.find((e) => log.has(where_key(e, place))) ?? null;
  }
  const where = eventId === null ? null : ((log.get(where_key(eventId, place))?.[0]?.value ?? null) as Json | null);
  const referee = where_fields(where).referee.trim();
  const given = where !== null && !holds_place(where, me) && referee !== '' && !referee.includes('@');
  return {
    key: 'referee_lost_bout',
    params: {
      value1: { key: pool ? 'referee_lost_pool' : 'referee_lost_a_bout' },
      value2: given ? { key: 'referee_lost_given', params: { value1: referee } } : { key: 'referee_lost_not_yours' },
    },
  };
}
