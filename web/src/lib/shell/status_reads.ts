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

/** The machines pill of the status bar, from the Cyrano status. */
export function machines_pill(cyrano: CyranoStatusView | null): Readiness | null {
  if (cyrano === null) return null;
  if (!cyrano.listening) return { key: 'machines_offline', tone: 'bad' };
  const heard = cyrano.knownPistes ?? 0;
  return heard > 0 ? { key: 'machines_heard', params: { value1: heard }, tone: 'good' } : { key: 'machines_listening', tone: 'good' };
}
