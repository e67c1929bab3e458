// Refund policies: the presets, the editor's defaults and the preview of
// what entrants will see.

export type Deadline = { kind: 'before_close' | 'before_start'; days: number } | { kind: 'at'; date: string };
export type FeeDeduction = { kind: 'none' } | { kind: 'fixed'; amount: number } | { kind: 'percent'; percent: number };

export interface RefundPolicy {
  kind: 'tiered' | 'organiser_approval' | 'no_refunds';
  mode?: 'automatic' | 'manual_approval';
  cutoff: Deadline;
  tiers?: { before: Deadline; percent: number }[];
  deductFee?: FeeDeduction;
  allowWithdraw?: boolean;
  note?: string;
}

export const MAX_REFUND_TIERS = 6;
const NONE: FeeDeduction = { kind: 'none' };
const CLOSE: Deadline = { kind: 'before_close', days: 0 };

export const PRESETS: readonly { id: string; key: string; policy: RefundPolicy }[] = [
  {
    id: 'full',
    key: 'refund_preset_full',
    policy: { kind: 'tiered', mode: 'automatic', cutoff: CLOSE, tiers: [{ before: CLOSE, percent: 100 }], deductFee: NONE },
  },
  {
    id: 'stepped',
    key: 'refund_preset_stepped',
    policy: {
      kind: 'tiered',
      mode: 'automatic',
      cutoff: CLOSE,
      tiers: [
        { before: { kind: 'before_start', days: 14 }, percent: 100 },
        { before: { kind: 'before_start', days: 7 }, percent: 50 },
      ],
      deductFee: NONE,
    },
  },
  { id: 'approval', key: 'refund_preset_approval', policy: { kind: 'organiser_approval', cutoff: CLOSE, deductFee: NONE } },
  { id: 'none', key: 'refund_preset_none', policy: { kind: 'no_refunds', cutoff: CLOSE, allowWithdraw: true } },
];

const canon = (p: RefundPolicy): string => {
  const { note: _note, ...rest } = p;
  return JSON.stringify(rest, (_k, v) => (v && typeof v === 'object' && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort()) : v));
};

/** The preset the policy equals, ignoring its note; null for a policy of its own. */
export const preset_of = (p: RefundPolicy | null): string | null => (p === null ? null : (PRESETS.find((x) => canon(x.policy) === canon(p))?.id ?? null));

/** A preset chosen over a policy keeps the policy's note. */
export function apply_preset(id: string, current: RefundPolicy | null): RefundPolicy {
  const preset = structuredClone(PRESETS.find((x) => x.id === id)?.policy ?? PRESETS[0].policy);
  if (current?.note) preset.note = current.note;
  return preset;
}

/** A new refund tier: 50 % seven days before the start. */
export const new_refund_tier = () => ({ before: { kind: 'before_start', days: 7 } as Deadline, percent: 50 });

/** Switching a tier's deadline kind sets 0 days before close or 7 days before start. */
export const switched_deadline = (kind: 'before_close' | 'before_start'): Deadline => (kind === 'before_close' ? { kind, days: 0 } : { kind, days: 7 });

export const clamp_percent = (v: number): number => Math.min(100, Math.max(0, Math.round(Number.isFinite(v) ? v : 0)));
export const clamp_days = (v: number): number => Math.min(365, Math.max(0, Math.round(Number.isFinite(v) ? v : 0)));
export const clamp_fee_percent = (v: number): number => Math.min(50, Math.max(0, Math.round((Number.isFinite(v) ? v : 0) * 2) / 2));

const DAY = 86_400_000;

/** When a deadline falls: before the start counts from the start day at 00:00 UTC; before close from the close, else the start. */
export function resolve_deadline(d: Deadline, starts: string, closesAt: string | null): Date | null {
  const start = Date.parse(`${starts}T00:00:00Z`);
  if (d.kind === 'at') {
    const at = Date.parse(d.date.length === 10 ? `${d.date}T00:00:00Z` : d.date);
    return Number.isNaN(at) ? null : new Date(at);
  }
  const from = d.kind === 'before_close' && closesAt && !Number.isNaN(Date.parse(closesAt)) ? Date.parse(closesAt) : start;
  return Number.isNaN(from) ? null : new Date(from - d.days * DAY);
}

export interface Preview {
  tiers: { percent: number; by: Date }[];
  method: string;
  fee: { key: 'refund_fee_fixed'; amount: number } | { key: 'refund_fee_percent'; percent: number } | null;
}

/** What entrants will see: the tiers by time (higher percent first on a tie), how refunds go, and the fee kept. */
export function preview(p: RefundPolicy, starts: string, closesAt: string | null): Preview {
  const tiers =
    p.kind === 'tiered'
      ? (p.tiers ?? [])
          .flatMap((t) => {
            const by = resolve_deadline(t.before, starts, closesAt);
            return by === null ? [] : [{ percent: t.percent, by }];
          })
          .sort((a, b) => a.by.getTime() - b.by.getTime() || b.percent - a.percent)
      : [];
  const method =
    p.kind === 'tiered'
      ? p.mode === 'manual_approval'
        ? 'refund_method_manual'
        : 'refund_method_automatic'
      : p.kind === 'organiser_approval'
        ? 'refund_method_approval'
        : 'refund_method_none';
  const d = p.deductFee;
  const fee =
    d?.kind === 'fixed' && d.amount > 0
      ? { key: 'refund_fee_fixed' as const, amount: d.amount }
      : d?.kind === 'percent' && d.percent > 0
        ? { key: 'refund_fee_percent' as const, percent: d.percent }
        : null;
  return { tiers, method, fee: p.kind === 'no_refunds' ? null : fee };
}

/** The preview's date: day, short month and year, in UTC. */
export const preview_date = (d: Date, locale: string): string =>
  new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC' }).format(d);

/** A stored policy checked enough to edit; null when it is none. */
export function policy_of(v: unknown): RefundPolicy | null {
  if (typeof v === 'string') {
    try {
      return policy_of(JSON.parse(v));
    } catch {
      return null;
    }
  }
  if (typeof v !== 'object' || v === null) return null;
  const p = v as Partial<RefundPolicy>;
  if (p.kind !== 'tiered' && p.kind !== 'organiser_approval' && p.kind !== 'no_refunds') return null;
  return { ...p, cutoff: p.cutoff ?? CLOSE } as RefundPolicy;
}
