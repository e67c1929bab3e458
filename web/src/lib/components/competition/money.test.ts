import { describe, expect, it } from 'vitest';

import { from_minor, to_minor } from './money';
import { fee_field, next_tier, price_line, start_tiers, tiers_field } from './pricing';
import { apply_preset, PRESETS, preset_of, preview, preview_date } from './refund_policy';

describe('money in minor units', () => {
  it.each([
    ['12.50', 'eur', 1250],
    ['12,5', 'EUR', 1250],
    ['1500', 'jpy', 1500],
    ['1500.4', 'JPY', 1500],
    ['0.005', 'gbp', 1],
    ['0', 'gbp', 0],
    ['-1', 'gbp', null],
    ['', 'gbp', null],
    ['12a', 'gbp', null],
    ['1e3', 'gbp', null],
  ])('%s %s is %s', (text, currency, minor) => {
    expect(to_minor(text, currency)).toBe(minor);
  });

  it('writes minor units back and fills the fee fields', () => {
    expect(from_minor(1250, 'eur')).toBe('12.50');
    expect(from_minor(1500, 'jpy')).toBe('1500');
    expect(fee_field('-1', 'eur')).toBe('');
    expect(fee_field('12.50', 'eur')).toBe('1250');
  });

  it('adds tiers as the editor does and sends the last one until close', () => {
    const rows = start_tiers('10');
    expect(next_tier(rows)).toEqual({ kind: 'late', amount: '10', until: '' });
    expect(next_tier([{ kind: 'early', amount: '8', until: '' }])?.kind).toBe('standard');
    expect(next_tier(Array.from({ length: 6 }, () => rows[0]))).toBeNull();
    const sent = JSON.parse(
      tiers_field(
        [
          { ...rows[0], until: '2026-09-01T12:00' },
          { ...rows[1], amount: 'x' },
        ],
        'gbp',
      ),
    );
    expect(sent).toEqual([
      { kind: 'early', amount: 1000, until: new Date('2026-09-01T12:00').toISOString() },
      { kind: 'standard', amount: 0, until: null },
    ]);
  });

  it.each([
    [{ activePrice: null }, { kind: 'closed' }],
    [{ activePrice: { amount: 0 } }, { kind: 'free' }],
    [
      { activePrice: { amount: 900 }, priceTiers: [{ kind: 'early', amount: 900, until: null }] },
      { kind: 'amount', amount: 900, tiered: true },
    ],
  ])('prices %j', (event, line) => {
    expect(price_line(event)).toEqual(line);
  });
});

describe('refund policies', () => {
  it('previews "100% ≥14d, 50% ≥7d" for a start on 10 October', () => {
    const p = apply_preset('stepped', { kind: 'no_refunds', cutoff: { kind: 'before_close', days: 0 }, note: 'Medical ok' });
    expect(p.note).toBe('Medical ok');
    expect(preset_of(p)).toBe('stepped');
    const seen = preview(p, '2026-10-10', null);
    expect(seen.tiers.map((t) => [t.percent, preview_date(t.by, 'en-GB')])).toEqual([
      [100, '26 Sept 2026'],
      [50, '3 Oct 2026'],
    ]);
    expect(seen.method).toBe('refund_method_automatic');
  });

  it('counts before close from the close time, else the start, and says what is deducted', () => {
    const p = { ...PRESETS[0].policy, deductFee: { kind: 'percent' as const, percent: 3 } };
    expect(preview(p, '2026-10-10', '2026-10-01T18:00:00Z').tiers[0].by.toISOString()).toBe('2026-10-01T18:00:00.000Z');
    expect(preview(p, '2026-10-10', null).tiers[0].by.toISOString()).toBe('2026-10-10T00:00:00.000Z');
    expect(preview(p, '2026-10-10', null).fee).toEqual({ key: 'refund_fee_percent', percent: 3 });
    expect(preset_of(p)).toBeNull();
    expect(preview(PRESETS[3].policy, '2026-10-10', null)).toEqual({ tiers: [], method: 'refund_method_none', fee: null });
  });
});
