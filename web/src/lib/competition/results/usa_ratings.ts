// An event's classification under the USA Fencing ratings chart: the group its
// field could make, the group its finish made, and the ratings earned.
import { compare_ratings, normalize_rating } from '../seeding/ratings';

type Letter = 'A' | 'B' | 'C' | 'D' | 'E';

interface ChartGroup {
  group: string;
  /** Fewest competitors. */
  min: number;
  /** At least n competitors rated the letter or better. */
  field: readonly (readonly [n: number, letter: Letter])[];
  /** At least n fencers rated the letter or better finishing in the top k. */
  finish: readonly (readonly [n: number, letter: Letter, top: number])[];
  /** Places 1..max earn the letter; the first line reached counts. */
  awards: readonly (readonly [max: number, letter: Letter])[];
}

/** The 2026–2027 chart, tried in this order. */
export const RATINGS_CHART: readonly ChartGroup[] = [
  {
    group: 'A4',
    min: 63,
    field: [
      [12, 'A'],
      [24, 'B'],
      [36, 'C'],
    ],
    finish: [
      [4, 'A', 8],
      [8, 'B', 12],
    ],
    awards: [
      [8, 'A'],
      [16, 'B'],
      [24, 'C'],
      [32, 'D'],
      [48, 'E'],
    ],
  },
  {
    group: 'A3',
    min: 63,
    field: [
      [24, 'B'],
      [36, 'C'],
    ],
    finish: [
      [4, 'B', 8],
      [8, 'C', 12],
    ],
    awards: [
      [4, 'A'],
      [8, 'B'],
      [16, 'C'],
      [24, 'D'],
      [32, 'E'],
    ],
  },
  {
    group: 'A2',
    min: 25,
    field: [
      [2, 'A'],
      [4, 'B'],
      [6, 'C'],
    ],
    finish: [
      [2, 'A', 8],
      [4, 'B', 8],
    ],
    awards: [
      [1, 'A'],
      [4, 'B'],
      [8, 'C'],
      [10, 'D'],
      [12, 'E'],
    ],
  },
  {
    group: 'A1',
    min: 15,
    field: [
      [2, 'A'],
      [4, 'B'],
      [6, 'C'],
    ],
    finish: [
      [2, 'A', 8],
      [4, 'B', 8],
    ],
    awards: [
      [1, 'A'],
      [2, 'B'],
      [4, 'C'],
      [6, 'D'],
      [8, 'E'],
    ],
  },
  {
    group: 'B3',
    min: 63,
    field: [
      [24, 'C'],
      [36, 'D'],
    ],
    finish: [
      [4, 'C', 8],
      [8, 'D', 12],
    ],
    awards: [
      [4, 'B'],
      [8, 'C'],
      [16, 'D'],
      [32, 'E'],
    ],
  },
  {
    group: 'B2',
    min: 25,
    field: [
      [2, 'B'],
      [4, 'C'],
      [6, 'D'],
    ],
    finish: [
      [2, 'B', 8],
      [4, 'C', 8],
    ],
    awards: [
      [1, 'B'],
      [4, 'C'],
      [8, 'D'],
      [12, 'E'],
    ],
  },
  {
    group: 'B1',
    min: 15,
    field: [
      [2, 'B'],
      [4, 'C'],
      [6, 'D'],
    ],
    finish: [
      [2, 'B', 8],
      [4, 'C', 8],
    ],
    awards: [
      [1, 'B'],
      [4, 'C'],
      [6, 'D'],
      [8, 'E'],
    ],
  },
  {
    group: 'C3',
    min: 63,
    field: [
      [24, 'D'],
      [36, 'E'],
    ],
    finish: [
      [4, 'D', 8],
      [8, 'E', 12],
    ],
    awards: [
      [4, 'C'],
      [8, 'D'],
      [16, 'E'],
    ],
  },
  {
    group: 'C2',
    min: 25,
    field: [
      [4, 'D'],
      [8, 'E'],
    ],
    finish: [[4, 'D', 8]],
    awards: [
      [1, 'C'],
      [4, 'D'],
      [8, 'E'],
    ],
  },
  {
    group: 'C1',
    min: 15,
    field: [
      [2, 'C'],
      [4, 'D'],
      [6, 'E'],
    ],
    finish: [
      [2, 'C', 8],
      [4, 'D', 8],
    ],
    awards: [
      [1, 'C'],
      [4, 'D'],
      [8, 'E'],
    ],
  },
  {
    group: 'D1',
    min: 15,
    field: [[4, 'E']],
    finish: [[2, 'E', 8]],
    awards: [
      [1, 'D'],
      [4, 'E'],
    ],
  },
  { group: 'E1', min: 6, field: [], finish: [], awards: [[1, 'E']] },
];

/** Youth classes never classify as D1 or E1. */
const YOUTH = /(?<![\p{L}\p{N}])(?:y ?(?:8|10|12|14)|(?:u|under) ?(?:8|10|12|14|15|17)|cadet)(?![\p{L}\p{N}])/iu;
export const is_youth_category = (category: string): boolean => YOUTH.test(category);

export interface RatedRow {
  id: string;
  place: number;
  rating?: string;
}

export interface RatingClassification {
  /** The highest group the field could make, or "NR". */
  potential: string;
  /** The highest group the field and the finish made, or "NR". */
  actual: string;
  /** Fencer id → the rating earned (letter and two-digit year), only where it is better than theirs. */
  earned: Record<string, string>;
}

/** The rating's letter, or null for unrated. */
function letter_of(rating: string | undefined): Letter | null {
  const code = normalize_rating(rating ?? '');
  return code === '' || code === 'U' ? null : (code[0] as Letter);
}

/**
 * `total` counts competitors not in `rows` (as unrated). The year is the
 * competition's: the first four digits of its start date, else this year.
 */
export function rating_classification(rows: readonly RatedRow[], year: number, category: string, total?: number): RatingClassification {
  const letters = rows.map((r) => letter_of(r.rating));
  const competitors = Math.max(total ?? 0, rows.length);
  const rated = (letter: Letter, within: (i: number) => boolean = () => true) => letters.filter((l, i) => l !== null && l <= letter && within(i)).length;
  const groups = is_youth_category(category) ? RATINGS_CHART.filter((g) => g.group !== 'D1' && g.group !== 'E1') : RATINGS_CHART;
  const fieldMet = (g: ChartGroup) => competitors >= g.min && g.field.every(([n, letter]) => rated(letter) >= n);
  const finishMet = (g: ChartGroup) => g.finish.every(([n, letter, top]) => rated(letter, (i) => rows[i].place <= top) >= n);
  const potential = groups.find(fieldMet);
  const actual = groups.find((g) => fieldMet(g) && finishMet(g));
  const earned: Record<string, string> = {};
  if (actual !== undefined) {
    const yy = String(((year % 100) + 100) % 100).padStart(2, '0');
    for (const row of rows) {
      const award = actual.awards.find(([max]) => row.place <= max);
      if (award === undefined) continue;
      const rating = `${award[1]}${yy}`;
      if (compare_ratings(rating, row.rating) < 0) earned[row.id] = rating;
    }
  }
  return { potential: potential?.group ?? 'NR', actual: actual?.group ?? 'NR', earned };
}

/** The year of a competition: the first four digits of its start date, else the current UTC year. */
export function competition_year(startDate: string | null | undefined, now: Date = new Date()): number {
  const m = /^(\d{4})/.exec(startDate ?? '');
  return m ? Number(m[1]) : now.getUTCFullYear();
}

/** "Event rating: B2 (unofficial)", with the note on where it comes from. */
export const event_rating_text = (group: string) => ({ key: 'usa_event_rating', params: { value1: group } });
export const RATING_NOTE = 'usa_rating_note';
