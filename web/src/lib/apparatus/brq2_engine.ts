// The page's side of BRQ2: the state of each piste built from what its
// machines publish, and the control dialogue (next, previous, end of bout,
// reserve) that assigns bouts to pistes and takes results into the log.
import { random_uuid } from '../log/ids';
import type { PisteBoardRecord } from '../competition/piste_board';
import type { Said } from '../competition/pools/texts';
import { bout_key, group_key, is_done, type ApparatusBout, type FencerRef, type Side, type Writes } from './apparatus_bouts';
import { check_apparatus_result, end_outcome, type ResultInput, type SideInput } from './apparatus_result';
import { machine_context } from './efp_message';
import { Brq2Counter, DuplicateFilter } from './brq2_filter';
import {
  as_flag,
  as_number,
  as_object,
  as_text,
  brq2_name,
  brq2_nation,
  match_number,
  parse_topic,
  payloads,
  read_time,
  record_payload,
  software_topic,
  whole_seq,
  type Brq2Publish,
  type RecordBout,
} from './brq2_messages';

export interface ApparatusFencer {
  id?: string;
  name?: string;
  nation?: string;
  club?: string;
  club_abbr?: string;
}
export interface Brq2Score {
  right: { score: number; status: string; yellow_card: boolean; red_cards: number; black_card: boolean };
  left: { score: number; status: string; yellow_card: boolean; red_cards: number; black_card: boolean };
  priority: string;
}
export interface Brq2Lights {
  right: { green: boolean; white: boolean };
  left: { red: boolean; white: boolean };
  ts?: number;
}

export interface Brq2PisteState {
  piste: string;
  online: boolean;
  state: string;
  shown: string | null;
  activeBout: ApparatusBout | null;
  swapped: boolean;
  fencerMismatch: boolean;
  slotId: string | null;
  slotGroup: string | null;
  announced: boolean;
  lastEndedSeq: number | null;
  updatedAt: number;
  device?: string;
  fwVersion?: string;
  apparatusWeapon?: string;
  lights?: Brq2Lights;
  clock?: { running: boolean; time_ms: number; time: string };
  score?: Brq2Score;
  uw2f?: { time_ms?: number; time?: string; right: { p_card: number }; left: { p_card: number } };
  medical?: { active: boolean; side: 'left' | 'right'; duration_ms?: number; remaining_ms?: number; remaining?: string };
  apparatusFencers: { left?: { fencer: ApparatusFencer }; right?: { fencer: ApparatusFencer } };
}

export interface Brq2Result {
  piste: string | null;
  publish: Brq2Publish[];
  /** Published only once `record` is in the log: an ACK must not go out for a result the log does not hold. */
  confirm: Brq2Publish[];
  record: Writes;
  liveChanged: boolean;
  urgent: boolean;
  mismatchWarning?: Said;
}

export const MISMATCH_TEXTS = { unexpected: 'machines_unexpected_fencers', mismatch: 'machines_fencers_mismatch' } as const;

const BOUT_CLOCK_MS = 180_000;
const whole_at_least_0 = (v: unknown): number => {
  const n = as_number(v);
  return n === undefined ? 0 : Math.max(0, Math.trunc(n));
};
const p_card_colour = (n: number | undefined) => (n === undefined ? null : n >= 3 ? 'p-black' : n === 2 ? 'p-red' : n === 1 ? 'p-yellow' : null);
const other = (s: Side): Side => (s === 'right' ? 'left' : 'right');

export interface Brq2EngineOptions {
  newSlotId?: () => string;
  /** The counter's last value (tests start it near the wrap). */
  lastSeq?: number;
  /** The wall clock of the `ts` field. */
  wallClock?: () => number;
}

export class Brq2Engine {
  readonly #counter: Brq2Counter;
  readonly #filter = new DuplicateFilter();
  readonly #pistes = new Map<string, Brq2PisteState>();
  readonly #newSlotId: () => string;
  readonly #wall: () => number;
  #swVersion = '0.1';

  constructor(options: Brq2EngineOptions = {}) {
    this.#counter = new Brq2Counter(options.lastSeq ?? 0);
    this.#newSlotId = options.newSlotId ?? (() => random_uuid());
    this.#wall = options.wallClock ?? (() => Date.now());
  }

  setSwVersion(version: string): void {
    if (version.trim() !== '') this.#swVersion = version.trim();
  }

  getPiste(piste: string): Brq2PisteState | undefined {
    return this.#pistes.get(piste);
  }

  allPistes(): Brq2PisteState[] {
    return [...this.#pistes.values()];
  }

  #state(piste: string, now: number): Brq2PisteState {
    let s = this.#pistes.get(piste);
    if (s === undefined) {
      s = {
        piste,
        online: true,
        state: 'W',
        shown: null,
        activeBout: null,
        swapped: false,
        fencerMismatch: false,
        slotId: null,
        slotGroup: null,
        announced: false,
        lastEndedSeq: null,
        updatedAt: now,
        apparatusFencers: {},
      };
      this.#pistes.set(piste, s);
    }
    return s;
  }

  /** A message with the common fields first; none for a piste no topic can name. */
  #message(piste: string, type: string, body: Record<string, unknown>, retain: boolean): Brq2Publish | null {
    const topic = software_topic(piste, type);
    if (topic === null) return null;
    const payload = { protocol: 'BRQ2', version: '1.0', seq: this.#counter.next(), ts: this.#wall(), ...body };
    return { topic, payload: JSON.stringify(payload), qos: 1, retain };
  }

  #online(piste: string): Brq2Publish | null {
    return this.#message(piste, 'connection', payloads.connection_online(this.#swVersion), true);
  }

  /** Online messages for the pistes; without force only for those not yet announced. */
  announceOnline(pistes: readonly string[], now: number, force = true): Brq2Publish[] {
    const out: Brq2Publish[] = [];
    for (const raw of pistes) {
      const piste = raw.trim();
      if (piste === '' || software_topic(piste, 'connection') === null) continue;
      const s = this.#state(piste, now);
      if (s.announced && !force) continue;
      const m = this.#online(piste);
      if (m === null) continue;
      s.announced = true;
      out.push(m);
    }
    return out;
  }

  /** `{"online":false}` for every announced piste, which is then no longer announced. */
  offlineAnnouncements(_now: number): Brq2Publish[] {
    const out: Brq2Publish[] = [];
    for (const s of this.#pistes.values()) {
      if (!s.announced) continue;
      s.announced = false;
      const topic = software_topic(s.piste, 'connection');
      if (topic !== null) out.push({ topic, payload: JSON.stringify({ online: false }), qos: 1, retain: true });
    }
    return out;
  }

  resetCompetition(): void {
    for (const s of this.#pistes.values()) {
      s.shown = null;
      s.activeBout = null;
      s.swapped = false;
      s.fencerMismatch = false;
      s.slotId = null;
      s.slotGroup = null;
      s.lastEndedSeq = null;
    }
  }

  onMessage(topic: string, payloadText: string, bouts: () => readonly ApparatusBout[], now: number, retained = false): Brq2Result {
    const result: Brq2Result = { piste: null, publish: [], confirm: [], record: [], liveChanged: false, urgent: false };
    const t = parse_topic(topic);
    if (t === null || t.publisher === 'software') return result;
    let payload: Record<string, unknown> | null;
    try {
      payload = as_object(JSON.parse(payloadText));
    } catch {
      return result;
    }
    if (payload === null) return result;
    const will = t.type === 'connection' && payload.online === false && !('protocol' in payload);
    if (payload.protocol !== 'BRQ2' && !will) return result;
    const seq = whole_seq(payload.seq);
    const ts = read_time(payload.ts);
    const reset = t.publisher === 'apparatus' && t.type === 'connection' && payload.online === true;
    if (this.#filter.drop(t.piste, t.publisher, seq, ts, now, reset, retained)) return result;

    const s = this.#state(t.piste, now);
    s.updatedAt = now;
    result.piste = t.piste;
    const push = (m: Brq2Publish | null) => m !== null && result.publish.push(m);
    let announcedNow = false;
    if (t.publisher === 'apparatus' && !s.announced) {
      s.announced = true;
      announcedNow = true;
      push(this.#online(t.piste));
    }
    const both = () => {
      result.liveChanged = true;
      result.urgent = true;
    };

    if (t.publisher === 'scoresheet') {
      if (t.type === 'control' && as_text(payload.command)?.toUpperCase() === 'RESERVE') {
        const side = payload.side === 'left' || payload.side === 'right' ? payload.side : null;
        if (side !== null) {
          this.#reserve(s, side, bouts, result);
          both();
        }
      }
      return result;
    }
    if (t.publisher !== 'apparatus') return result;

    switch (t.type) {
      case 'connection': {
        const online = payload.online === true;
        const changed = online !== s.online;
        s.online = online;
        if (online) {
          const device = as_text(payload.device);
          const fw = as_text(payload.fw_version);
          if (device !== undefined) s.device = device;
          if (fw !== undefined) s.fwVersion = fw;
          s.announced = true;
          if (!announcedNow) push(this.#online(t.piste));
        } else s.fencerMismatch = false;
        result.liveChanged = changed;
        result.urgent = changed;
        break;
      }
      case 'match': {
        const weapon = as_text(payload.weapon)?.toUpperCase();
        if (weapon === 'F' || weapon === 'E' || weapon === 'S') {
          result.liveChanged = weapon !== s.apparatusWeapon;
          s.apparatusWeapon = weapon;
        }
        break;
      }
      case 'lights': {
        const r = as_object(payload.right) ?? {};
        const l = as_object(payload.left) ?? {};
        const lights: Brq2Lights = {
          right: { green: as_flag(r.green) ?? false, white: as_flag(r.white) ?? false },
          left: { red: as_flag(l.red) ?? false, white: as_flag(l.white) ?? false },
        };
        const lts = as_number(payload.ts);
        if (lts !== undefined) lights.ts = lts;
        const b = s.lights;
        result.urgent =
          b === undefined ||
          b.right.green !== lights.right.green ||
          b.right.white !== lights.right.white ||
          b.left.red !== lights.left.red ||
          b.left.white !== lights.left.white;
        s.lights = lights;
        result.liveChanged = true;
        break;
      }
      case 'clock':
        s.clock = { running: as_flag(payload.running) ?? false, time_ms: as_number(payload.time_ms) ?? 0, time: as_text(payload.time) ?? '0:00' };
        result.liveChanged = true;
        break;
      case 'score': {
        const side = (v: unknown) => {
          const o = as_object(v) ?? {};
          return {
            score: whole_at_least_0(o.score),
            status: (as_text(o.status) ?? 'U').toUpperCase(),
            yellow_card: as_flag(o.yellow_card) ?? false,
            red_cards: Math.min(9, whole_at_least_0(o.red_cards)),
            black_card: as_flag(o.black_card) ?? false,
          };
        };
        const score: Brq2Score = { right: side(payload.right), left: side(payload.left), priority: (as_text(payload.priority) ?? 'N').toUpperCase() };
        const b = s.score;
        const differs = (x: Brq2Score['right'], y: Brq2Score['right']) =>
          x.score !== y.score || x.yellow_card !== y.yellow_card || x.red_cards !== y.red_cards || x.black_card !== y.black_card;
        result.urgent = b === undefined || b.priority !== score.priority || differs(b.right, score.right) || differs(b.left, score.left);
        s.score = score;
        result.liveChanged = true;
        break;
      }
      case 'uw2f': {
        const card = (v: unknown) => ({ p_card: whole_at_least_0(as_object(v)?.p_card) });
        const uw2f: NonNullable<Brq2PisteState['uw2f']> = { right: card(payload.right), left: card(payload.left) };
        const ms = as_number(payload.time_ms);
        const time = as_text(payload.time);
        if (ms !== undefined) uw2f.time_ms = ms;
        if (time !== undefined) uw2f.time = time;
        s.uw2f = uw2f;
        both();
        break;
      }
      case 'medical': {
        const medical: NonNullable<Brq2PisteState['medical']> = { active: as_flag(payload.active) ?? false, side: payload.side === 'right' ? 'right' : 'left' };
        const duration = as_number(payload.duration_ms);
        const remainingMs = as_number(payload.remaining_ms);
        const remaining = as_text(payload.remaining);
        if (duration !== undefined) medical.duration_ms = duration;
        if (remainingMs !== undefined) medical.remaining_ms = remainingMs;
        if (remaining !== undefined) medical.remaining = remaining;
        s.medical = medical;
        result.liveChanged = true;
        break;
      }
      case 'state': {
        const state = (as_text(payload.state) ?? 'W').toUpperCase();
        result.urgent = state !== s.state;
        s.state = state;
        result.liveChanged = true;
        break;
      }
      case 'fencers':
        this.#fencers(s, payload, bouts, result);
        break;
      case 'control': {
        const command = (as_text(payload.command) ?? '').toUpperCase();
        const side = payload.side === 'left' || payload.side === 'right' ? payload.side : null;
        this.#control(s, command, side, seq, bouts, result);
        both();
        break;
      }
    }
    return result;
  }

  #fencers(s: Brq2PisteState, payload: Record<string, unknown>, bouts: () => readonly ApparatusBout[], result: Brq2Result): void {
    if (!s.online) return;
    const read = (v: unknown): { fencer: ApparatusFencer } | undefined => {
      const f = as_object(as_object(v)?.fencer);
      if (f === null) return undefined;
      const fencer: ApparatusFencer = {};
      for (const field of ['id', 'name', 'nation', 'club', 'club_abbr'] as const) {
        const text = as_text(f[field]);
        if (text !== undefined) fencer[field] = text;
      }
      return fencer.id !== undefined || fencer.name !== undefined ? { fencer } : undefined;
    };
    const left = read(payload.left);
    const right = read(payload.right);
    s.apparatusFencers = {};
    if (left) s.apparatusFencers.left = left;
    if (right) s.apparatusFencers.right = right;
    result.liveChanged = true;
    result.urgent = true;
    if (!left && !right) return;
    const bout = this.#current_bout(s, bouts);
    if (bout === null || is_done(bout)) {
      s.fencerMismatch = true;
      result.mismatchWarning = { key: MISMATCH_TEXTS.unexpected, params: { value1: s.piste } };
      return;
    }
    const id8 = (f: FencerRef) => f.id.slice(0, 8);
    const appLeft = left?.fencer.id;
    const appRight = right?.fencer.id;
    const push = (m: Brq2Publish | null) => m !== null && result.publish.push(m);
    if (appLeft === id8(bout.left) && appRight === id8(bout.right)) {
      s.fencerMismatch = false;
      if (s.swapped) {
        s.swapped = false;
        push(this.#message(s.piste, 'fencers', payloads.fencers(bout), false));
        push(this.#record(s, bouts, match_number(bout)));
      }
    } else if (appLeft === id8(bout.right) && appRight === id8(bout.left)) {
      s.fencerMismatch = false;
      if (!s.swapped) {
        s.swapped = true;
        push(this.#message(s.piste, 'fencers', payloads.fencers(bout, true), false));
        push(this.#record(s, bouts, match_number(bout)));
      }
    } else {
      s.fencerMismatch = true;
      result.mismatchWarning = { key: MISMATCH_TEXTS.mismatch, params: { value1: s.piste, value2: appLeft ?? '', value3: appRight ?? '' } };
    }
  }

  // The shown bout, else the active one, as the log has it now: its result may have come in since.
  #current_bout(s: Brq2PisteState, bouts: () => readonly ApparatusBout[]): ApparatusBout | null {
    const key = s.shown ?? (s.activeBout ? bout_key(s.activeBout) : null);
    return key === null ? null : (bouts().find((b) => bout_key(b) === key) ?? null);
  }

  #control(s: Brq2PisteState, command: string, side: Side | null, seq: number | null, bouts: () => readonly ApparatusBout[], result: Brq2Result): void {
    const push = (m: Brq2Publish | null) => m !== null && result.publish.push(m);
    if (command === 'NEXT' || command === 'PREV') {
      const list = bouts();
      const current = s.shown === null ? -1 : list.findIndex((b) => bout_key(b) === s.shown);
      let next: ApparatusBout | undefined;
      if (command === 'NEXT') {
        const group = s.activeBout ? group_key(s.activeBout) : null;
        const candidate = list.find((b) => group !== null && group_key(b) === group && !is_done(b)) ?? list.find((b) => !is_done(b));
        next = current >= 0 ? list[current + 1] : candidate;
      } else next = current >= 0 ? list[current - 1] : list.filter(is_done).at(-1);
      if (next !== undefined) this.#assign(s, next, list, result);
      return;
    }
    if (command === 'END') {
      // Without a whole-number seq an END cannot be told from a repeat, so it is always handled.
      if (seq !== null) {
        if (seq === s.lastEndedSeq) return;
        s.lastEndedSeq = seq;
      }
      const assigned = s.activeBout;
      const key = s.shown ?? (assigned ? bout_key(assigned) : null);
      const nak = () => push(this.#message(s.piste, 'control', payloads.control('NAK'), false));
      // Checked against the bout as the log now has it: one moved off the piste, redrawn or re-paired since it was assigned is refused.
      const bout = key === null ? null : (bouts().find((b) => bout_key(b) === key) ?? null);
      if (bout === null || s.fencerMismatch || (assigned !== null && (assigned.right.id !== bout.right.id || assigned.left.id !== bout.left.id)))
        return void nak();
      const checked = check_apparatus_result(this.#end_input(s, bout), bout);
      const outcome = end_outcome(bout, checked, s.shown === key);
      if (outcome.kind === 'nak' || checked === null) return void nak();
      if (outcome.kind === 'write') result.record.push(...outcome.writes);
      const ack = this.#message(s.piste, 'control', payloads.control('ACK'), false);
      const record = this.#record(s, bouts, null, bout, { hits: checked.hits, winner: checked.winner });
      for (const m of [ack, record]) if (m !== null) result.confirm.push(m);
      s.shown = null;
      s.swapped = false;
      s.fencerMismatch = false;
      return;
    }
    if (command === 'RESERVE' && side !== null) this.#reserve(s, side, bouts, result);
  }

  #end_input(s: Brq2PisteState, bout: ApparatusBout): ResultInput {
    const side = (appSide: Side): SideInput => {
      const boutSide = s.swapped ? other(appSide) : appSide;
      const sc = s.score?.[appSide];
      return {
        id: s.apparatusFencers[appSide]?.fencer.id ?? bout[boutSide].id.slice(0, 8),
        score: sc?.score ?? 0,
        status: sc?.status ?? 'U',
        yellow: sc?.yellow_card ?? false,
        red: sc?.red_cards ?? 0,
        black: sc?.black_card ?? false,
        pCard: p_card_colour(s.uw2f?.[appSide].p_card),
        reserve: false,
      };
    };
    const p = s.score?.priority;
    return { right: side('right'), left: side('left'), priority: p === 'R' ? 'right' : p === 'L' ? 'left' : null };
  }

  #reserve(s: Brq2PisteState, side: Side, bouts: () => readonly ApparatusBout[], result: Brq2Result): void {
    const bout = this.#current_bout(s, bouts);
    if (bout === null || bout.team === undefined || is_done(bout)) return;
    const boutSide = s.swapped ? other(side) : side;
    const reserve = boutSide === 'right' ? bout.team.rightReserve : bout.team.leftReserve;
    if (reserve === undefined) return;
    result.record.push(...bout.team.reserve(boutSide));
    const withReserve: ApparatusBout = { ...bout, [boutSide]: reserve };
    s.activeBout = withReserve;
    const m = this.#message(s.piste, 'fencers', payloads.fencers(withReserve, s.swapped), false);
    if (m !== null) result.publish.push(m);
  }

  #assign(s: Brq2PisteState, bout: ApparatusBout, list: readonly ApparatusBout[], result: Brq2Result): void {
    s.shown = bout_key(bout);
    s.activeBout = bout;
    s.swapped = false;
    s.fencerMismatch = false;
    s.lastEndedSeq = null;
    s.score = undefined;
    const push = (m: Brq2Publish | null) => m !== null && result.publish.push(m);
    push(this.#message(s.piste, 'fencers', payloads.fencers(bout), false));
    push(this.#message(s.piste, 'match', payloads.match(bout), false));
    push(this.#message(s.piste, 'score', payloads.score(bout), false));
    if (bout.hits === null) {
      push(this.#message(s.piste, 'clock', payloads.clock(BOUT_CLOCK_MS), false));
      if (!(bout.team !== undefined && bout.team.leg !== 1)) {
        s.uw2f = undefined;
        push(this.#message(s.piste, 'uw2f', payloads.uw2f(0), false));
      }
    }
    push(this.#record(s, () => list, match_number(bout)));
  }

  /** The slot's record: the piste's bouts of the active group; `override` carries a result not yet in the log. */
  #record(
    s: Brq2PisteState,
    bouts: (() => readonly ApparatusBout[]) | readonly ApparatusBout[],
    active: number | null,
    override?: ApparatusBout,
    result?: { hits: [number, number]; winner: Side | null },
  ): Brq2Publish | null {
    const active_bout = s.activeBout;
    if (active_bout === null) return null;
    const group = group_key(active_bout);
    if (s.slotGroup !== group || s.slotId === null) {
      s.slotId = this.#newSlotId();
      s.slotGroup = group;
    }
    const list = typeof bouts === 'function' ? bouts() : bouts;
    const activeKey = bout_key(active_bout);
    const overrideKey = override ? bout_key(override) : null;
    const elements: RecordBout[] = list
      .filter((b) => group_key(b) === group)
      .map((b) => {
        const key = bout_key(b);
        const element: RecordBout = { bout: b, exchanged: s.swapped && key === activeKey };
        if (key === overrideKey && result) element.result = result;
        return element;
      });
    return this.#message(s.piste, 'record', record_payload(s.slotId, elements, active), true);
  }
}

/** The board record of a piste from its machine's messages and the bout it was given. */
export function brq2_board_record(s: Brq2PisteState): PisteBoardRecord {
  const b = s.activeBout;
  const [r, l] = b === null ? [null, null] : s.swapped ? [b.left, b.right] : [b.right, b.left];
  const side = (appSide: Side, f: FencerRef | null) => {
    const app = s.apparatusFencers[appSide]?.fencer;
    const sc = s.score?.[appSide];
    const p = s.uw2f?.[appSide].p_card ?? 0;
    return {
      name: app?.name ?? (f ? brq2_name(f) : ''),
      nation: app?.nation ?? (f ? brq2_nation(f.nation) : ''),
      score: sc ? String(sc.score) : '',
      status: sc?.black_card ? 'E' : (sc?.status ?? ''),
      yellow: sc?.yellow_card ?? false,
      red: (sc?.red_cards ?? 0) > 0,
      light: appSide === 'right' ? (s.lights?.right.green ?? false) : (s.lights?.left.red ?? false),
      white: s.lights?.[appSide].white ?? false,
      pcard: p >= 3 ? '3' : p === 2 ? '2' : p === 1 ? '1' : '',
    };
  };
  const record: PisteBoardRecord = {
    piste: s.piste,
    state: s.state,
    weapon: b?.weapon || s.apparatusWeapon || '',
    stopwatch: s.clock?.time ?? '',
    priority: s.score?.priority ?? 'N',
    context: b ? machine_context(b.poultab, b.match) : '',
    right: side('right', r),
    left: side('left', l),
    source: 'machine',
    updatedAt: s.updatedAt,
  };
  if (b?.team) {
    const [rightTeam, leftTeam] = s.swapped ? [b.team.leftTeam, b.team.rightTeam] : [b.team.rightTeam, b.team.leftTeam];
    record.team = { leg: b.team.leg, totalLegs: b.team.totalLegs, target: b.target, rightTeam, leftTeam };
  }
  return record;
}
