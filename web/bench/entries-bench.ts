// Reading and comparing a 5,000-row entry list, and the entered list with its
// seeds in a 100,000-entry register; each beside a baseline that does the same
// the plain way (every pair compared, a locale comparison per sort step).
// Runs the same in Node and in a browser page.
import { compare_import, entered_fencers, merged_value, type EnteredFencer, type FencerValue } from '../src/lib/competition/entries/entries';
import { import_entries, parse_import_text, type ImportEntry } from '../src/lib/competition/entries/import_text';
import { bytes_to_text } from '../src/lib/competition/entries/decode';
import { display_name } from '../src/lib/competition/entries/names';
import { seed_numbers, seeded_order, DEFAULT_SEEDING } from '../src/lib/competition/seeding/seeding';
import { key_value_pair } from '../src/lib/log/keys';
import { LogRegister } from '../src/lib/log/register';
import type { Json, LogState } from '../src/lib/log/entry';
import { read_kind } from '../src/lib/competition/event/kinds';
import { NOTHING } from '../src/lib/log/readers';
import { realistic_log } from './register-bench';
import { random, time, type Figure } from './measure';

const GIVEN = ['Ada', 'Zoë', 'Hélène', 'Jürgen', 'Łucja', 'Søren', 'Anaïs', 'Ben', 'Chidi', 'Mei', 'Ólafur', 'Inès', 'Tomás', 'Yuki', 'Ana María'];
const FAMILY = ['OKAFOR', 'Ångström', 'DUPRÉ', 'Müller', 'de la Tour', 'Nowak', 'van der Berg', 'Ó Súilleabháin', 'Lee', 'Kowalczyk', 'García', 'Rossi'];
const CLUBS = ['Salle Paul', 'Cercle d’Escrime', 'Lund FK', 'Club Œdipe', 'Dublin FC', 'Warszawa AZS'];
const NATIONS = ['FRA', 'GBR', 'SWE', 'POL', 'IRL', 'GER', 'ITA'];

function people(n: number, r: () => number): FencerValue[] {
  const pick = <T>(xs: readonly T[]) => xs[Math.floor(r() * xs.length)];
  return Array.from({ length: n }, (_, i) => ({
    given: pick(GIVEN),
    family: `${pick(FAMILY)}${i % 7 === 0 ? '' : ` ${String.fromCharCode(65 + (i % 26))}${i}`}`,
    club: pick(CLUBS),
    nation: pick(NATIONS),
    licence: r() < 0.8 ? String(100000 + i) : '',
    rank: r() < 0.6 ? 1 + Math.floor(r() * 300) : null,
    ...(r() < 0.3 ? { rating: pick(['A25', 'B24', 'C', 'E23', 'U']) } : {}),
    ...(r() < 0.5 ? { dob: `${1 + Math.floor(r() * 28)}.${1 + Math.floor(r() * 12)}.${1960 + Math.floor(r() * 50)}` } : {}),
  }));
}

/** 5,000 rows holding the 400 entered (some changed) and 4,600 more, as CSV and as FFF, in Windows-1252 bytes. */
export function import_lists(): { csv: Uint8Array; fff: Uint8Array; entered: FencerValue[] } {
  const r = random(29);
  const all = people(5000, r);
  const entered = all.slice(0, 400);
  const rows = all.map((f, i) => (i < 400 && i % 10 === 0 ? { ...f, club: 'Moved Club' } : f));
  const bytes = (text: string) => Uint8Array.from([...text], (c) => ({ '’': 0x92, Œ: 0x8c, Ł: 0x3f })[c] ?? Math.min(c.charCodeAt(0), 0xff));
  const csv = [
    'Nom;Prénom;Club;Nation;Licence;Classement',
    ...rows.map((f) => [f.family.toUpperCase(), f.given, f.club, f.nation, f.licence, f.rank ?? ''].join(';')),
  ].join('\r\n');
  const fff = [
    'FFF;WIN;individuel',
    '06/06/2026',
    ...rows.map((f) => [f.family, f.given, f.dob ?? '', f.nation, f.club, '', f.licence, '', f.rank ?? ''].join(';')),
  ].join('\r\n');
  return { csv: bytes(csv), fff: bytes(fff), entered };
}

/** A 100,000-entry register whose last event has 400 fencers, checked in, some with ranks and ratings. */
export function seeding_log(): { log: LogState; event: string; entries: number } {
  const { entries } = realistic_log(100_000 - 801);
  const register = new LogRegister('bench.00000000', entries);
  const event = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
  const r = random(44);
  people(400, r).forEach((f, i) => {
    const id = (0x10000000 + i * 7919).toString(16);
    register.write(...key_value_pair('fencer', event, id, f as unknown as Json));
    register.write(...key_value_pair('present', event, id, r() < 0.9));
  });
  register.write(...key_value_pair('seeding', event, { protect: 8 }));
  for (let i = 0; register.size < 100_000; i++) register.write(...key_value_pair('card', event, `c${i}`, { fencer: 'x', colour: 'yellow' }));
  return { log: register.read(), event, entries: register.size };
}

// Baselines: the same work without the indexes and the shared collator.

const lower = (s: string) => s.trim().toLowerCase();
const plain_same = (a: ImportEntry, b: ImportEntry) =>
  a.licence !== '' && b.licence !== ''
    ? lower(a.licence) === lower(b.licence)
    : lower(a.given) === lower(b.given) && lower(a.family) === lower(b.family) && lower(a.club) === lower(b.club);

function baseline_compare(entered: readonly EnteredFencer[], incoming: readonly ImportEntry[]): number {
  let n = 0;
  incoming.forEach((entry, i) => {
    for (let j = 0; j < i; j++) if (plain_same(entry, incoming[j])) return n++;
    const match = entered.find((f) => plain_same(entry, f));
    if (match) merged_value(match, entry, false);
    n++;
  });
  return n;
}

function baseline_entered(log: LogState, event: string): EnteredFencer[] {
  const out: EnteredFencer[] = [];
  const prefix = `event/${event}/fencer/`;
  for (const key of log.keys()) {
    if (!key.startsWith(prefix)) continue;
    const id = key.slice(prefix.length);
    const v = read_kind(log, 'fencer', event, id);
    if (v === NOTHING) continue;
    out.push({ id, ...v, name: display_name(v), present: read_kind(log, 'present', event, id) === true });
  }
  return out.sort((a, b) => `${a.family} ${a.given}`.localeCompare(`${b.family} ${b.given}`, 'en', { sensitivity: 'base' }) || (a.id < b.id ? -1 : 1));
}

export function run_bench(runs = 9): Figure[] {
  const lists = import_lists();
  const r0 = new LogRegister('bench.1');
  lists.entered.forEach((f, i) => r0.write(...key_value_pair('fencer', 'ev', `f${i}`, f as unknown as Json)));
  const entered = entered_fencers(r0.read(), 'ev');
  const figures: Figure[] = [];
  for (const [name, bytes] of [
    ['CSV', lists.csv],
    ['FFF', lists.fff],
  ] as const) {
    const read = () => import_entries(parse_import_text(bytes_to_text(bytes)));
    const ours = time(runs, () => {
      const { entries, fields } = read();
      return compare_import(entered, entries, false, fields);
    });
    const base = time(3, () => baseline_compare(entered, read().entries));
    figures.push({
      name: `5,000-row ${name} read and compared with 400 entered`,
      medianMs: ours.median,
      bestMs: ours.best,
      baselineMs: base.median,
      targetMs: 150,
    });
  }
  const { log, event, entries } = seeding_log();
  const lot = random(7);
  const seeding = { ...DEFAULT_SEEDING, protect: 8 };
  const ours = time(runs, () => {
    const fencers = entered_fencers(log, event);
    const here = fencers.filter((f) => f.present);
    seed_numbers(here, [], seeding);
    return seeded_order(here, lot, [], seeding);
  });
  const base = time(Math.max(3, Math.floor(runs / 3)), () => {
    const here = baseline_entered(log, event).filter((f) => f.present);
    seed_numbers(here, [], seeding);
    return seeded_order(here, lot, [], seeding);
  });
  figures.push({
    name: `entered, seeds and seeded order of 400 fencers in a ${entries.toLocaleString('en')}-entry register`,
    medianMs: ours.median,
    bestMs: ours.best,
    baselineMs: base.median,
    targetMs: 20,
  });
  return figures;
}
