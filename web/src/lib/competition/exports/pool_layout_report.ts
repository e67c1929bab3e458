// The layout report of a pool draw: how the pools were composed, every move
// the separation made or the bout committee asked for, the clashes left, and
// the pools with their pistes, times and referees.
import type { EnteredFencer } from '../entries/entries';
import { clash_value } from '../pools/draw_texts';
import type { DrawnPools } from '../pools/drawn_pools';
import type { ExportEvent } from './export_event';
import { referee_name, where_fields } from './records';

const affiliation = (f: EnteredFencer | undefined) => f?.club.trim() || f?.nation.trim() || 'unaffiliated';

/** The drawn pools of the n-th pools round, or null. */
export function drawn_round(ev: ExportEvent, round: number): DrawnPools | null {
  const stage = ev.stages.find((s) => s.kind === 'pools' && s.ordinal === round);
  return stage?.kind === 'pools' ? stage.drawn : null;
}

export function pool_layout_report(ev: ExportEvent, round: number, drawn: DrawnPools): string {
  const fencers = new Map(drawn.pools.flatMap((p) => p.fencers).map((f) => [f.id, f as EnteredFencer]));
  const name = (id: string) => fencers.get(id)?.name ?? '';
  const seedOf = new Map(drawn.order.map((id, i) => [id, i + 1]));
  const lines = [
    `Pool Layout Report: ${ev.competition.name} / ${ev.title}${round >= 2 ? ` (Round ${round})` : ''}`,
    `Pools: ${drawn.pools.length} (sizes: ${drawn.pools.map((p) => p.fencers.length).join(', ')})`,
    `Separation: ${drawn.byNation ? 'Nation (FIE o.68.2), then club' : 'Club (FIE o.68.2)'}`,
    `Entrants in draw: ${drawn.order.length}${drawn.exempt.length > 0 ? ` (+${drawn.exempt.length} exempt)` : ''}`,
    'Serpentine separation moves:',
  ];
  if (drawn.moves.length === 0) lines.push('  None (plain serpentine had no separable conflicts).');
  for (const m of drawn.moves) {
    lines.push(`  ${name(m.id)} (seed ${seedOf.get(m.id) ?? ''}, ${affiliation(fencers.get(m.id))}): Pool ${m.from + 1} -> Pool ${m.to + 1}`);
  }
  if (drawn.byHand.length > 0) {
    lines.push('Manual bout-committee moves:');
    for (const m of drawn.byHand) lines.push(`  ${name(m.id)}: Pool ${m.from + 1} -> Pool ${m.to + 1}${m.reason ? ` (${m.reason})` : ''}`);
  }
  if (drawn.lateEntries.length > 0) {
    lines.push('Late additions:');
    for (const l of drawn.lateEntries) lines.push(`  ${name(l.id)} added to Pool ${l.pool + 1}`);
  }
  lines.push('Remaining clashes over fair share:');
  if (drawn.clashes.length === 0) lines.push('  None.');
  for (const c of drawn.clashes) {
    lines.push(`  Pool ${c.pool + 1}: ${c.ids.length} from ${clash_value(drawn, c, fencers)} (${c.byHand ? 'due to manual move' : 'no legal move available'})`);
  }
  lines.push('Pools:');
  for (const pool of drawn.pools) {
    const first = where_fields(pool.where);
    const second = pool.second ? where_fields(pool.second.where) : null;
    const piste = [first.piste, second?.piste ?? ''].filter((p) => p.trim() !== '').join(', ');
    const referee = referee_name(first.referee);
    const known = [piste && `Piste ${piste}`, first.time && `@ ${first.time}`, referee && `Ref: ${referee}`].filter(Boolean);
    lines.push(`  Pool ${pool.number} (${pool.fencers.length} fencers)${known.length > 0 ? ` [${known.join(' | ')}]` : ''}`);
    pool.fencers.forEach((f, n) => {
      const about = [`seed ${f.seed}`, f.club.trim(), f.nation.trim()].filter(Boolean).join(', ');
      lines.push(`    ${n + 1}. ${f.name} (${about})`);
    });
  }
  return `${lines.join('\n')}\n`;
}
