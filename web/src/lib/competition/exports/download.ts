// One export file as the page hands it to the browser: its name, media type
// and text, or the reason it cannot be made. Nothing is written or sent.
import type { Said } from '../pools/texts';
import { audit_report } from './audit_report';
import { results_csv, sport80_csv, usa_fencing_csv } from './csv';
import type { ExportEvent } from './export_event';
import { export_file_name, type ExportKind } from './file_names';
import { fie_xml } from './fie_xml';
import { fie_xml_team } from './fie_xml_team';
import { drawn_round, pool_layout_report } from './pool_layout_report';

export interface ExportFile {
  name: string;
  type: string;
  text: string;
}

export const NO_RESULT: Said = { key: 'export_no_result' };
export const NO_POOLS: Said = { key: 'export_no_pools' };

const RESULT_FILES: Record<Exclude<ExportKind, 'audit' | 'pool_layout'>, (ev: ExportEvent) => string> = {
  csv: results_csv,
  sport80: sport80_csv,
  usa_fencing: usa_fencing_csv,
  fie_xml: (ev) => (ev.team ? fie_xml_team(ev) : fie_xml(ev)),
};

/** The file of an export; results files need the event's result, the pool layout report a drawn round. */
export function export_file(kind: ExportKind, ev: ExportEvent, round = 1): { file: ExportFile } | { problem: Said } {
  const { name, type } = export_file_name(kind, ev.title, round);
  if (kind === 'pool_layout') {
    const drawn = drawn_round(ev, round);
    return drawn === null ? { problem: NO_POOLS } : { file: { name, type, text: pool_layout_report(ev, round, drawn) } };
  }
  if (kind === 'audit') return { file: { name, type, text: audit_report(ev) } };
  if (ev.result === null) return { problem: NO_RESULT };
  return { file: { name, type, text: RESULT_FILES[kind](ev) } };
}
