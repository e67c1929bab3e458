// The FIE results file of a team event: the teams with their members, the
// referees, and each stage's rankings and matches, with the legs of relays.
import type { DrawnPools, PoolSheet } from '../pools/drawn_pools';
import type { BoutView, DeTable, RoundView } from '../tableau/tableau';
import type { ExportEvent } from './export_event';
import { birth_date, bout_officials, bout_status, event_referees, person_names, qualified, referee_elements, root_values, type RefereeList } from './fie_xml';
import { where_fields, type RelayLeg } from './records';
import { xml, xml_document, type XmlElement, type XmlValue } from './xml_writer';

type Attrs = [string, XmlValue][];

interface Refs {
  team(id: string): number | undefined;
  member(id: string): number | undefined;
}

const MEMBER_GENDERS: Record<string, string> = { men: 'M', women: 'F' };

function legs_of(relay: readonly RelayLeg[] | undefined, refs: Refs): XmlElement[] {
  return (relay ?? []).map((leg) =>
    xml(
      'Assaut',
      [['ID', leg.leg]],
      ([0, 1] as const).map((s) =>
        xml('Tireur', [
          ['REF', leg.members[s] === null ? null : refs.member(leg.members[s]!)],
          ['Score', leg.cumulative[s]],
        ]),
      ),
    ),
  );
}

function pool_phase(ev: ExportEvent, i: number, drawn: DrawnPools, list: RefereeList, refs: Refs): XmlElement {
  const stage = ev.stages[i];
  const sends = qualified(ev.stages, i);
  const rankOf = new Map(drawn.ranking.map((r) => [r.id, r.place]));
  const teams = drawn.pools.flatMap((p) => p.fencers).sort((a, b) => a.seed - b.seed);
  const match = (pool: PoolSheet, b: PoolSheet['bouts'][number], n: number) => {
    const own = where_fields(b.where);
    const w = where_fields(b.piste === 2 && pool.second ? pool.second.where : pool.where);
    const side = (id: string, hits: number | undefined, won: boolean) =>
      xml('Equipe', [
        ['REF', refs.team(id)],
        ['Score', hits],
        ['Statut', b.result && !b.annulled ? (won ? 'V' : 'D') : null],
      ]);
    return xml(
      'Match',
      [
        ['ID', n + 1],
        ['Piste', own.piste || w.piste],
      ],
      [
        ...bout_officials(list, own.referee || w.referee, own.assistants),
        side(b.right, b.result?.hits[0], b.result?.winner === 'right'),
        side(b.left, b.result?.hits[1], b.result?.winner === 'left'),
        ...legs_of(ev.relays.get(b.key), refs),
      ],
    );
  };
  return xml(
    'TourDePoules',
    [
      ['PhaseID', `P${stage.ordinal}`],
      ['ID', stage.stage],
      ['NbDePoules', drawn.pools.length],
    ],
    [
      ...teams.map((t) =>
        xml('Equipe', [
          ['REF', refs.team(t.id)],
          ['RangInitial', t.seed],
          ['RangFinal', rankOf.get(t.id)],
          ['Statut', sends === null ? null : sends.has(t.id) ? 'Q' : 'N'],
        ]),
      ),
      ...drawn.pools.map((pool) => {
        const w = where_fields(pool.where);
        const lines = new Map(pool.lines.map((l) => [l.id, l]));
        return xml(
          'Poule',
          [
            ['ID', pool.number],
            ['Piste', w.piste],
          ],
          [
            ...pool.fencers.map((t, n) => {
              const l = lines.get(t.id);
              return xml('Equipe', [
                ['REF', refs.team(t.id)],
                ['NoDansLaPoule', n + 1],
                ['NbVictoires', l?.victories],
                ['NbMatches', l?.bouts],
                ['TD', l?.scored],
                ['TR', l?.received],
                ['RangPoule', l?.place],
              ]);
            }),
            ...bout_officials(list, w.referee),
            ...pool.bouts.map((b, n) => match(pool, b, n)),
          ],
        );
      }),
    ],
  );
}

function de_match(ev: ExportEvent, table: DeTable, b: BoutView, list: RefereeList, refs: Refs): XmlElement {
  const w = where_fields(b.where);
  const side = (seat: BoutView['top'], s: 'top' | 'bottom', hits: number | undefined) =>
    seat === null
      ? xml('Equipe')
      : xml('Equipe', [
          ['REF', refs.team(seat.fencer.id)],
          ['Score', hits],
          ['Statut', bout_status(b, s)],
        ]);
  return xml(
    'Match',
    [
      ['ID', b.number],
      ['Piste', w.piste],
    ],
    [
      ...bout_officials(list, w.referee, w.assistants),
      side(b.top, 'top', b.hits?.[0]),
      side(b.bottom, 'bottom', b.hits?.[1]),
      ...legs_of(ev.relays.get(`${table.id}/${b.key}`), refs),
    ],
  );
}

function de_phase(ev: ExportEvent, i: number, table: DeTable, list: RefereeList, refs: Refs): XmlElement {
  const stage = ev.stages[i];
  const placeOf = new Map(table.places.map((p) => [p.id, p.place]));
  const tableau = (id: string, r: RoundView) =>
    xml(
      'Tableau',
      [
        ['ID', id],
        ['Titre', r.name],
        ['Taille', r.size],
      ],
      r.bouts.map((b) => de_match(ev, table, b, list, refs)),
    );
  const suites = [
    xml(
      'SuiteDeTableaux',
      [
        ['ID', 'A'],
        ['Lettre', 'A'],
        ['Titre', 'Tableau principal'],
        ['NbDeTableaux', table.tables.length],
      ],
      table.tables.map((r) => tableau(`A${r.size}`, r)),
    ),
    ...table.placements.map((p, n) => {
      // B, C, D, ... after the main suite's A.
      const letter = String.fromCharCode(66 + (n % 25));
      return xml(
        'SuiteDeTableaux',
        [
          ['ID', `P${stage.ordinal}-${n + 1}`],
          ['Lettre', letter],
          ['Titre', p.name],
          ['NbDeTableaux', 1],
        ],
        [tableau(`${letter}${p.size}`, p)],
      );
    }),
  ];
  return xml(
    'PhaseDeTableaux',
    [
      ['PhaseID', `T${stage.ordinal}`],
      ['ID', stage.stage],
    ],
    [
      ...table.seeds.flatMap((s) =>
        s.fencer === null
          ? []
          : [
              xml('Equipe', [
                ['REF', refs.team(s.fencer.id)],
                ['RangInitial', s.seed],
                ['RangFinal', placeOf.get(s.fencer.id)],
              ]),
            ],
      ),
      ...suites,
    ],
  );
}

/** A team's seed: its place in the first stage's order, else its position in the team list. */
function team_seeds(ev: ExportEvent): Map<string, number> {
  const first = ev.stages[0];
  const out = new Map<string, number>();
  if (first?.kind === 'pools' && first.drawn) for (const p of first.drawn.pools) for (const f of p.fencers) out.set(f.id, f.seed);
  if (first?.kind === 'de' && first.table) for (const s of first.table.seeds) if (s.id !== '') out.set(s.id, s.seed);
  return out;
}

export function fie_xml_team(ev: ExportEvent): string {
  const teamRef = new Map(ev.teams.map((t, i) => [t.id, i + 1]));
  const memberRef = new Map<string, number>();
  for (const t of ev.teams) for (const m of t.members) if (!memberRef.has(m.id)) memberRef.set(m.id, memberRef.size + 1);
  const refs: Refs = { team: (id) => teamRef.get(id), member: (id) => memberRef.get(id) };
  const list = event_referees(ev.stages, ev.referees);
  const seeds = team_seeds(ev);
  const finalPlace = new Map((ev.result?.places ?? []).map((p) => [p.id, p.place]));
  const phases: XmlElement[] = [];
  ev.stages.forEach((s, i) => {
    if (s.kind === 'pools' && s.drawn) phases.push(pool_phase(ev, i, s.drawn, list, refs));
    if (s.kind === 'de' && s.table) phases.push(de_phase(ev, i, s.table, list, refs));
  });
  const equipes = xml(
    'Equipes',
    [],
    ev.teams.map((t, i) =>
      xml(
        'Equipe',
        [
          ['ID', i + 1],
          ['Nom', t.name],
          ['Club', t.club],
          ['Nation', t.nation],
          ['Classement', t.rank],
          ['RangInitial', seeds.get(t.id) ?? i + 1],
          ['RangFinal', finalPlace.get(t.id)],
        ],
        t.members.map((m) => {
          const attrs: Attrs = [
            ['ID', memberRef.get(m.id)],
            ...person_names(m),
            ['DateNaissance', birth_date(m.dob)],
            ['Sexe', m.gender ? MEMBER_GENDERS[m.gender] : null],
            ['Nation', m.nation],
            ['Club', m.club],
            ['Licence', m.licence],
            ['Classement', m.rank],
          ];
          return xml('Tireur', attrs);
        }),
      ),
    ),
  );
  return xml_document(
    xml(
      'CompetitionParEquipes',
      [['ID', ev.event.id], ['Version', '3.3'], ...root_values(ev)],
      [equipes, referee_elements(list, false), xml('Phases', [], phases)],
    ),
  );
}
