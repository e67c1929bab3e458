// The log's vocabulary as the LAN server reads it too: one fixture, read by
// the C++ tests and by these, so the two languages cannot drift apart.
import { readFileSync } from 'node:fs';

import { describe, expect, it } from 'vitest';

import { resolve_event_format, TEAM_FORMATS } from '../competition/event/model';
import { KINDS, parse_key, WRITABLE_KINDS } from './keys';

interface Vocabulary {
  kinds: string[];
  writableKinds: Record<string, string[] | 'all'>;
  teamFormats: string[];
  combinedTeamFormats: string[];
  keys: { key: string; parsed: { event: string; kind: string; rest: string[] } | null }[];
}

const VOCABULARY = JSON.parse(readFileSync(new URL('../../../../tests/fixtures/log/vocabulary.json', import.meta.url), 'utf8')) as Vocabulary;

describe('the shared log vocabulary', () => {
  it('names the same kinds, in the same order', () => {
    expect([...KINDS]).toEqual(VOCABULARY.kinds);
  });

  it('gives each LAN role the same writable kinds', () => {
    const { organizer, display, ...limited } = VOCABULARY.writableKinds;
    expect(organizer).toBe('all');
    expect(display).toEqual([]);
    expect(Object.fromEntries(Object.entries(WRITABLE_KINDS).map(([role, kinds]) => [role, [...kinds]]))).toEqual(limited);
  });

  it('knows the same team formats, plain and in the older combined form', () => {
    expect([...TEAM_FORMATS]).toEqual(VOCABULARY.teamFormats);
    for (const format of [...VOCABULARY.teamFormats, ...VOCABULARY.combinedTeamFormats]) {
      expect(resolve_event_format(undefined, format).participants, format).toBe('team');
    }
  });

  it.each(VOCABULARY.keys.map((c) => [c.key, c.parsed] as const))('parses %j', (key, parsed) => {
    expect(parse_key(key)).toEqual(parsed);
  });
});
