// The names of an event's bouts as cards store them in `at`: English on
// every console, whatever its language, so a card given on a phone attaches
// to its bout on every other device; pages say them in their own language
// through `bout_name_label`.
import type { Said } from '../pools/texts';
import type { EventStage } from '../results/results';
import { round_label } from '../tableau/round_names';
import type { BoutView } from '../tableau/tableau';
import { all_table_bouts } from '../timetables/timetable';

export interface BoutName {
  /** English, as stored and compared. */
  name: string;
  label: Said;
}

/** "Pool 3, bout 4", or "Round 2, pool 3, bout 4" when the event has more than one round of pools. */
export function pool_bout_name(rounds: number, round: number, pool: number, bout: number): BoutName {
  const of: BoutName =
    rounds > 1
      ? { name: `Round ${round}, pool ${pool}`, label: { key: 'bout_name_round_pool', params: { value1: round, value2: pool } } }
      : { name: `Pool ${pool}`, label: { key: 'pool_number', params: { value1: pool } } };
  return { name: `${of.name}, bout ${bout}`, label: { key: 'bout_name_bout', params: { value1: of.label, value2: bout } } };
}

// Finals, the third-place bout and two-fencer placement bouts are the only bout of their round.
const ALONE = /^(?:2\/\d+|f\/2\/\d+|3\/1|p\/\d+-\d+\/2\/\d+)$/;

/** The round's name, then ", bout n" unless the bout is alone in its round; "DE n, " first when the event has several DE stages. */
export function table_bout_name(tables: number, ordinal: number, bout: Pick<BoutView, 'key' | 'name' | 'label' | 'number'>): BoutName {
  const alone = ALONE.test(bout.key);
  let name = alone ? bout.name : `${bout.name}, bout ${bout.number}`;
  let label: Said = alone ? bout.label : { key: 'bout_name_bout', params: { value1: bout.label, value2: bout.number } };
  if (tables > 1) {
    name = `DE ${ordinal}, ${name}`;
    label = { key: 'bout_name_de', params: { value1: ordinal, value2: label } };
  }
  return { name, label };
}

/** A sparring session's round text: a session's own text is shown as typed. */
export interface RoundText {
  name: string;
  label: Said | string;
}

/** A sparring bout: its round text, " #" and its number counted from the oldest. */
export const sparring_bout_name = (round: RoundText, number: number): BoutName => ({
  name: `${round.name} #${number}`,
  label: { key: 'bout_name_sparring', params: { value1: round.label, value2: number } },
});

export type CardBout =
  | { kind: 'pool'; rounds: number; round: number; pool: number; bout: number }
  | { kind: 'table'; tables: number; ordinal: number; bout: Pick<BoutView, 'key' | 'name' | 'label' | 'number'> }
  | { kind: 'sparring'; round: RoundText; number: number };

/** The name a card given in this bout stores in `at`, for consoles, referee phones and apparatus alike. */
export function card_bout_name(bout: CardBout): BoutName {
  if (bout.kind === 'pool') return pool_bout_name(bout.rounds, bout.round, bout.pool, bout.bout);
  if (bout.kind === 'table') return table_bout_name(bout.tables, bout.ordinal, bout.bout);
  return sparring_bout_name(bout.round, bout.number);
}

/** A bout of the event that cards can be given in. */
export interface NamedBout extends BoutName {
  /** Its two fencers: right and left of a pool bout, top and bottom of a table bout. */
  fencers: [string, string];
  /** A pool bout of a fencer who withdrew or was excluded. */
  annulled: boolean;
}

/** Every pool bout and every table bout with both fencers, by name. */
export function event_bouts(stages: readonly EventStage[]): NamedBout[] {
  const rounds = stages.filter((s) => s.kind === 'pools').length;
  const tables = stages.filter((s) => s.kind === 'de').length;
  const out: NamedBout[] = [];
  for (const s of stages) {
    if (s.kind === 'pools' && s.drawn !== null) {
      for (const sheet of s.drawn.pools) {
        sheet.bouts.forEach((b, i) =>
          out.push({ ...pool_bout_name(rounds, s.ordinal, sheet.number, i + 1), fencers: [b.right, b.left], annulled: b.annulled }),
        );
      }
    } else if (s.kind === 'de' && s.table !== null) {
      for (const b of all_table_bouts(s.table)) {
        if (b.bye || b.top === null || b.bottom === null) continue;
        out.push({ ...table_bout_name(tables, s.ordinal, b), fencers: [b.top.fencer.id, b.bottom.fencer.id], annulled: false });
      }
    }
  }
  return out;
}

const SPARRING = /^(?:Sparring|(\d+)-touch sparring)$/;

/** A sparring round's text as a page says it: "Sparring" and "N-touch sparring" are translated, a session's own text stays. */
export function sparring_round_label(text: string): Said | string {
  const m = SPARRING.exec(text);
  if (m === null) return text;
  return m[1] === undefined ? { key: 'sparring_round' } : { key: 'sparring_round_target', params: { value1: Number(m[1]) } };
}

/**
 * A stored bout name in the page's language: the names above are
 * recognised and translated; any other text (a newer device's, a custom
 * session) is shown as stored.
 */
export function bout_name_label(at: string): Said | string {
  let m: RegExpExecArray | null;
  if ((m = /^Round (\d+), pool (\d+), bout (\d+)$/.exec(at))) return pool_bout_name(2, Number(m[1]), Number(m[2]), Number(m[3])).label;
  if ((m = /^Pool (\d+), bout (\d+)$/.exec(at))) return pool_bout_name(1, 1, Number(m[1]), Number(m[2])).label;
  if ((m = /^(.*) #(\d+)$/.exec(at))) {
    const round = sparring_round_label(m[1]);
    return { key: 'bout_name_sparring', params: { value1: round, value2: Number(m[2]) } };
  }
  let rest = at;
  let ordinal: number | null = null;
  if ((m = /^DE (\d+), (.*)$/.exec(rest))) {
    ordinal = Number(m[1]);
    rest = m[2];
  }
  let label: Said | null = round_label(rest);
  if (label === null && (m = /^(.*), bout (\d+)$/.exec(rest))) {
    const round = round_label(m[1]);
    if (round !== null) label = { key: 'bout_name_bout', params: { value1: round, value2: Number(m[2]) } };
  }
  if (label === null) return at;
  return ordinal === null ? label : { key: 'bout_name_de', params: { value1: ordinal, value2: label } };
}
