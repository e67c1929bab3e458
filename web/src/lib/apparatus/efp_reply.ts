// The page's side of the Cyrano dialogue: what to answer each message of a
// piste, which bout it is shown, and the per-piste state the machines engine
// keeps between messages.
import { bout_key, group_key, is_done, type ApparatusBout, type PCardColour, type Side, type Writes } from './apparatus_bouts';
import { check_apparatus_result, end_outcome, orientation, type ResultInput, type SideInput } from './apparatus_result';
import { efp_bout_key, efp_disp, format_efp_message, type EfpFencer, type EfpMessage } from './efp_message';

export interface EfpReply {
  send: string[];
  writes: Writes;
  shown: string | null;
}

export function efp_pcard(field: string): PCardColour | null {
  const v = field.trim().toUpperCase();
  if (v === '1' || v === 'Y') return 'p-yellow';
  if (v === '2' || v === 'R') return 'p-red';
  if (v === '3' || v === 'B') return 'p-black';
  return null;
}

const number_of = (text: string): number => {
  const n = Number(text.trim());
  return text.trim() !== '' && Number.isFinite(n) ? n : 0;
};

function side_input(f: EfpFencer): SideInput {
  return {
    id: f.id,
    score: number_of(f.score),
    status: f.status,
    yellow: number_of(f.yellow) >= 1,
    red: Math.min(9, Math.max(0, Math.trunc(number_of(f.red)))),
    black: f.status.trim().toUpperCase() === 'E',
    pCard: efp_pcard(f.pcard),
    reserve: f.reserve.trim().toUpperCase() === 'R',
  };
}

export function efp_result_input(m: EfpMessage): ResultInput {
  const priority: Side | null = m.priority === 'R' ? 'right' : m.priority === 'L' ? 'left' : null;
  return { right: side_input(m.right), left: side_input(m.left), priority };
}

/** The answer to one message, given the piste's bouts and the bout it was last shown. */
export function efp_reply(piste: string, bouts: readonly ApparatusBout[], m: EfpMessage, shown: string | null): EfpReply {
  const keyOf = (b: ApparatusBout) => bout_key(b);
  const current = shown === null ? -1 : bouts.findIndex((b) => keyOf(b) === shown);
  const group = group_key(m);
  const candidate = bouts.find((b) => group_key(b) === group && !is_done(b)) ?? bouts.find((b) => !is_done(b)) ?? null;
  const offer = (b: ApparatusBout | null | undefined): EfpReply => ({
    send: [efp_disp(piste, m.protocol, b ?? null)],
    writes: [],
    shown: b ? keyOf(b) : null,
  });
  const answer = (command: 'ACK' | 'NAK') => format_efp_message({ protocol: m.protocol, command, piste });
  const nothing: EfpReply = { send: [], writes: [], shown };

  if (m.command === 'NEXT') return offer(current >= 0 ? bouts[current + 1] : candidate);
  if (m.command === 'PREV') return offer(current >= 0 ? bouts[current - 1] : bouts.filter(is_done).at(-1));
  if (m.command !== 'INFO') return nothing;

  const key = efp_bout_key(m);
  const bout = bouts.find((b) => keyOf(b) === key) ?? null;
  if (m.state === 'E') {
    if (bout === null) return { send: [answer('NAK')], writes: [], shown };
    const outcome = end_outcome(bout, check_apparatus_result(efp_result_input(m), bout), shown === key);
    if (outcome.kind === 'nak') return { send: [answer('NAK')], writes: [], shown };
    return { send: [answer('ACK')], writes: outcome.kind === 'write' ? outcome.writes : [], shown: null };
  }

  if (bout !== null && bout.team !== undefined && !is_done(bout)) {
    const facing = orientation(bout, m.right.id, m.left.id);
    if (facing !== null) {
      const writes: Writes = [];
      const shownBout: ApparatusBout = { ...bout };
      for (const [field, side] of [
        ['right', facing === 'normal' ? 'right' : 'left'],
        ['left', facing === 'normal' ? 'left' : 'right'],
      ] as const) {
        if (m[field].reserve.trim().toUpperCase() !== 'R') continue;
        const reserve = side === 'right' ? bout.team.rightReserve : bout.team.leftReserve;
        if (reserve === undefined) continue;
        writes.push(...bout.team.reserve(side));
        shownBout[side] = reserve;
      }
      if (writes.length > 0) return { send: [efp_disp(piste, m.protocol, shownBout)], writes, shown: key };
    }
  }

  if (m.state === 'W' && (bout === null || is_done(bout)) && key !== shown && candidate !== null) return offer(candidate);
  return nothing;
}

/** What the engine keeps of each piste heard over Cyrano. */
export interface CyranoPisteState {
  /** The last INFO message. */
  live: EfpMessage | null;
  heardAt: number;
  protocol: string;
  shown: string | null;
  lastEnding: { text: string; at: number } | null;
  /** No bout of the competition is on the piste. */
  idle: boolean;
}

export const REPEAT_WINDOW_MS = 2000;

/** A live message counts as changed when its state, a score or a lamp differs. */
export function live_changed(before: EfpMessage | null, now: EfpMessage): boolean {
  if (before === null) return true;
  if (before.state !== now.state) return true;
  return (['right', 'left'] as const).some((s) => (['score', 'light', 'white'] as const).some((f) => before[s][f] !== now[s][f]));
}

export class CyranoPistes {
  readonly #pistes = new Map<string, CyranoPisteState>();

  get(piste: string): CyranoPisteState | undefined {
    return this.#pistes.get(piste);
  }

  entries(): IterableIterator<[string, CyranoPisteState]> {
    return this.#pistes.entries();
  }

  /** Notes a message heard; for INFO, whether the live picture changed. */
  heard(piste: string, m: EfpMessage, now: number): boolean {
    let s = this.#pistes.get(piste);
    if (s === undefined) {
      s = { live: null, heardAt: now, protocol: m.protocol, shown: null, lastEnding: null, idle: false };
      this.#pistes.set(piste, s);
    }
    s.heardAt = now;
    s.protocol = m.protocol;
    if (m.command !== 'INFO') return false;
    const changed = live_changed(s.live, m);
    s.live = m;
    return changed;
  }

  /** An ending repeated within the window is answered once: true for the repeat. */
  repeated_ending(piste: string, m: EfpMessage, now: number): boolean {
    const s = this.#pistes.get(piste);
    if (s === undefined) return false;
    const text = `${m.right.score}${m.right.status}-${m.left.score}${m.left.status}`;
    if (s.lastEnding !== null && s.lastEnding.text === text && now - s.lastEnding.at < REPEAT_WINDOW_MS) return true;
    s.lastEnding = { text, at: now };
    return false;
  }

  /** Another competition: what was shown no longer means anything; the live picture stays. */
  reset_competition(): void {
    for (const s of this.#pistes.values()) {
      s.shown = null;
      s.idle = false;
    }
  }
}
