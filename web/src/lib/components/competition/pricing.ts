// Entry fees: the single fee or early, standard and late tiers, sent in
// minor units, and the price line of an event.
import { to_minor } from './money';

export type TierKind = 'early' | 'standard' | 'late';
export const MAX_TIERS = 6;

export interface TierRow {
  kind: TierKind;
  /** As typed, in major units. */
  amount: string;
  /** A local date-time ("YYYY-MM-DDTHH:MM"), or "" for none. */
  until: string;
}

/** A local date-time field's text as an ISO time; null when blank or no time. */
export function local_to_iso(local: string): string | null {
  if (local.trim() === '') return null;
  const at = new Date(local);
  return Number.isNaN(at.getTime()) ? null : at.toISOString();
}

/** An ISO time as a local date-time field's text; "" when none. */
export function iso_to_local(iso: string | null | undefined): string {
  if (!iso) return '';
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}T${pad(at.getHours())}:${pad(at.getMinutes())}`;
}

/** A tiered editor starts with an early and a standard row at the single fee. */
export const start_tiers = (single: string): TierRow[] => [
  { kind: 'early', amount: single, until: '' },
  { kind: 'standard', amount: single, until: '' },
];

/** The row "Add pricing tier" adds: standard unless one exists, then late; the last amount copied. */
export function next_tier(rows: readonly TierRow[]): TierRow | null {
  if (rows.length >= MAX_TIERS) return null;
  return { kind: rows.some((r) => r.kind === 'standard') ? 'late' : 'standard', amount: rows.at(-1)?.amount ?? '', until: '' };
}

/** The `priceTiers` field: amounts in minor units (0 when unreadable), the last row until entries close. */
export function tiers_field(rows: readonly TierRow[], currency: string): string {
  return JSON.stringify(
    rows.map((r, i) => ({ kind: r.kind, amount: to_minor(r.amount, currency) ?? 0, until: i === rows.length - 1 ? null : local_to_iso(r.until) })),
  );
}

/** The `entryFee` field: minor units, or empty for a blank or unreadable fee. */
export const fee_field = (text: string, currency: string): string => {
  const minor = to_minor(text, currency);
  return minor === null ? '' : String(minor);
};

export interface PricedEvent {
  entryFee?: number | null;
  priceTiers?: readonly { kind: string; amount: number; until: string | null }[] | null;
  activePrice?: { amount: number } | null;
  capacity?: number | null;
  counts?: { confirmed?: number; offered?: number; pending?: number } | null;
}

export type PriceLine = { kind: 'free' } | { kind: 'closed' } | { kind: 'amount'; amount: number; tiered: boolean };

export function price_line(e: PricedEvent): PriceLine {
  if (!e.activePrice) return { kind: 'closed' };
  if (e.activePrice.amount === 0) return { kind: 'free' };
  return { kind: 'amount', amount: e.activePrice.amount, tiered: (e.priceTiers?.length ?? 0) > 0 };
}

/** Places taken: confirmed, offered and pending. */
export const taken = (e: PricedEvent): number => (e.counts?.confirmed ?? 0) + (e.counts?.offered ?? 0) + (e.counts?.pending ?? 0);
