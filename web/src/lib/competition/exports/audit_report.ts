// The technical directorate's audit report: the formula, the pool draws and
// the ties settled by lot, the direct elimination, the cards and the
// classification, as plain text.
import type { EnteredFencer } from '../entries/entries';
import type { DeRound, PoolsRound } from '../event/rounds';
import type { CutRound } from '../event/rounds';
import type { EventStage } from '../results/results';
import type { BoutView } from '../tableau/tableau';
import type { ExportEvent } from './export_event';
import { NOTE_TEXTS } from './csv';
import { referee_name } from './records';

const CARD_AUTHOR = 'Referee';

function pools_items(spec: PoolsRound, cut: CutRound | null): string[] {
  const items = [`Pools to ${spec.hits} hits`];
  if (cut && cut.keep !== null && cut.keep > 0) items.push(cut.percent ? `keep ${cut.keep}% (${100 - cut.keep}% cut)` : `keep top ${cut.keep}`);
  if ((spec.exempt ?? 0) > 0) items.push(`top ${spec.exempt} exempt`);
  if (spec.wheelchair) items.push('wheelchair 2-piste pools');
  return items;
}

function de_items(spec: DeRound): string[] {
  const items = [`Direct elimination to ${spec.hits} hits`];
  if (spec.to !== undefined && spec.to > 1) items.push(`incomplete DE to ${spec.to}`);
  if ((spec.bypass ?? 0) > 0) items.push(`top ${spec.bypass} from pools bypass`);
  if ((spec.exempt ?? 0) > 0) items.push(`top ${spec.exempt} exempt joining`);
  if (spec.fieBands) items.push('FIE band draw (1-2, 3-4, 5-8, 9-16)');
  if (spec.repechage) items.push(`repechage from T${spec.repechage}`);
  if (spec.placement) items.push(`placement matches from T${spec.placement}`);
  else if (spec.third) items.push('3rd-place bout');
  return items;
}

/** "Name (FRA / Club)"; only the parts that are known go in the parentheses. */
const described = (f: Pick<EnteredFencer, 'name' | 'nation' | 'club'>) => {
  const known = [f.nation, f.club].filter((x) => x.trim() !== '');
  return known.length > 0 ? `${f.name} (${known.join(' / ')})` : f.name;
};

/** Ties of each pools round that a drawn stage followed: its seeding put them in order by lot. */
function lot_lines(stages: readonly EventStage[]): string[] {
  const out: string[] = [];
  stages.forEach((s, i) => {
    const next = stages[i + 1];
    if (s.kind !== 'pools' || !s.drawn || next === undefined) return;
    const entered = next.kind === 'pools' ? next.drawn?.fencers : next.kind === 'de' ? next.table?.fencers : undefined;
    if (!entered) return;
    const inNext = new Set(entered);
    const byPlace = new Map<number, typeof s.drawn.ranking>();
    for (const r of s.drawn.ranking) if (inNext.has(r.id)) byPlace.set(r.place, [...(byPlace.get(r.place) ?? []), r]);
    for (const [place, rows] of byPlace) {
      if (rows.length < 2) continue;
      const names = rows.map((r) => `${r.fencer.name} (${r.fencer.nation || r.fencer.club || '-'})`);
      out.push(`    Equal ${place}: ${names.join(' | ')}`);
    }
  });
  return out;
}

function de_lines(stages: readonly EventStage[]): string[] {
  const out: string[] = [];
  for (const s of stages) {
    if (s.kind !== 'de' || !s.table) continue;
    const t = s.table;
    const bouts = [...t.tables, ...t.repechage, ...t.final, ...t.placements].flatMap((r) => r.bouts).filter((b) => !b.bye);
    const decided = bouts.filter((b) => b.winner !== null);
    let line = `  DE ${s.ordinal}: ${t.seeds.filter((x) => x.id !== '').length} active seeds`;
    if (t.bypassed.length > 0) line += `, ${t.bypassed.length} bypassed`;
    if (t.to > 1) line += ` (stop at ${t.to})`;
    out.push(`${line}; ${decided.length}/${bouts.length} bouts decided.`);
    for (const b of decided) {
      if (b.out === null) continue;
      const loser = (b.winner === 'top' ? b.bottom : b.top) as NonNullable<BoutView['top']>;
      out.push(`    ${b.name} bout ${b.number}: ${loser.fencer.name} (${b.out})`);
    }
  }
  return out;
}

export function audit_report(ev: ExportEvent): string {
  const c = ev.competition;
  let head = `Competition: ${c.name}`;
  if (c.venue.trim() !== '') head += ` (${c.venue})`;
  if (c.startDate) head += ` | Date: ${c.startDate}`;
  const lines = [
    'Directoire Technique Official Audit Report',
    head,
    `Event: ${ev.title}`,
    `Status: ${ev.result?.final ? 'FINAL OFFICIAL CLASSIFICATION' : 'PROVISIONAL'}`,
    '',
    '1. Formula Announcement',
  ];
  for (const s of ev.stages) lines.push(`  Stage ${s.stage}: ${(s.kind === 'pools' ? pools_items(s.spec, s.cut) : de_items(s.spec)).join(', ')}`);

  lines.push('', '2. Pool Draws, Separation & Tie-Break Lots');
  const drawnPools = ev.stages.filter((s) => s.kind === 'pools' && s.drawn);
  if (drawnPools.length === 0) lines.push('  No pool stages drawn.');
  for (const s of drawnPools) {
    if (s.kind !== 'pools' || !s.drawn) continue;
    const d = s.drawn;
    const sizes = d.pools.map((p) => p.fencers.length).join(', ');
    lines.push(
      `  Round ${s.ordinal}: ${d.pools.length} pools (${sizes}), separation by ${d.byNation ? 'nation then club' : 'club'}, ` +
        `${d.moves.length} serpentine moves, ${d.byHand.length} manual moves, ${d.clashes.length} clashes.`,
    );
  }
  if (drawnPools.length > 0) {
    const lots = lot_lines(ev.stages);
    if (lots.length === 0) lines.push('  Pool ranking ties separated by lot: None.');
    else lines.push('  Pool ranking ties separated by lot (o.73):', ...lots);
  }

  lines.push('', '3. Direct Elimination Summary');
  const des = de_lines(ev.stages);
  lines.push(...(des.length > 0 ? des : ['  No direct elimination brackets drawn.']));

  lines.push('', '4. Cards & Sanctions Register (Jury of Appeal / FIE Report)');
  if (ev.cards.length === 0) lines.push('  No cards recorded.');
  for (const card of ev.cards) {
    const who = card.nation.trim() !== '' ? `${card.name} (${card.nation})` : card.name;
    lines.push(`  [${card.colour.toUpperCase()}] ${who} | ${card.at} | Referee: ${referee_name(card.by) || CARD_AUTHOR}`);
  }

  lines.push('', '5. Classification');
  for (const r of ev.result?.places ?? []) {
    const note = NOTE_TEXTS[r.note];
    lines.push(`  ${String(r.place).padStart(3)}. ${described(r.fencer)}${note ? ` [${note}]` : ''}`);
  }
  const unplaced = ev.result?.unplaced ?? [];
  if (unplaced.length > 0) {
    lines.push('  Unplaced / Excluded:');
    for (const u of unplaced) {
      const note = NOTE_TEXTS[u.note];
      lines.push(`    ${described(u.fencer)}${note ? ` [${note}]` : ''}`);
    }
  }
  return `${lines.join('\n')}\n`;
}
