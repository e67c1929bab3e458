// Status reads of the desktop that have no page of their own yet.
import { bridge } from '../host/bridge';
import type { LanAddress, LocalServerStatus } from '../lan/local_server';

export interface CyranoStatusView {
  port: number;
  listening: boolean;
  problem?: string | null;
  addresses?: LanAddress[];
  knownPistes?: number;
}

/** The Cyrano status field by field; null when it is not one. */
export function cyrano_view(v: unknown): CyranoStatusView | null {
  if (typeof v !== 'object' || v === null) return null;
  const c = v as Record<string, unknown>;
  if (typeof c.port !== 'number' || typeof c.listening !== 'boolean') return null;
  const addresses = Array.isArray(c.addresses)
    ? c.addresses.filter((a): a is LanAddress => typeof a === 'object' && a !== null && (a.kind === 'wifi' || a.kind === 'cable') && typeof a.ip === 'string')
    : [];
  return {
    port: c.port,
    listening: c.listening,
    problem: typeof c.problem === 'string' ? c.problem : null,
    addresses,
    knownPistes: typeof c.knownPistes === 'number' && c.knownPistes > 0 ? c.knownPistes : 0,
  };
}

export async function cyrano_status(): Promise<CyranoStatusView | null> {
  const b = bridge();
  if (b === null) return null;
  try {
    return cyrano_view(await b.invoke<unknown>('cyrano_status'));
  } catch {
    return null;
  }
}

export type Readiness = { key: string; params?: Record<string, string | number>; tone: 'good' | 'sun' | 'bad' | 'neutral' };

/** The Network row: cable first, then Wi-Fi, else nothing found once anything was read. */
export function network_row(cyrano: CyranoStatusView | null, server: LocalServerStatus | null): Readiness | null {
  const addresses = cyrano?.addresses?.length ? cyrano.addresses : (server?.addresses ?? []);
  const cable = addresses.find((a) => a.kind === 'cable');
  if (cable) return { key: 'readiness_ethernet', params: { value1: cable.ip }, tone: 'good' };
  const wifi = addresses.find((a) => a.kind === 'wifi');
  if (wifi) return { key: 'readiness_wifi_only', params: { value1: wifi.ip }, tone: 'sun' };
  return cyrano !== null || server !== null ? { key: 'readiness_no_network', tone: 'bad' } : null;
}

/** What the status bar reads of the machines engine. */
export interface MachinesView {
  status: unknown | null;
  brq2Status: { state?: string; mode?: string; problem?: string | null; port?: number; host?: string; clientCount?: number } | null;
  heardAt: Record<string, number>;
  brq2HeardAt: Record<string, number>;
  brq2Warnings: Record<string, unknown>;
}

/** A piste silent this long counts as gone quiet. */
export const SILENT_MS = 90_000;

/**
 * The machines pill: red while the Cyrano socket is not listening; else the
 * pistes heard over either protocol, amber when one went quiet or the BRQ2
 * link has warnings or a problem.
 */
export function machines_pill(view: MachinesView | null, now: number): Readiness | null {
  const cyrano = cyrano_view(view?.status);
  if (view === null || cyrano === null) return null;
  if (!cyrano.listening) return { key: 'machines_offline', tone: 'bad' };
  const heard = new Map<string, number>();
  for (const times of [view.heardAt, view.brq2HeardAt])
    for (const [piste, at] of Object.entries(times)) heard.set(piste.trim().toLowerCase(), Math.max(at, heard.get(piste.trim().toLowerCase()) ?? 0));
  const quiet = [...heard.values()].some((at) => now - at > SILENT_MS);
  const brq2 = view.brq2Status;
  const warn = quiet || Object.keys(view.brq2Warnings).length > 0 || (typeof brq2?.problem === 'string' && brq2.problem !== '');
  const tone = warn ? 'sun' : 'good';
  return heard.size > 0 ? { key: 'machines_heard', params: { value1: heard.size }, tone } : { key: 'machines_listening', tone };
}

/** The App settings row of the BRQ2 link. */
export function brq2_row(status: MachinesView['brq2Status']): Readiness {
  if (typeof status?.problem === 'string' && status.problem !== '') return { key: '', params: { text: status.problem }, tone: 'bad' };
  if (status?.mode === 'broker' && status.state === 'listening')
    return { key: 'readiness_brq2_broker', params: { value1: status.port ?? 0, count: status.clientCount ?? 0 }, tone: 'good' };
  if (status?.mode === 'client' && status.state === 'connected')
    return { key: 'readiness_brq2_connected', params: { value1: status.host ?? '', value2: status.port ?? 0 }, tone: 'good' };
  if (status?.mode === 'client' && status.state === 'connecting')
    return { key: 'readiness_brq2_connecting', params: { value1: status.host ?? '', value2: status.port ?? 0 }, tone: 'sun' };
  return { key: 'readiness_brq2_stopped', tone: 'sun' };
}
