// The FIE results file of an individual event, and the values both FIE files
// share: season, dates, codes of weapon, gender and category, people's names
// and the event's referees.
import type { EnteredFencer } from '../entries/entries';
import { split_name } from '../entries/names';
import { cut_count } from '../cuts/cuts';
import type { DrawnPools, PoolBout, PoolOut } from '../pools/drawn_pools';
import { through_with_ties } from '../pools/standings';
import type { EventResult, EventStage } from '../results/results';
import type { BoutView, DeTable, RoundView } from '../tableau/tableau';
import type { CompetitionReferee, ExportEvent } from './export_event';
import { referee_name, where_fields } from './records';
import { xml, xml_document, type XmlElement, type XmlValue } from './xml_writer';

type Attrs = [string, XmlValue][];

// ---- common values ----

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})/;

/** The season of a competition starting on that day: Y/Y+1 from September, else Y-1/Y. */
export function season(startDate: string | null | undefined): string | null {
  const m = ISO_DATE.exec(startDate ?? '');
  if (!m) return null;
  const year = Number(m[1]);
  return Number(m[2]) >= 9 ? `${year}/${year + 1}` : `${year - 1}/${year}`;
}

const days_in = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate();
const dotted = (year: number, month: number, day: number): string | null =>
  month >= 1 && month <= 12 && day >= 1 && day <= days_in(year, month) ? `${String(day).padStart(2, '0')}.${String(month).padStart(2, '0')}.${year}` : null;

/** A YYYY-MM-DD day as DD.MM.YYYY; null for anything else. */
export function fie_date(iso: string | null | undefined): string | null {
  const m = ISO_DATE.exec(iso ?? '');
  return m ? dotted(Number(m[1]), Number(m[2]), Number(m[3])) : null;
}

/** A date of birth given as YYYY-MM-DD, or as D/M/YYYY with / . or - between, as DD.MM.YYYY; null otherwise. */
export function birth_date(text: string | null | undefined): string | null {
  const t = (text ?? '').trim();
  let m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t);
  if (m) return dotted(Number(m[1]), Number(m[2]), Number(m[3]));
  m = /^(\d{1,2})([/.-])(\d{1,2})\2(\d{4})$/.exec(t);
  return m ? dotted(Number(m[4]), Number(m[3]), Number(m[1])) : null;
}

export const WEAPON_CODES: Record<string, string> = { foil: 'F', epee: 'E', sabre: 'S' };
export const GENDER_CODES: Record<string, string> = { men: 'M', women: 'F', mixed: 'X' };
const CATEGORY_CODES: Record<string, string> = { senior: 'S', junior: 'J', cadet: 'C', veteran: 'V' };

export const category_code = (category: string): string => CATEGORY_CODES[category.trim().toLowerCase()] ?? category;

/** The attributes every FIE file's root starts with (after its ID). */
export function root_values(ev: ExportEvent): Attrs {
  return [
    ['Annee', season(ev.competition.startDate)],
    ['Arme', WEAPON_CODES[ev.event.weapon] ?? ev.event.weapon],
    ['Sexe', GENDER_CODES[ev.event.gender] ?? ev.event.gender],
    ['Categorie', category_code(ev.event.category)],
    ['Date', fie_date(ev.competition.startDate)],
    ['TitreLong', ev.competition.name],
    ['Lieu', ev.competition.venue],
  ];
}

/** Nom in capitals and Prenom as entered. */
export const person_names = (p: { family: string; given: string }): Attrs => [
  ['Nom', p.family.toUpperCase()],
  ['Prenom', p.given],
];

// ---- referees ----

export interface RefereeEntry {
  ref: number;
  name: string;
  /** The competition's referee with that label, when there is one. */
  known: CompetitionReferee | null;
}

/** The event's referees, each once (by trimmed name, ignoring case), in order of first appearance. */
export class RefereeList {
  readonly entries: RefereeEntry[] = [];
  readonly #byName = new Map<string, RefereeEntry>();
  readonly #known: ReadonlyMap<string, CompetitionReferee>;

  constructor(competition: readonly CompetitionReferee[]) {
    this.#known = new Map(competition.map((r) => [r.label.trim().toLowerCase(), r]));
  }

  /** The referee's REF; null for no name (nothing, or an e-mail address). */
  ref(label: string): number | null {
    const name = referee_name(label);
    if (name === '') return null;
    const key = name.toLowerCase();
    let entry = this.#byName.get(key);
    if (entry === undefined) {
      entry = { ref: this.entries.length + 1, name, known: this.#known.get(key) ?? null };
      this.entries.push(entry);
      this.#byName.set(key, entry);
    }
    return entry.ref;
  }
}

/** Every bout of a table in file order: main rounds, repêchage, final of 8, placements. */
const table_rounds = (t: DeTable): RoundView[] => [...t.tables, ...t.repechage, ...t.final, ...t.placements];

/** Walks the event's places in file order so that the referee list numbers them by first appearance. */
export function event_referees(stages: readonly EventStage[], competition: readonly CompetitionReferee[]): RefereeList {
  const list = new RefereeList(competition);
  for (const s of stages) {
    if (s.kind === 'pools' && s.drawn) {
      for (const p of s.drawn.pools) {
        list.ref(where_fields(p.where).referee);
        if (p.second) list.ref(where_fields(p.second.where).referee);
        for (const b of p.bouts) list.ref(where_fields(b.where).referee);
      }
    }
    if (s.kind === 'de' && s.table) {
      for (const r of table_rounds(s.table)) {
        for (const b of r.bouts) {
          list.ref(b.where.referee);
          for (const a of where_fields(b.where).assistants) list.ref(a.referee);
        }
      }
    }
  }
  return list;
}

export function referee_elements(list: RefereeList, full: boolean): XmlElement {
  return xml(
    'Arbitres',
    [],
    list.entries.map((r) => {
      const attrs: Attrs = [['ID', r.ref], ...person_names(split_name(r.name))];
      if (full && r.known) {
        attrs.push(
          ['Nation', r.known.nation?.toUpperCase()],
          ['Club', r.known.club],
          ['Licence', r.known.licence],
          ['Categorie', r.known.category?.toUpperCase()],
        );
      }
      return xml('Arbitre', attrs);
    }),
  );
}

/** The REF elements of a bout's referee (Role P) and its assistants (V or A). */
export function bout_officials(list: RefereeList, referee: string, assistants: readonly { role: string; referee: string }[] = []): XmlElement[] {
  const out: XmlElement[] = [];
  const add = (label: string, role: string) => {
    const ref = list.ref(label);
    if (ref !== null)
      out.push(
        xml('Arbitre', [
          ['REF', ref],
          ['Role', role],
        ]),
      );
  };
  add(referee, 'P');
  for (const a of assistants) add(a.referee, a.role);
  return out;
}

// ---- phases ----

/** "Poules" / "Tableau" when the event has one stage of that kind, else followed by the stage's number within its kind. */
export function phase_id(stages: readonly EventStage[], stage: EventStage): string {
  const name = stage.kind === 'pools' ? 'Poules' : 'Tableau';
  return stages.filter((s) => s.kind === stage.kind).length === 1 ? name : `${name} ${stage.ordinal}`;
}

/** Who the stage sends on: those in the next stage once it is drawn, else those its cut or its table end keeps; null without a next stage. */
export function qualified(stages: readonly EventStage[], i: number): Set<string> | null {
  const stage = stages[i];
  const next = stages[i + 1];
  if (next === undefined) return null;
  if (next.kind === 'pools' && next.drawn) return new Set(next.drawn.fencers);
  if (next.kind === 'de' && next.table) return new Set(next.table.fencers);
  if (stage.kind === 'pools' && stage.drawn) {
    const ranking = stage.drawn.ranking;
    return new Set(through_with_ties(ranking, cut_count(stage.cut, ranking.length)).map((r) => r.id));
  }
  if (stage.kind === 'de' && stage.table) return new Set([...stage.table.advancing.map((a) => a.id), ...stage.table.bypassed.map((b) => b.id)]);
  return new Set();
}

/** A pool's fencer out of the round: E excluded, A withdrew after a bout, F before fencing one. */
export const pool_out_code = (o: Pick<PoolOut, 'status' | 'started'>): string => (o.status === 'excluded' ? 'E' : o.started ? 'A' : 'F');

/** A bout side's result: V for the winner; for the loser E or A when they left by exclusion or withdrawal, else D. */
export function bout_status(b: Pick<BoutView, 'winner' | 'out' | 'bye'>, side: 'top' | 'bottom'): string | null {
  if (b.bye || b.winner === null) return null;
  if (b.winner === side) return 'V';
  return b.out === 'excluded' ? 'E' : b.out === 'withdrew' ? 'A' : 'D';
}

/** A status from the event's result: E excluded, A withdrew (from a bout of the table, or from a pool after fencing), F before fencing. */
export function result_status(result: EventResult | null): Map<string, string> {
  const out = new Map<string, string>();
  if (result === null) return out;
  for (const r of result.places) if (r.note === 'withdrew') out.set(r.id, 'A');
  for (const u of result.unplaced) out.set(u.id, u.note === 'excluded' ? 'E' : u.note === 'did_not_finish' ? 'A' : u.note === 'did_not_start' ? 'F' : '');
  return out;
}

// ---- the individual file ----

interface Entrant {
  ref: number;
  fencer: EnteredFencer;
  seed: number;
}

function entrants(stages: readonly EventStage[]): Map<string, Entrant> {
  const out = new Map<string, Entrant>();
  const add = (fencer: EnteredFencer | null, seed: number) => {
    if (fencer !== null && !out.has(fencer.id)) out.set(fencer.id, { ref: out.size + 1, fencer, seed });
  };
  for (const s of stages) {
    if (s.kind === 'pools' && s.drawn) for (const f of s.drawn.pools.flatMap((p) => p.fencers).sort((a, b) => a.seed - b.seed)) add(f, f.seed);
    if (s.kind === 'de' && s.table) {
      for (const seed of s.table.seeds) add(seed.fencer, seed.seed);
      for (const b of s.table.bypassed) add(b.fencer, b.place);
    }
  }
  return out;
}

function pool_phase(ev: ExportEvent, i: number, drawn: DrawnPools, refs: RefereeList, ref: (id: string) => number | undefined): XmlElement {
  const stage = ev.stages[i];
  const sends = qualified(ev.stages, i);
  const next = ev.stages[i + 1];
  const outs = new Map(drawn.out.map((o) => [o.id, o]));
  const inRound = new Set(drawn.fencers);
  const out_of = (id: string) => (inRound.has(id) ? outs.get(id) : undefined);
  const rankOf = new Map(drawn.ranking.map((r) => [r.id, r.place]));
  const fencers = drawn.pools.flatMap((p) => p.fencers).sort((a, b) => a.seed - b.seed);
  const status = (id: string) => {
    const o = out_of(id);
    if (o) return pool_out_code(o);
    return sends === null ? null : sends.has(id) ? 'Q' : 'N';
  };
  const side = (b: PoolBout, id: string, hits: number | undefined, won: boolean): XmlElement => {
    const o = out_of(id);
    const code = o ? pool_out_code(o) : b.result && !b.annulled ? (won ? 'V' : 'D') : null;
    return xml('Tireur', [
      ['REF', ref(id)],
      ['Score', hits],
      ['Statut', code],
    ]);
  };
  const pools = drawn.pools.map((pool) => {
    const first = where_fields(pool.where);
    const second = pool.second ? where_fields(pool.second.where) : null;
    const halves = [first, second ?? first].map((w) => ({ ...w, day: fie_date(w.date) }));
    const lines = new Map(pool.lines.map((l) => [l.id, l]));
    const officials = bout_officials(refs, first.referee);
    if (second && referee_name(second.referee).toLowerCase() !== referee_name(first.referee).toLowerCase())
      officials.push(...bout_officials(refs, second.referee));
    return xml(
      'Poule',
      [
        ['ID', pool.number],
        ['Piste', [first.piste, second?.piste ?? ''].filter((p) => p !== '').join(', ')],
        ['Date', fie_date(first.date)],
        ['Heure', first.time],
      ],
      [
        ...pool.fencers.map((f, n) => {
          const l = lines.get(f.id);
          return xml('Tireur', [
            ['REF', ref(f.id)],
            ['NoDansLaPoule', n + 1],
            ['NbVictoires', l?.victories],
            ['NbMatches', l?.bouts],
            ['TD', l?.scored],
            ['TR', l?.received],
            ['RangPoule', l?.place],
          ]);
        }),
        ...officials,
        ...pool.bouts.map((b, n) => {
          const w = halves[b.piste - 1];
          const own = where_fields(b.where);
          return xml(
            'Match',
            [
              ['ID', n + 1],
              ['Piste', own.piste || w.piste],
              ['Date', own.date ? fie_date(own.date) : w.day],
              ['Heure', own.time || w.time],
            ],
            [
              ...bout_officials(refs, own.referee || w.referee),
              side(b, b.right, b.result?.hits[0], b.result?.winner === 'right'),
              side(b, b.left, b.result?.hits[1], b.result?.winner === 'left'),
            ],
          );
        }),
      ],
    );
  });
  return xml(
    'TourDePoules',
    [
      ['PhaseID', phase_id(ev.stages, stage)],
      ['ID', stage.stage],
      ['NbDePoules', drawn.pools.length],
      ['NbQualifiesParPoule', 0],
      ['NbQualifiesParIndice', sends?.size],
      ['PhaseSuivanteDesQualifies', next ? phase_id(ev.stages, next) : null],
    ],
    [
      ...fencers.map((f) =>
        xml('Tireur', [
          ['REF', ref(f.id)],
          ['RangInitial', f.seed],
          ['RangFinal', rankOf.get(f.id)],
          ['Statut', status(f.id)],
        ]),
      ),
      ...pools,
    ],
  );
}

function match_element(b: BoutView, refs: RefereeList, ref: (id: string) => number | undefined): XmlElement {
  const w = where_fields(b.where);
  const side = (seat: BoutView['top'], s: 'top' | 'bottom', hits: number | undefined) =>
    seat === null
      ? xml('Tireur')
      : xml('Tireur', [
          ['REF', ref(seat.fencer.id)],
          ['Score', hits],
          ['Statut', bout_status(b, s)],
        ]);
  return xml(
    'Match',
    [
      ['ID', b.number],
      ['Piste', w.piste],
      ['Date', fie_date(w.date)],
      ['Heure', w.time],
    ],
    [...bout_officials(refs, w.referee, w.assistants), side(b.top, 'top', b.hits?.[0]), side(b.bottom, 'bottom', b.hits?.[1])],
  );
}

const tableau = (id: string, r: RoundView, refs: RefereeList, ref: (id: string) => number | undefined, destination: string | null = null) =>
  xml(
    'Tableau',
    [
      ['ID', id],
      ['Titre', r.name],
      ['Taille', r.size],
      ['DestinationDesElimines', destination],
    ],
    r.bouts.map((b) => match_element(b, refs, ref)),
  );

const suite = (letter: string, title: string, tables: XmlElement[]) =>
  xml(
    'SuiteDeTableaux',
    [
      ['ID', letter],
      ['Lettre', letter],
      ['Titre', title],
      ['NbDeTableaux', tables.length],
    ],
    tables,
  );

function de_phase(ev: ExportEvent, i: number, table: DeTable, refs: RefereeList, ref: (id: string) => number | undefined): XmlElement {
  const stage = ev.stages[i];
  const next = ev.stages[i + 1];
  const sends = qualified(ev.stages, i);
  const placeOf = new Map(table.places.map((p) => [p.id, p]));
  const unplaced = new Map(table.unplaced.map((u) => [u.id, u]));
  const status = (id: string) => {
    if (unplaced.get(id)?.note === 'excluded') return 'E';
    if (placeOf.get(id)?.note === 'withdrew') return 'A';
    return sends === null ? null : sends.has(id) ? 'Q' : 'N';
  };
  const third = table.placements.find((p) => p.id === '3') ?? null;
  const hasFinal8 = table.final.length > 0;
  const suites = [
    suite(
      'A',
      'Direct elimination',
      table.tables.map((r) => tableau(`A${r.size}`, r, refs, ref, r.size === 4 && third && !hasFinal8 ? 'C2' : null)),
    ),
  ];
  if (table.repechage.length > 0)
    suites.push(
      suite(
        'R',
        'Repêchage',
        table.repechage.map((r) => tableau(`R${r.round}`, r, refs, ref)),
      ),
    );
  if (hasFinal8)
    suites.push(
      suite(
        'F',
        'Final of 8',
        table.final.map((r) => tableau(`F${r.size}`, r, refs, ref, r.size === 4 && third ? 'C2' : null)),
      ),
    );
  if (third) suites.push(suite('C', third.name, [tableau('C2', third, refs, ref)]));
  const others = table.placements.filter((p) => p.id !== '3');
  if (others.length > 0)
    suites.push(
      suite(
        'P',
        'Placement matches',
        others.map((p) => tableau(`P${p.from}-${p.to}-${p.size}`, p, refs, ref)),
      ),
    );
  return xml(
    'PhaseDeTableaux',
    [
      ['PhaseID', phase_id(ev.stages, stage)],
      ['ID', stage.stage],
      ['PhaseSuivanteDesQualifies', next ? phase_id(ev.stages, next) : null],
    ],
    [
      ...table.seeds.flatMap((s) =>
        s.fencer === null
          ? []
          : [
              xml('Tireur', [
                ['REF', ref(s.fencer.id)],
                ['RangInitial', s.seed],
                ['RangFinal', placeOf.get(s.fencer.id)?.place],
                ['Statut', status(s.fencer.id)],
              ]),
            ],
      ),
      ...suites,
    ],
  );
}

export function fie_xml(ev: ExportEvent): string {
  const people = entrants(ev.stages);
  const ref = (id: string) => people.get(id)?.ref;
  const refs = event_referees(ev.stages, ev.referees);
  const finalPlace = new Map((ev.result?.places ?? []).map((p) => [p.id, p.place]));
  const statusOf = result_status(ev.result);
  const mixed = ev.event.gender === 'mixed';
  const phases: XmlElement[] = [];
  ev.stages.forEach((s, i) => {
    if (s.kind === 'pools' && s.drawn) phases.push(pool_phase(ev, i, s.drawn, refs, ref));
    if (s.kind === 'de' && s.table) phases.push(de_phase(ev, i, s.table, refs, ref));
  });
  const tireurs = xml(
    'Tireurs',
    [],
    [...people.values()].map(({ ref: id, fencer: f, seed }) =>
      xml('Tireur', [
        ['ID', id],
        ...person_names(f),
        ['DateNaissance', birth_date(f.dob)],
        ['Sexe', mixed ? null : GENDER_CODES[ev.event.gender]],
        ['Nation', f.nation],
        ['Club', f.club],
        ['Licence', f.licence],
        ['Classement', f.rank],
        ['RangInitial', seed],
        ['RangFinal', finalPlace.get(f.id)],
        ['Statut', statusOf.get(f.id)],
      ]),
    ),
  );
  return xml_document(
    xml('CompetitionIndividuelle', [['ID', ev.event.id], ...root_values(ev)], [tireurs, referee_elements(refs, true), xml('Phases', [], phases)]),
  );
}
