// The competitions answer as the list shows it: each competition is read
// field by field, and one the list cannot show is left out.
import { flag, list_of, NOTHING, record, text, type Reader } from '../../log/readers';

const event_reader = record({ category: text, gender: text, weapon: text });
const competition_reader = record(
  { id: text, name: text },
  { starts: text, ends: text, venue: text, events: list_of(event_reader), published: flag, test: flag },
);
const refereeing_reader = record({ id: text, name: text }, { starts: text, ends: text });

export type Listed = typeof competition_reader extends Reader<infer T> ? T : never;

function list<T>(answer: unknown, field: string, reader: Reader<T>): T[] {
  const items = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>)[field] : undefined;
  if (!Array.isArray(items)) return [];
  return items.flatMap((item) => {
    const read = reader(item);
    return read === NOTHING ? [] : [read];
  });
}

/** The competitions and the refereeing of a `/competitions` answer. */
export function listed_competitions(answer: unknown): { competitions: Listed[]; refereeing: Listed[] } {
  return { competitions: list(answer, 'competitions', competition_reader), refereeing: list(answer, 'refereeing', refereeing_reader) };
}
