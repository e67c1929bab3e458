// Derivations run on every change of the log, and one score changes one
// pool. What was derived is kept and given again while every head it was
// made from is still the same entry (entries never change once written), so
// a page reuses the untouched pools instead of rebuilding them. Whatever is
// given from here is shared: treat it as read-only.
import type { Entry, LogState } from '../../log/entry';
import { entered_fencers, type EnteredFencer } from '../entries/entries';
import { fencer_prefix, present_prefix } from '../entries/keys';
import { team_prefix } from '../teams/keys';
import { forget_bout_orders } from './bout_order';
import type { PoolSheet } from './drawn_pools';

const LIMIT = 4000;

const heads_of = (log: LogState, keys: readonly string[]): (Entry | undefined)[] => keys.map((k) => log.get(k)?.[0]);
const same = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((x, i) => x === b[i]);

const entered = new Map<string, { heads: (Entry | undefined)[]; keys: string[]; list: EnteredFencer[] }>();

/** `entered_fencers` of the event, the same list while no fencer or check-in entry has changed. */
export function entered_now(log: LogState, eventId: string): EnteredFencer[] {
  const fencers = fencer_prefix(eventId);
  const present = present_prefix(eventId);
  // An event without fencers enters its teams.
  const teams = team_prefix(eventId);
  const keys: string[] = [];
  for (const key of log.keys()) if (key.startsWith(fencers) || key.startsWith(present) || key.startsWith(teams)) keys.push(key);
  const kept = entered.get(eventId);
  const heads = heads_of(log, keys);
  if (kept !== undefined && same(kept.keys, keys) && same(kept.heads, heads)) return kept.list;
  if (entered.size >= 64) entered.clear();
  const list = entered_fencers(log, eventId);
  entered.set(eventId, { heads, keys, list });
  return list;
}

/** What a pool's sheet is made from besides the log's bout and piste entries. */
export interface SheetInputs {
  ids: readonly string[];
  people: readonly EnteredFencer[];
  seeds: readonly number[];
  outs: readonly (string | null)[];
  two: boolean;
  byNation: boolean;
}

const sheets = new Map<string, { inputs: SheetInputs; keys: string[]; heads: (Entry | undefined)[]; sheet: PoolSheet }>();

// The log keys a sheet read: its bouts and every piste record it shows.
const keys_of = (sheet: PoolSheet, whereKey: (place: string) => string): string[] => [
  ...sheet.bouts.flatMap((b) => [b.key, whereKey(b.place)]),
  whereKey(sheet.place),
  ...(sheet.second ? [whereKey(sheet.second.place)] : []),
];

/** The sheet made before under `slot` while nothing it was made from has changed, else a new one. */
export function reused_sheet(log: LogState, slot: string, inputs: SheetInputs, whereKey: (place: string) => string, make: () => PoolSheet): PoolSheet {
  const kept = sheets.get(slot);
  if (
    kept !== undefined &&
    kept.inputs.two === inputs.two &&
    kept.inputs.byNation === inputs.byNation &&
    same(kept.inputs.ids, inputs.ids) &&
    same(kept.inputs.people, inputs.people) &&
    same(kept.inputs.seeds, inputs.seeds) &&
    same(kept.inputs.outs, inputs.outs) &&
    same(kept.heads, heads_of(log, kept.keys))
  ) {
    return kept.sheet;
  }
  const sheet = make();
  const keys = keys_of(sheet, whereKey);
  if (sheets.size >= LIMIT) sheets.clear();
  sheets.set(slot, { inputs, keys, heads: heads_of(log, keys), sheet });
  return sheet;
}

/** Forgets everything kept, as a page that has just opened. */
export function forget_derived(): void {
  entered.clear();
  sheets.clear();
  forget_bout_orders();
}
