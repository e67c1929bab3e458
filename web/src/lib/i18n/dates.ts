// Date ranges of competitions and events, as calendar dates in UTC.
import type { Translator } from './translator';

export interface DateRange {
  starts: string;
  ends: string;
}

const formats = new Map<string, Intl.DateTimeFormat>();
function format(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const id = locale + JSON.stringify(options);
  let f = formats.get(id);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, { timeZone: 'UTC', ...options });
    formats.set(id, f);
  }
  return f;
}

const FULL: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long', year: 'numeric' };
const ONE_DAY: Intl.DateTimeFormatOptions = { weekday: 'long', ...FULL };

// "2026-10-03" (a date, or the date part of a timestamp) at midnight UTC.
function parse_date(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!m) return null;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return Number.isNaN(d.getTime()) ? null : d;
}

const dmyCache = new Map<string, boolean>();
/** Whether the locale writes day before month before year (tested on 2026-10-03). */
export function writes_day_month_year(locale: string): boolean {
  let dmy = dmyCache.get(locale);
  if (dmy === undefined) {
    const order = format(locale, FULL)
      .formatToParts(new Date(Date.UTC(2026, 9, 3)))
      .map((p) => p.type)
      .filter((t) => t === 'day' || t === 'month' || t === 'year');
    dmy = order.join(',') === 'day,month,year';
    dmyCache.set(locale, dmy);
  }
  return dmy;
}

export function date_range(tr: Translator, range: DateRange): string {
  const locale = tr.locale;
  const from = parse_date(range.starts);
  const to = parse_date(range.ends) ?? from;
  if (from === null || to === null) return range.starts;
  if (from.getTime() === to.getTime()) return format(locale, ONE_DAY).format(from);
  if (writes_day_month_year(locale)) {
    const sameYear = from.getUTCFullYear() === to.getUTCFullYear();
    const sameMonth = sameYear && from.getUTCMonth() === to.getUTCMonth();
    const short = sameMonth ? format(locale, { day: 'numeric' }) : sameYear ? format(locale, { day: 'numeric', month: 'long' }) : format(locale, FULL);
    return tr.t('date_range', { from: short.format(from), to: format(locale, FULL).format(to) });
  }
  return format(locale, FULL).formatRange(from, to);
}
