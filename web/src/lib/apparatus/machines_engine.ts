// The page's one owner of the scoring-machine links on the desktop: it keeps
// the attached competition's log open, runs every Cyrano datagram and BRQ2
// message through one serial queue, greets Cyrano pistes, pushes the merged
// piste board and uploads the machines' live records. Everything it touches
// outside itself (commands, events, the log session, storage, clocks) is
// handed in, so it runs the same in the page and in Node.
import type { Json, LogState } from '../log/entry';
import { parse_key } from '../log/keys';
import { build_log_board, competition_pistes, merge_boards, type PisteBoardRecord } from '../competition/piste_board';
import type { Said } from '../competition/pools/texts';
import { bouts_on_piste, same_piste, type ApparatusBout, type EventRecordLike, type RefereeRecord } from './apparatus_bouts';
import { Brq2Engine, brq2_board_record, type Brq2PisteState } from './brq2_engine';
import { Brq2Link, type Brq2LinkCommands, type Brq2Status, type KeyValueStore } from './brq2_link';
import { efp_hello, efp_to_board_record, parse_efp_message, type EfpMessage } from './efp_message';
import { CyranoPistes, efp_reply } from './efp_reply';
import { parse_topic } from './brq2_messages';

/** The key under which the root layout gives the engine to the pages. */
export const MACHINES_CONTEXT = Symbol('machines');

export const GREETING_MS = 15_000;
export const UPLOAD_GAP_MS = 500;
/**
 * Boards and urgent uploads go out at most once per frame: sixty pistes
 * scoring ten times a second would otherwise rebuild and send the whole
 * board six hundred times a second. A frame is far shorter than the time
 * between two scores of one piste, so no score of a piste is passed over.
 */
export const FRAME_MS = 20;
/** Urgent uploads are gathered for this long: the maker's live board needs no more than ten a second. */
export const URGENT_UPLOAD_MS = 100;
export const COMPETITION_KEY = 'vanto-machines-competition';
export const OLD_COMPETITION_KEY = 'vanto-cyrano-competition';

export interface CompetitionData {
  competition?: { id?: string; name?: string; [field: string]: unknown };
  events?: EventRecordLike[];
  referees?: RefereeRecord[];
  [field: string]: unknown;
}

export interface MachinesSnapshot {
  competitionId: string;
  status: unknown | null;
  brq2Status: Brq2Status | null;
  data: CompetitionData | null;
  pistes: string[];
  idle: Record<string, boolean>;
  live: Record<string, EfpMessage>;
  heardAt: Record<string, number>;
  brq2Live: Record<string, PisteBoardRecord>;
  brq2HeardAt: Record<string, number>;
  brq2Warnings: Record<string, Said>;
  logBoard: PisteBoardRecord[];
}

/** The commands and events of the host the engine uses. */
export interface MachineLinks extends Brq2LinkCommands {
  cyranoStatus(): Promise<unknown>;
  cyranoStart(port: number | null): Promise<unknown>;
  cyranoStop(): Promise<unknown>;
  cyranoSend(piste: string, text: string): Promise<unknown>;
  appVersion(): Promise<string | null>;
  pushStripPistes(competitionId: string, title: string, pistes: Json): Promise<unknown>;
  pushLanPistes(competitionId: string, title: string, pistes: Json): Promise<unknown>;
  onCyrano(fn: (payload: unknown) => void): () => void;
  onBrq2(fn: (payload: unknown) => void): () => void;
  onBrq2Status(fn: (payload: unknown) => void): () => void;
  onNetworkChanged(fn: () => void): () => void;
  /** The page's own notice that the competition list or a competition changed. */
  onCompetitionsChanged(fn: () => void): () => void;
}

/** What the engine needs of a log session. */
export interface MachinesSession {
  log: { read(): LogState; readonly size: number };
  write(pairs: [string, Json][]): Promise<unknown>;
  sync(force?: boolean): Promise<void>;
}

export interface LanOfPage {
  mode: 'host' | 'client';
  base: string;
  token: string;
  competitionId: string;
  devicePrefix: string;
}

export interface MachinesContext {
  account(): { id?: string } | null;
  signedIn(): boolean;
  lan(): LanOfPage | null;
  subscribe(competitionId: string, callbacks: { onOpen(session: MachinesSession): void; onSync(force: boolean): void; onLocalMerge(): void }): () => void;
  /** The competition as the page's API reads it (cached). */
  loadCompetition(competitionId: string): Promise<unknown>;
  uploadMachines(competitionId: string, body: Json): Promise<unknown>;
  /** The competition whose piste feed the engine pushes ('' for none). */
  servePistes(competitionId: string): void;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export interface MachinesDeps {
  links: MachineLinks;
  context: MachinesContext;
  storage: KeyValueStore;
  now(): number;
  timers: Timers;
  newSlotId?: () => string;
}

const quiet = async <T>(p: () => Promise<T>): Promise<T | null> => {
  try {
    return await p();
  } catch {
    return null;
  }
};

/** The machines competition saved by the page, else the older key's. */
export function saved_competition(storage: KeyValueStore): string | null {
  try {
    return storage.get(COMPETITION_KEY) ?? storage.get(OLD_COMPETITION_KEY);
  } catch {
    return null;
  }
}
export function save_competition(storage: KeyValueStore, competitionId: string): void {
  try {
    storage.set(COMPETITION_KEY, competitionId);
  } catch {
    // Not remembered; the engine still follows the page.
  }
}

interface MachineRecord {
  record: PisteBoardRecord;
  /** The fencer ids the machine shows, right first, to leave hidden fencers' names out of uploads. */
  ids: [string, string];
}

export class MachinesEngine {
  readonly #d: MachinesDeps;
  readonly #cyrano = new CyranoPistes();
  readonly #brq2: Brq2Engine;
  readonly #link: Brq2Link;
  readonly #subscribers = new Set<(s: MachinesSnapshot) => void>();
  readonly #stops: (() => void)[] = [];
  #queue: Promise<void> = Promise.resolve();
  #stopped = false;
  #attachKey: string | null = null;
  #competitionId = '';
  #session: MachinesSession | null = null;
  #unsubscribe: (() => void) | null = null;
  #status: unknown | null = null;
  #data: CompetitionData | null = null;
  #pistes: string[] = [];
  #idle: Record<string, boolean> = {};
  #brq2Live: Record<string, PisteBoardRecord> = {};
  readonly #brq2Dirty = new Set<string>();
  #brq2HeardAt: Record<string, number> = {};
  #brq2Warnings: Record<string, Said> = {};
  #logBoard: PisteBoardRecord[] = [];
  #hidden = new Set<string>();
  #lastUpload = -Infinity;
  #uploadTimer: unknown = null;
  #uploadDue = 0;
  #lastPush = -Infinity;
  #lastNotify = -Infinity;
  #notifyTimer: unknown = null;
  #pushTimer: unknown = null;
  #greeting: unknown = null;
  // The piste's bouts while the log has the same entries.
  #bouts = new Map<string, ApparatusBout[]>();
  #boutsSize = -1;

  constructor(deps: MachinesDeps) {
    this.#d = deps;
    this.#brq2 = new Brq2Engine({ newSlotId: deps.newSlotId, wallClock: deps.now });
    this.#link = new Brq2Link({
      commands: deps.links,
      storage: deps.storage,
      engine: this.#brq2,
      pistes: () => this.#pistes,
      now: deps.now,
      replay: (messages) => messages.forEach((m) => this.#enqueue(() => this.#on_brq2(m.topic, m.payload, true))),
      changed: () => this.#notify(),
      stopped: () => this.#stopped,
    });
  }

  /** Registers the listeners, asks the links' state, starts BRQ2 and the greeting. */
  async start(): Promise<void> {
    const l = this.#d.links;
    this.#stops.push(
      l.onBrq2((p) => {
        const o = p as { topic?: unknown; payload?: unknown; retained?: unknown } | null;
        if (typeof o?.topic === 'string')
          this.#enqueue(() => this.#on_brq2(o.topic as string, typeof o.payload === 'string' ? o.payload : '', o.retained === true));
      }),
      l.onBrq2Status((p) => void this.#link.apply(p)),
      l.onCyrano((p) => {
        const o = p as { piste?: unknown; text?: unknown } | null;
        if (typeof o?.piste === 'string' && typeof o.text === 'string') this.#enqueue(() => this.#on_cyrano(o.piste as string, o.text as string));
      }),
      l.onNetworkChanged(() => void this.#read_cyrano_status()),
      l.onCompetitionsChanged(() => {
        if (this.#competitionId !== '') this.#load(this.#competitionId);
      }),
    );
    const version = await quiet(() => l.appVersion());
    if (this.#stopped) return;
    if (typeof version === 'string') this.#brq2.setSwVersion(version);
    await this.#read_cyrano_status();
    await this.#link.startUp();
    if (this.#stopped) return;
    this.#greeting = this.#d.timers.setInterval(() => void this.#greet(), GREETING_MS);
  }

  snapshot(): MachinesSnapshot {
    const live: Record<string, EfpMessage> = {};
    const heardAt: Record<string, number> = {};
    for (const [piste, s] of this.#cyrano.entries()) {
      if (s.live !== null) live[piste] = s.live;
      heardAt[piste] = s.heardAt;
    }
    return {
      competitionId: this.#competitionId,
      status: this.#status,
      brq2Status: this.#link.status,
      data: this.#data,
      pistes: [...this.#pistes],
      idle: { ...this.#idle },
      live,
      heardAt,
      brq2Live: { ...this.#brq2_live() },
      brq2HeardAt: { ...this.#brq2HeardAt },
      brq2Warnings: { ...this.#brq2Warnings },
      logBoard: this.#logBoard,
    };
  }

  subscribe(fn: (s: MachinesSnapshot) => void): () => void {
    this.#subscribers.add(fn);
    fn(this.snapshot());
    return () => void this.#subscribers.delete(fn);
  }

  // Subscribers hear of changes once a frame at most: a page redraws for each.
  #notify(): void {
    if (this.#stopped || this.#subscribers.size === 0 || this.#notifyTimer !== null) return;
    const wait = this.#lastNotify + FRAME_MS - this.#d.now();
    if (wait <= 0) return this.#notify_now();
    this.#notifyTimer = this.#d.timers.setTimeout(() => {
      this.#notifyTimer = null;
      this.#notify_now();
    }, wait);
  }

  #notify_now(): void {
    if (this.#stopped) return;
    this.#lastNotify = this.#d.now();
    const s = this.snapshot();
    for (const fn of [...this.#subscribers]) fn(s);
  }

  /** Waits until every message handed to the queue so far has been handled. */
  settled(): Promise<void> {
    return this.#queue;
  }

  #enqueue(work: () => Promise<void>): void {
    this.#queue = this.#queue.then(work).catch(() => {});
  }

  async #read_cyrano_status(): Promise<void> {
    const s = await quiet(() => this.#d.links.cyranoStatus());
    if (s !== null && !this.#stopped) {
      this.#status = s;
      this.#notify();
    }
  }

  #lan_of(c: string): LanOfPage | null {
    const lan = this.#d.context.lan();
    return lan !== null && lan.competitionId === c ? lan : null;
  }

  attach(competitionId: string): void {
    if (this.#stopped) return;
    const c = competitionId;
    const lan = this.#lan_of(c);
    const key = [c, this.#d.context.account()?.id ?? '', lan?.devicePrefix ?? '', lan?.base ?? '', lan?.token ?? ''].join('|');
    if (key === this.#attachKey) return;
    this.#attachKey = key;
    const previous = this.#competitionId;
    this.#competitionId = c;
    this.#d.context.servePistes(c);
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    this.#cancel_upload();
    this.#session = null;
    this.#bouts.clear();
    if (c !== previous) {
      this.#data = null;
      this.#pistes = [];
      this.#idle = {};
      this.#brq2Warnings = {};
      this.#logBoard = [];
      this.#hidden = new Set();
      this.#cyrano.reset_competition();
      this.#brq2.resetCompetition();
    }
    this.#notify();
    if (c === '') return;
    this.#load(c);
    this.#unsubscribe = this.#d.context.subscribe(c, {
      onOpen: (session) => {
        if (this.#stopped || this.#attachKey !== key) return;
        this.#session = session;
        this.#refresh_log();
      },
      onSync: (force) => {
        const session = this.#session;
        if (session === null || this.#attachKey !== key) return;
        void session.sync(force).then(
          () => this.#refresh_log(),
          () => this.#refresh_log(),
        );
      },
      onLocalMerge: () => {
        if (this.#attachKey === key) this.#refresh_log();
      },
    });
  }

  #load(c: string): void {
    void quiet(() => this.#d.context.loadCompetition(c)).then((data) => {
      if (this.#stopped || this.#competitionId !== c || typeof data !== 'object' || data === null) return;
      this.#data = data as CompetitionData;
      this.#bouts.clear();
      this.#refresh_log();
      this.#notify();
    });
  }

  #events(): EventRecordLike[] {
    return Array.isArray(this.#data?.events) ? this.#data.events : [];
  }

  #log(): LogState | null {
    return this.#session?.log.read() ?? null;
  }

  #refresh_log(): void {
    const log = this.#log();
    if (log === null || this.#stopped) return;
    this.#bouts.clear();
    this.#boutsSize = this.#session!.log.size;
    this.#pistes = competition_pistes(log);
    this.#logBoard = build_log_board(log, this.#events(), this.#d.now());
    this.#hidden = hidden_fencers(log);
    this.#notify();
    this.#push_boards();
    void this.#link.announce(false);
  }

  /** The bouts of a piste; a Cyrano piste heard by its first 8 characters stands for the one competition piste they begin. */
  #bouts_of(piste: string, fresh = false): ApparatusBout[] {
    const session = this.#session;
    if (session === null) return [];
    if (fresh || session.log.size !== this.#boutsSize) {
      this.#bouts.clear();
      this.#boutsSize = session.log.size;
    }
    let list = this.#bouts.get(piste);
    if (list === undefined) {
      list = bouts_on_piste(session.log.read(), this.#events(), this.#resolve(piste), this.#data?.referees ?? null);
      this.#bouts.set(piste, list);
    }
    return list;
  }

  #resolve(piste: string): string {
    const p = piste.trim();
    if (Array.from(p).length !== 8 || this.#pistes.some((c) => same_piste(c, p))) return p;
    const longer = this.#pistes.filter((c) => Array.from(c.trim()).slice(0, 8).join('').toLowerCase() === p.toLowerCase());
    return longer.length === 1 ? longer[0] : p;
  }

  async #append(writes: [string, Json][]): Promise<boolean> {
    const session = this.#session;
    if (session === null || writes.length === 0) return false;
    try {
      await session.write(writes);
    } catch {
      return false;
    }
    void session.sync(true).catch(() => {});
    this.#refresh_log();
    return true;
  }

  async #on_cyrano(piste: string, text: string): Promise<void> {
    if (this.#stopped) return;
    const m = parse_efp_message(text);
    if (m === null) return;
    const now = this.#d.now();
    const changed = this.#cyrano.heard(piste, m, now);
    this.#notify();
    if (m.command === 'INFO') {
      this.#push_boards();
      this.#upload(changed);
    }
    if (this.#session === null) return;
    const reserve = m.right.reserve.toUpperCase() === 'R' || m.left.reserve.toUpperCase() === 'R';
    if (m.command === 'INFO' && m.state !== 'E' && m.state !== 'W' && !reserve) return;
    if (m.command === 'INFO' && m.state === 'E' && this.#cyrano.repeated_ending(piste, m, now)) return;
    const ends = m.command === 'INFO' && m.state === 'E';
    const bouts = this.#bouts_of(piste, ends);
    const state = this.#cyrano.get(piste)!;
    state.idle = bouts.length === 0;
    this.#idle[piste] = state.idle;
    const reply = efp_reply(piste, bouts, m, state.shown);
    if (reply.writes.length > 0 && !(await this.#append(reply.writes))) return;
    state.shown = reply.shown;
    for (const t of reply.send) await quiet(() => this.#d.links.cyranoSend(piste, t));
    this.#notify();
  }

  async #on_brq2(topic: string, payload: string, retained: boolean): Promise<void> {
    if (this.#stopped) return;
    const t = parse_topic(topic);
    if (t === null) return;
    const open = this.#session !== null;
    let computed = false;
    const bouts = () => {
      computed = true;
      return this.#bouts_of(t.piste, t.type === 'control');
    };
    const now = this.#d.now();
    const r = this.#brq2.onMessage(topic, payload, bouts, now, retained);
    if (r.piste !== null) {
      const state = this.#brq2.getPiste(r.piste)!;
      this.#brq2HeardAt[r.piste] = now;
      // Made into a board record when a board or snapshot needs it, not for every lamp.
      this.#brq2Dirty.add(r.piste);
      if (open && (computed || !(r.piste in this.#idle))) this.#idle[r.piste] = this.#bouts_of(r.piste).length === 0;
      if (r.mismatchWarning) this.#brq2Warnings[r.piste] = r.mismatchWarning;
      else if (!state.fencerMismatch) delete this.#brq2Warnings[r.piste];
    }
    let confirmed = true;
    if (r.record.length > 0) confirmed = open && (await this.#append(r.record));
    const messages = confirmed ? [...r.publish, ...r.confirm] : r.publish;
    await Promise.all(messages.map((m) => quiet(() => this.#d.links.publish(m))));
    this.#notify();
    if (r.liveChanged) {
      this.#push_boards();
      this.#upload(r.urgent);
    }
  }

  #brq2_live(): Record<string, PisteBoardRecord> {
    for (const piste of this.#brq2Dirty) {
      const state = this.#brq2.getPiste(piste);
      if (state !== undefined) this.#brq2Live[piste] = brq2_board_record(state);
    }
    this.#brq2Dirty.clear();
    return this.#brq2Live;
  }

  #machine_records(): MachineRecord[] {
    const now = this.#d.now();
    const byPiste = new Map<string, MachineRecord>();
    for (const [piste, s] of this.#cyrano.entries()) {
      if (s.live === null) continue;
      byPiste.set(piste.trim().toLowerCase(), { record: efp_to_board_record(s.live, s.heardAt || now), ids: [s.live.right.id, s.live.left.id] });
    }
    const brq2Live = this.#brq2_live();
    for (const s of this.#brq2.allPistes()) {
      const record = brq2Live[s.piste];
      if (record === undefined) continue;
      const id = s.piste.trim().toLowerCase();
      const cyrano = byPiste.get(id);
      if (cyrano !== undefined && cyrano.record.updatedAt > record.updatedAt) continue;
      byPiste.set(id, { record, ids: brq2_ids(s) });
    }
    return [...byPiste.values()];
  }

  #title(): string {
    const name = this.#data?.competition?.name;
    return typeof name === 'string' ? name : '';
  }

  #push_boards(): void {
    if (this.#competitionId === '' || this.#stopped || this.#pushTimer !== null) return;
    const wait = this.#lastPush + FRAME_MS - this.#d.now();
    if (wait <= 0) return this.#push_now();
    this.#pushTimer = this.#d.timers.setTimeout(() => {
      this.#pushTimer = null;
      this.#push_now();
    }, wait);
  }

  #push_now(): void {
    const c = this.#competitionId;
    if (c === '' || this.#stopped) return;
    this.#lastPush = this.#d.now();
    const board = merge_boards(
      this.#machine_records().map((m) => m.record),
      this.#logBoard,
      this.#d.now(),
    ) as unknown as Json;
    const title = this.#title();
    void quiet(() => this.#d.links.pushStripPistes(c, title, board));
    if (this.#lan_of(c)?.mode === 'host') void quiet(() => this.#d.links.pushLanPistes(c, title, board));
  }

  #cancel_upload(): void {
    if (this.#uploadTimer !== null) this.#d.timers.clearTimeout(this.#uploadTimer);
    this.#uploadTimer = null;
  }

  #upload(urgent: boolean): void {
    if (!this.#d.context.signedIn() || this.#competitionId === '' || this.#stopped) return;
    const now = this.#d.now();
    const gap = urgent ? URGENT_UPLOAD_MS : UPLOAD_GAP_MS;
    if (now - this.#lastUpload >= gap) {
      this.#cancel_upload();
      this.#send_upload();
      return;
    }
    // An urgent change brings a pending upload forward to the next frame.
    if (this.#uploadTimer !== null && !(urgent && this.#uploadDue > this.#lastUpload + URGENT_UPLOAD_MS)) return;
    this.#cancel_upload();
    this.#uploadDue = this.#lastUpload + gap;
    this.#uploadTimer = this.#d.timers.setTimeout(() => {
      this.#uploadTimer = null;
      if (!this.#stopped && this.#d.context.signedIn()) this.#send_upload();
    }, this.#uploadDue - now);
  }

  #send_upload(): void {
    this.#lastUpload = this.#d.now();
    const c = this.#competitionId;
    // Names of fencers the organiser hid stay off the maker's service.
    const pistes = this.#machine_records().map(({ record, ids }) => {
      const hide = (i: 0 | 1) => ids[i] !== '' && this.#hidden.has(ids[i].slice(0, 8));
      if (!hide(0) && !hide(1)) return record;
      return { ...record, right: hide(0) ? { ...record.right, name: '' } : record.right, left: hide(1) ? { ...record.left, name: '' } : record.left };
    });
    if (pistes.length === 0 || c === '') return;
    void quiet(() => this.#d.context.uploadMachines(c, { pistes } as unknown as Json));
  }

  async #greet(): Promise<void> {
    if (this.#stopped) return;
    const heard = [...this.#cyrano.entries()];
    // A piste counts as BRQ2's once a machine there has been heard; the page's own announcement creates its state too.
    const online = (p: string) => this.#brq2.allPistes().some((s) => s.online && s.piste in this.#brq2HeardAt && same_piste(s.piste, p));
    const heardAs = new Set(heard.map(([p]) => this.#resolve(p).toLowerCase()));
    const targets: [string, string][] = this.#pistes.filter((p) => !online(p) && !heardAs.has(p.toLowerCase())).map((p) => [p, 'EFP1.1']);
    for (const [p, s] of heard) targets.push([p, s.protocol]);
    await Promise.all(targets.map(([p, protocol]) => quiet(() => this.#d.links.cyranoSend(p, efp_hello(p, protocol)))));
    await this.refresh();
  }

  async refresh(): Promise<void> {
    if (this.#stopped) return;
    const [cyrano, brq2] = await Promise.all([quiet(() => this.#d.links.cyranoStatus()), quiet(() => this.#d.links.status())]);
    if (this.#stopped) return;
    if (cyrano !== null) this.#status = cyrano;
    this.#link.store(brq2);
    this.#notify();
    if (this.#attachKey !== null) this.attach(this.#competitionId);
    else this.#push_boards();
  }

  async startCyrano(port?: number | null): Promise<void> {
    const p = typeof port === 'number' && Number.isInteger(port) && port >= 1 && port <= 65535 ? port : null;
    const s = await quiet(() => this.#d.links.cyranoStart(p));
    if (s !== null && !this.#stopped) {
      this.#status = s;
      this.#notify();
    }
  }

  async stopCyrano(): Promise<void> {
    const s = await quiet(() => this.#d.links.cyranoStop());
    if (s !== null && !this.#stopped) {
      this.#status = s;
      this.#notify();
    }
  }

  hostBrq2(opts: { port?: number; username?: string; password?: string }): Promise<void> {
    return this.#link.host(opts);
  }
  connectBrq2(opts: { host?: string; port?: number; username?: string; password?: string }): Promise<void> {
    return this.#link.connect(opts);
  }
  disconnectBrq2(): Promise<void> {
    return this.#link.disconnect();
  }

  stop(): void {
    if (this.#stopped) return;
    this.#stopped = true;
    this.#d.context.servePistes('');
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    this.#cancel_upload();
    if (this.#pushTimer !== null) this.#d.timers.clearTimeout(this.#pushTimer);
    if (this.#notifyTimer !== null) this.#d.timers.clearTimeout(this.#notifyTimer);
    if (this.#greeting !== null) this.#d.timers.clearInterval(this.#greeting);
    for (const stop of this.#stops.splice(0)) stop();
    this.#subscribers.clear();
  }
}

function brq2_ids(s: Brq2PisteState): [string, string] {
  const b = s.activeBout;
  const [r, l] = b === null ? ['', ''] : s.swapped ? [b.left.id, b.right.id] : [b.right.id, b.left.id];
  return [s.apparatusFencers.right?.fencer.id ?? r, s.apparatusFencers.left?.fencer.id ?? l];
}

/** The first 8 characters of every hidden fencer's and member's id, as machines carry them. */
function hidden_fencers(log: LogState): Set<string> {
  const out = new Set<string>();
  for (const [key, heads] of log) {
    const v = heads[0]?.value;
    if (typeof v !== 'object' || v === null || Array.isArray(v) || (v as { hidden?: Json }).hidden !== true) continue;
    const parsed = parse_key(key);
    if (parsed !== null && (parsed.kind === 'fencer' || parsed.kind === 'member')) out.add((parsed.rest.at(-1) ?? '').slice(0, 8));
  }
  return out;
}
