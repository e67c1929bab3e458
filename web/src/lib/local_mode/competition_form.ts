// The competition details form as local mode reads it: the same checks and
// texts as the service.
import type { Translator } from '../i18n/translator';
import { federation_of, is_within, lookup_jurisdiction } from '../nations/jurisdictions';
import { field } from './replies';

export function today(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function valid_date(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return d.getUTCFullYear() === Number(m[1]) && d.getUTCMonth() === Number(m[2]) - 1 && d.getUTCDate() === Number(m[3]);
}

function add_days(date: string, days: number): string {
  const d = new Date(`${date}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + days);
  return d.toISOString().slice(0, 10);
}

export interface CompetitionDetails {
  name: string;
  venue: string;
  country: string | null;
  jurisdiction: string | null;
  scope: 'tournament' | 'club';
  starts: string;
  ends: string;
}

function jurisdiction_of(text: string, country: string | null): string | null {
  if (text === '') return null;
  const found = lookup_jurisdiction({ id: text, country: country ?? undefined, nation: country ? undefined : text, region: text });
  if (found === null || found.kind === 'global' || found.kind === 'zone') return null;
  if (country !== null) {
    const federation = federation_of(country);
    if (federation === '' || (found.id !== federation && !is_within(found.id, federation, true))) return null;
  }
  return found.id;
}

export function competition_details_from_form(form: FormData, tr: Translator, earliest = today()): { details: CompetitionDetails; problem: string | null } {
  const scope = field(form, 'scope') === 'club' ? 'club' : 'tournament';
  const countryText = field(form, 'country');
  const country = /^[A-Z]{3}$/.test(countryText) ? countryText : null;
  const starts = field(form, 'starts');
  const details: CompetitionDetails = {
    name: field(form, 'name'),
    venue: field(form, 'venue'),
    country,
    jurisdiction: jurisdiction_of(field(form, 'jurisdiction'), country),
    scope,
    starts,
    ends: starts,
  };
  const daysText = Number.parseInt(field(form, 'days'), 10);
  const days = Number.isNaN(daysText) ? 1 : Math.min(31, Math.max(1, daysText));
  const validStart = valid_date(starts);
  if (validStart) details.ends = add_days(starts, days - 1);
  let problem: string | null = null;
  if (details.name === '' || details.name.length > 100) problem = tr.t('local_competition_name');
  else if (details.venue.length > 200) problem = tr.t('local_venue_too_long');
  else if (!validStart) problem = tr.t('local_choose_start');
  else if (starts < earliest) problem = tr.t('local_day_gone');
  return { details, problem };
}
