// Two rounds of pools through the real register: drawn, adjusted, scored,
// corrected and handed on, read back the way every device reads them.
import { describe, expect, it } from 'vitest';

import { ENGLISH } from '../../i18n';
import { make_translator } from '../../i18n/translator';
import type { Entry, Json, LogState } from '../../log/entry';
import { key_value_pair } from '../../log/keys';
import { LogRegister } from '../../log/register';
import { round_entry, stage_waiting } from '../cuts/stage_progression';
import { entered_fencers, type FencerValue } from '../entries/entries';
import { derive_stages, type PoolsStage } from '../event/stages';
import { late_note, move_note } from './draw_texts';
import type { DrawnPools } from './drawn_pools';
import { out_writes } from './drawn_pools';
import { read_pool_draw } from './kinds';
import {
  discard_draw_writes,
  draw_round,
  entry_lookup,
  hand_move_writes,
  late_entry_writes,
  put_back_writes,
  restore_draw_writes,
  round_draw,
} from './pool_draw';
import { write_pool_score } from './pool_scores';
import { say } from './texts';
import { display_name } from '../entries/names';
import { NOTHING } from '../../log/readers';

const E = 'ev';
const tr = make_translator('en', 'en-GB', null, ENGLISH);

function lcg(seed: number): () => number {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}

const CLUBS = ['Salle Paul', 'Lund FK', 'Club Nord', 'Dublin FC'];
const fencer = (i: number): FencerValue => ({
  given: `Given${i}`,
  family: `Family${String(i).padStart(2, '0')}`,
  club: CLUBS[i % CLUBS.length],
  nation: 'GBR',
  licence: '',
  rank: i,
});
const id = (i: number) => `f${String(i).padStart(2, '0')}`;

class Event {
  readonly register = new LogRegister('dev.a');
  readonly random = lcg(99);
  ids = 0;

  write(pairs: [string, Json][]): void {
    for (const [k, v] of pairs) this.register.write(k, v);
  }
  get log(): LogState {
    return this.register.read();
  }
  stages() {
    return derive_stages(this.log, E);
  }
  pools(n: number): PoolsStage<DrawnPools> {
    return this.stages().filter((s) => s.kind === 'pools')[n - 1] as PoolsStage<DrawnPools>;
  }
  draw(n: number, sizes: number[]): void {
    const stage = this.pools(n);
    const entry = round_entry(this.log, E, stage, this.random);
    const entered = new Map(entered_fencers(this.log, E).map((f) => [f.id, f]));
    const got = draw_round({
      eventId: E,
      stage,
      order: entry.order,
      exempt: entry.exempt,
      entered,
      sizes,
      pistes: 1,
      shuffle: false,
      nationFirst: false,
      random: this.random,
      new_id: () => `draw${++this.ids}`,
    });
    if ('problem' in got) throw new Error(say(tr, got.problem));
    this.write(got.writes);
  }
  /** Every unscored bout of a round: the better seed wins 5-2, typed from whichever side. */
  score_all(n: number): void {
    const drawn = this.pools(n).drawn!;
    for (const sheet of drawn.pools) {
      for (const b of sheet.bouts) {
        if (b.result !== null || b.annulled) continue;
        const seed = (x: string) => sheet.fencers.find((f) => f.id === x)!.seed;
        const rightWins = seed(b.right) < seed(b.left);
        const flip = (seed(b.right) + seed(b.left)) % 2 === 0;
        const [r, l] = flip ? [b.left, b.right] : [b.right, b.left];
        const winsR = flip ? !rightWins : rightWins;
        this.write([write_pool_score(E, drawn.id, r, l, { hits: winsR ? [5, 2] : [2, 5], winner: winsR ? 'right' : 'left' })]);
      }
    }
  }
}

function set_up(): Event {
  const ev = new Event();
  ev.write([
    key_value_pair('rounds', E, [
      { kind: 'pools', hits: 5 },
      { kind: 'cut', keep: 50, percent: true },
      { kind: 'pools', hits: 5, exempt: 2 },
      { kind: 'de', hits: 15, third: false },
    ]),
  ]);
  for (let i = 1; i <= 15; i++) ev.write([key_value_pair('fencer', E, id(i), fencer(i) as unknown as Json), key_value_pair('present', E, id(i), i !== 15)]);
  return ev;
}

const name = (ev: Event) => (x: string) => display_name(entered_fencers(ev.log, E).find((f) => f.id === x)!);

describe('two rounds of pools through the register', () => {
  it('draws the first round without its exempt fencers, and reads back what was written', () => {
    const ev = set_up();
    expect(ev.pools(1).drawn).toBeNull();
    expect(say(tr, stage_waiting(ev.stages(), ev.pools(2))!)).toBe('Drawn once round 1 is fenced.');
    ev.draw(1, [6, 6]);
    const stored = read_pool_draw(ev.log, E, 1);
    expect(stored !== NOTHING && [stored.id, stored.sizes, stored.exempt, stored.wheelchair, stored.after]).toEqual([
      'draw1',
      [6, 6],
      [id(1), id(2)],
      false,
      undefined,
    ]);
    const drawn = ev.pools(1).drawn!;
    expect(drawn.order).toEqual(Array.from({ length: 12 }, (_, i) => id(i + 3)));
    expect(drawn.pools.map((p) => p.fencers.length)).toEqual([6, 6]);
    expect([drawn.bouts, drawn.fenced]).toEqual([30, 0]);
    expect(drawn.pools[0].place).toBe('pool/draw1/1');
    expect(drawn.pools[0].bouts[0].place).toMatch(/^pool\/draw1\/1\/f\d\d:f\d\d$/);
    expect(say(tr, stage_waiting(ev.stages(), ev.pools(2))!)).toBe('Drawn once every bout of round 1 is in: 30 to go.');
  });

  it('adds a late fencer, moves one by hand, and counts scores typed from either side', () => {
    const ev = set_up();
    ev.draw(1, [6, 6]);
    let drawn = ev.pools(1).drawn!;
    const pools = () => ev.pools(1).drawn!.pools.map((p) => p.fencers.map((f) => f.id));
    ev.write([key_value_pair('present', E, id(15), true)]);
    const late = entered_fencers(ev.log, E).find((f) => f.id === id(15))!;
    ev.write(late_entry_writes(E, { stage: 1, laterDrawn: false }, read_pool_draw(ev.log, E, 1) as never, pools(), late, 1));
    const mover = pools()[0][5];
    ev.write(hand_move_writes(E, drawn.id, pools(), mover, 1, null, 'Coach asked'));
    drawn = ev.pools(1).drawn!;
    expect(pools().map((p) => p.length)).toEqual([5, 8]);
    expect(drawn.lateEntries).toEqual([{ id: id(15), pool: 1 }]);
    expect(drawn.fencers.length).toBe(13);
    expect(say(tr, late_note(drawn.lateEntries[0], name(ev)))).toBe('Given15 FAMILY15 was added to pool 2 after the draw.');
    expect(say(tr, move_note(drawn.byHand[0], name(ev)))).toMatch(/^Given\d+ FAMILY\d+ was moved from pool 1 to pool 2: Coach asked$/);

    const b = drawn.pools[0].bouts[0];
    ev.write([write_pool_score(E, drawn.id, b.left, b.right, { hits: [3, 5], winner: 'left' })]);
    expect(ev.pools(1).drawn!.pools[0].bouts[0].result).toEqual({ hits: [5, 3], winner: 'right' });
    // A correction replaces the score.
    ev.write([write_pool_score(E, drawn.id, b.right, b.left, { hits: [4, 5], winner: 'left' })]);
    expect(ev.pools(1).drawn!.pools[0].bouts[0].result).toEqual({ hits: [4, 5], winner: 'left' });
    expect(ev.pools(1).drawn!.fenced).toBe(1);
  });

  it('annuls a withdrawn fencer’s bouts for both sides and leaves them unplaced', () => {
    const ev = set_up();
    ev.draw(1, [6, 6]);
    ev.score_all(1);
    const drawn = ev.pools(1).drawn!;
    const gone = drawn.pools[1].fencers[2].id;
    const fresh = drawn.pools[0].fencers[0].id;
    ev.write([...out_writes(E, drawn.id, gone, 'withdrew'), ...out_writes(E, drawn.id, fresh, 'excluded')]);
    const after = ev.pools(1).drawn!;
    expect(after.pools[1].bouts.filter((x) => x.annulled).length).toBe(5);
    expect(after.bouts).toBe(30 - 10);
    expect(after.ranking.map((r) => r.id)).not.toContain(gone);
    expect(after.pools[1].lines.every((l) => l.bouts === 4)).toBe(true);
    expect(new Set(after.unplaced)).toEqual(
      new Set([
        { id: fresh, note: 'excluded' },
        { id: gone, note: 'did_not_finish' },
      ]),
    );
    ev.write(out_writes(E, drawn.id, gone, null));
    expect(ev.pools(1).drawn!.bouts).toBe(25);
  });

  it('draws round 2 from the hand-over, exempt fencers first, and goes stale only when the cut would change', () => {
    const ev = set_up();
    ev.draw(1, [6, 6]);
    ev.score_all(1);
    const r1 = ev.pools(1).drawn!;
    expect(ev.pools(2).before?.complete).toBe(true);
    expect(stage_waiting(ev.stages(), ev.pools(2))).toBeNull();
    ev.draw(2, [4, 4]);
    const r2 = ev.pools(2).drawn!;
    expect(r2.order.slice(0, 2)).toEqual([id(1), id(2)]);
    expect(r2.order).toHaveLength(8);
    expect(new Set(r2.order.slice(2))).toEqual(new Set(r1.ranking.slice(0, 6).map((r) => r.id)));
    expect(read_pool_draw(ev.log, E, 2)).toMatchObject({ after: r1.id, exempt: [] });
    expect(r2.eliminated).toEqual(r1.ranking.slice(6).map((r) => r.id));
    expect(r2.stale).toBe(false);

    // Below the line: the two last-placed trade a closer score; nobody crosses.
    const last = r1.ranking.at(-1)!.id;
    const sheet = r1.pools.find((p) => p.fencers.some((f) => f.id === last))!;
    const low = sheet.bouts.find((b) => b.right === last || b.left === last)!;
    const undo = write_pool_score(E, r1.id, low.right, low.left, low.result);
    ev.write([write_pool_score(E, r1.id, low.right, low.left, { hits: low.result!.winner === 'right' ? [5, 4] : [4, 5], winner: low.result!.winner })]);
    expect(ev.pools(2).drawn!.stale).toBe(false);
    ev.write([undo]);

    // The first below the line wins every bout and crosses it.
    const below = r1.ranking[6].id;
    const own = r1.pools.find((p) => p.fencers.some((f) => f.id === below))!;
    ev.write(
      own.bouts
        .filter((b) => b.right === below || b.left === below)
        .map((b) => write_pool_score(E, r1.id, b.right, b.left, { hits: b.right === below ? [5, 0] : [0, 5], winner: b.right === below ? 'right' : 'left' })),
    );
    expect(ev.pools(2).drawn!.stale).toBe(true);
  });

  it('throws a draw away and brings it back, and shows no pools while a drawn fencer is removed', () => {
    const ev = set_up();
    ev.draw(1, [6, 6]);
    ev.score_all(1);
    ev.draw(2, [8]);
    const before = JSON.stringify(ev.pools(2).drawn);
    ev.write(discard_draw_writes(E, 2));
    expect(ev.pools(2).drawn).toBeNull();
    ev.write(restore_draw_writes(ev.log, E, 2, entry_lookup(ev.register.values())));
    expect(JSON.stringify(ev.pools(2).drawn)).toBe(before);

    const removed = ev.pools(1).drawn!.order[3];
    ev.write([key_value_pair('fencer', E, removed, null)]);
    expect(ev.pools(1).drawn).toBeNull();
    const entered = new Map(entered_fencers(ev.log, E).map((f) => [f.id, f]));
    expect(round_draw(ev.log, E, 1, null, entered)?.removed).toEqual([removed]);
    ev.write(put_back_writes(ev.log, E, [removed], entry_lookup(ev.register.values())));
    expect(ev.pools(1).drawn).not.toBeNull();
    expect(JSON.stringify(ev.pools(2).drawn)).toBe(before);
  });

  it('rebuilds only the pools whose entries changed', () => {
    const ev = set_up();
    ev.draw(1, [6, 6]);
    const before = ev.pools(1).drawn!;
    const b = before.pools[1].bouts[0];
    ev.write([write_pool_score(E, before.id, b.right, b.left, { hits: [5, 1], winner: 'right' })]);
    const after = ev.pools(1).drawn!;
    expect(after.pools[0]).toBe(before.pools[0]);
    expect(after.pools[1]).not.toBe(before.pools[1]);
    expect(after.pools[1].bouts[0].result).toEqual({ hits: [5, 1], winner: 'right' });
    // A changed club changes who counts as mates, so that pool is made again.
    const moved = after.pools[0].fencers[0];
    ev.write([key_value_pair('fencer', E, moved.id, { ...fencer(Number(moved.id.slice(1))), club: 'Elsewhere' } as unknown as Json)]);
    const again = ev.pools(1).drawn!;
    expect(again.pools[0]).not.toBe(after.pools[0]);
    expect(again.pools[0].fencers.find((f) => f.id === moved.id)?.club).toBe('Elsewhere');
  });

  it('derives the same from the same entries in any order of arrival', () => {
    const ev = set_up();
    ev.draw(1, [6, 6]);
    ev.score_all(1);
    const drawn = ev.pools(1).drawn!;
    ev.write(
      hand_move_writes(
        E,
        drawn.id,
        drawn.pools.map((p) => p.fencers.map((f) => f.id)),
        drawn.pools[0].fencers[1].id,
        0,
        drawn.pools[1].fencers[4].id,
        '',
      ),
    );
    ev.draw(2, [4, 4]);
    const entries: Entry[] = ev.register.entries;
    const shuffled = [...entries];
    const r = lcg(5);
    for (let i = shuffled.length - 1; i > 0; i--) {
      const j = Math.floor(r() * (i + 1));
      [shuffled[i], shuffled[j]] = [shuffled[j], shuffled[i]];
    }
    const other = new LogRegister('dev.b', [...shuffled].reverse());
    other.merge(shuffled);
    expect(JSON.stringify(derive_stages(other.read(), E))).toBe(JSON.stringify(ev.stages()));
  });
});
