// The Registrations & payments tab: the answer read, the filter, balances
// and the amounts refunds send.
import { to_minor } from './money';

export interface Registration {
  id: string;
  orderId: string;
  eventId: string;
  given: string;
  family: string;
  club: string;
  payerEmail: string;
  status: string;
  amount: number;
  refunded: number;
  refundStatus: string;
  refundRequestedAmount?: number;
  withdrawalReason?: string;
  offerDeadline?: string;
}

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function registrations_of(v: unknown): Registration[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((x) => {
    if (typeof x !== 'object' || x === null) return [];
    const r = x as Record<string, unknown>;
    if (typeof r.id !== 'string') return [];
    return [
      {
        id: r.id,
        orderId: str(r.orderId),
        eventId: str(r.eventId),
        given: str(r.given),
        family: str(r.family),
        club: str(r.club),
        payerEmail: str(r.payerEmail),
        status: str(r.status),
        amount: num(r.amount),
        refunded: num(r.refunded),
        refundStatus: str(r.refundStatus) || 'none',
        refundRequestedAmount: typeof r.refundRequestedAmount === 'number' ? r.refundRequestedAmount : undefined,
        withdrawalReason: str(r.withdrawalReason),
        offerDeadline: str(r.offerDeadline) || str(r.offerExpiresAt),
      },
    ];
  });
}

/** What is left to refund of a paid entry. */
export const balance = (r: Registration): number => Math.max(0, r.amount - r.refunded);

/** Matches the text against given and family name, club and payer e-mail (any case) and the event chosen. */
export function filter_registrations(rows: readonly Registration[], text: string, eventId: string): Registration[] {
  const q = text.trim().toLowerCase();
  return rows.filter(
    (r) => (eventId === '' || r.eventId === eventId) && (q === '' || [r.given, r.family, r.club, r.payerEmail].some((f) => f.toLowerCase().includes(q))),
  );
}

/** A refund's amount field in minor units; null (refused before sending) when blank, not positive, unreadable or above the balance. */
export function refund_amount(text: string, currency: string, limit: number): number | null {
  const minor = to_minor(text, currency);
  return minor === null || minor <= 0 || minor > limit ? null : minor;
}

export const STATUS_KEYS: Record<string, string> = {
  confirmed: 'registration_confirmed',
  withdrawn: 'registration_withdrawn',
  cancelled: 'registration_cancelled',
  expired: 'registration_expired',
  pending: 'registration_pending',
};

export function refund_state_key(r: Registration): string | null {
  if (r.refundStatus === 'requested') return 'refund_requested';
  if (r.refundStatus === 'declined') return 'refund_declined_state';
  if (r.refunded > 0) return r.refunded >= r.amount ? 'refund_refunded' : 'refund_partial';
  return null;
}

export const REGISTRATION_NOTICES: Record<string, string> = {
  refund_issued: 'notice_refund_issued',
  refund_declined: 'notice_refund_declined',
  waitlist_offered: 'notice_waitlist_offered',
  waitlist_removed: 'notice_waitlist_removed',
  event_refunded: 'notice_event_refunded',
  attention_cleared: 'notice_attention_cleared',
};
