// British Fencing membership marks: which fencers are looked up, and the mark
// each answer gives.
import type { Translator } from '../../i18n/translator';
import type { EnteredFencer } from '../entries/entries';

/** Look-ups in flight at once. */
export const BF_LOOKUPS_AT_ONCE = 4;

export interface BfMember {
  name?: string;
  club?: string;
  /** The membership's last day, YYYY-MM-DD. */
  expires?: string;
}

/** Fencers with a licence of 1 to 9 digits and no nation or GBR. */
export const bf_candidates = (fencers: readonly EnteredFencer[]): EnteredFencer[] =>
  fencers.filter((f) => /^\d{1,9}$/.test(f.licence.trim()) && (f.nation === '' || f.nation === 'GBR'));

export const bf_path = (licence: string): string => `/lookup/bf/${encodeURIComponent(licence.trim())}`;

/** The answer's member: a record, null (not on the rankings), or undefined when the answer has another shape. */
export function read_bf_answer(answer: unknown): BfMember | null | undefined {
  if (typeof answer !== 'object' || answer === null || !('member' in answer)) return undefined;
  const m = (answer as { member: unknown }).member;
  if (m === null) return null;
  if (typeof m !== 'object') return undefined;
  const r = m as Record<string, unknown>;
  const out: BfMember = {};
  for (const field of ['name', 'club', 'expires'] as const) if (typeof r[field] === 'string') out[field] = r[field] as string;
  return out;
}

export interface BfMark {
  kind: 'unranked' | 'expired' | 'check' | 'verified';
  /** The mark's own text. */
  label: string;
  /** Its explanation (the tooltip). */
  detail: string;
  /** The differences found, each its own line. */
  notes: string[];
}

const same_text = (a: string, b: string) => a.trim().replace(/\s+/g, ' ').toLowerCase() === b.trim().replace(/\s+/g, ' ').toLowerCase();

/** The mark of one fencer; `today` is YYYY-MM-DD. */
export function bf_mark(tr: Translator, fencer: EnteredFencer, member: BfMember | null, today: string): BfMark {
  if (member === null) return { kind: 'unranked', label: tr.t('bf_unranked'), detail: tr.t('bf_unranked_detail'), notes: [] };
  if (member.expires && member.expires < today) {
    return { kind: 'expired', label: tr.t('bf_expired'), detail: tr.t('bf_expired_detail', { value1: member.expires }), notes: [] };
  }
  const notes: string[] = [];
  if (member.name && !same_text(member.name, `${fencer.given} ${fencer.family}`)) notes.push(tr.t('bf_name', { value1: member.name }));
  if (member.club && !same_text(member.club, fencer.club)) notes.push(tr.t('bf_club', { value1: member.club }));
  const detail = member.expires ? tr.t('bf_member_to', { value1: member.expires }) : tr.t('bf_verified_detail');
  if (notes.length > 0) return { kind: 'check', label: tr.t('bf_check'), detail, notes };
  return { kind: 'verified', label: tr.t('bf_verified'), detail, notes };
}
