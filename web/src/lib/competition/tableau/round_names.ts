// The names of a table's rounds. A bout's name stays English (cards and
// exports store and compare it); its label is what a page translates.
import type { Said } from '../pools/texts';

export interface RoundName {
  /** English, as stored and compared. */
  name: string;
  label: Said;
}

/** 1st, 2nd, 3rd, 4th, ..., 11th, 12th, 13th, 21st. */
export function english_ordinal(n: number): string {
  const tens = n % 100;
  if (tens >= 11 && tens <= 13) return `${n}th`;
  return `${n}${{ 1: 'st', 2: 'nd', 3: 'rd' }[n % 10] ?? 'th'}`;
}

export function main_round_name(size: number): RoundName {
  if (size === 2) return { name: 'Final', label: { key: 'de_final' } };
  if (size === 4) return { name: 'Semi-finals', label: { key: 'de_semi_finals' } };
  return { name: `Table of ${size}`, label: { key: 'table_of', params: { value1: size } } };
}

/** The rounds of the final of 8 after repêchage. */
export function final_round_name(size: number): RoundName {
  if (size === 8) return { name: 'Quarter-finals', label: { key: 'de_quarter_finals' } };
  return main_round_name(size);
}

export const repechage_round_name = (round: number): RoundName => ({
  name: `Repêchage round ${round}`,
  label: { key: 'de_repechage_round', params: { value1: round } },
});

const PLACEMENT_KINDS: Record<number, [string, string]> = {
  2: [' place', 'de_placement_final'],
  4: [' semi-finals', 'de_placement_semi_finals'],
  8: [' quarter-finals', 'de_placement_quarter_finals'],
};

/** "Third place" for places 3-4; else the places as ordinals and the kind of round: "5th–8th semi-finals". */
export function placement_name(from: number, to: number, size: number): RoundName {
  if (from === 3 && to === 4) return { name: 'Third place', label: { key: 'de_third_place' } };
  const [suffix, key] = PLACEMENT_KINDS[size] ?? [' round', 'de_placement_round'];
  const ordinal = (n: number): Said => ({ key: 'ordinal', params: { count: n } });
  return { name: `${english_ordinal(from)}–${english_ordinal(to)}${suffix}`, label: { key, params: { value1: ordinal(from), value2: ordinal(to) } } };
}

/** The label of a round named in English (as a card or an export keeps it); null for a name no table gives. */
export function round_label(name: string): Said | null {
  let m: RegExpExecArray | null;
  if (name === 'Final') return main_round_name(2).label;
  if (name === 'Semi-finals') return main_round_name(4).label;
  if (name === 'Quarter-finals') return final_round_name(8).label;
  if (name === 'Third place') return placement_name(3, 4, 2).label;
  if ((m = /^Table of (\d+)$/.exec(name))) return main_round_name(Number(m[1])).label;
  if ((m = /^Repêchage round (\d+)$/.exec(name))) return repechage_round_name(Number(m[1])).label;
  if ((m = /^(\d+)(?:st|nd|rd|th)–(\d+)(?:st|nd|rd|th)( place| semi-finals| quarter-finals| round)$/.exec(name))) {
    const size = { ' place': 2, ' semi-finals': 4, ' quarter-finals': 8, ' round': 16 }[m[3]]!;
    return placement_name(Number(m[1]), Number(m[2]), size).label;
  }
  return null;
}

/** The headings a table's rounds are grouped under when it has repêchage or more than one placement sub-table. */
export const SECTION_HEADINGS = {
  main: 'de_heading_main',
  repechage: 'de_heading_repechage',
  final: 'de_heading_final_of_8',
  placement: 'de_heading_placement',
} as const;
