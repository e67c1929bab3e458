import { expect, it, vi } from 'vitest';

it('registers the draw’s reader whichever reading module a page loads first', async () => {
  const modules = [
    () => import('../event/stages'),
    () => import('./drawn_pools'),
    () => import('./pool_draw'),
    () => import('./barrage'),
    () => import('../cuts/derived_events'),
  ];
  const bad = { id: 'd', sizes: [2], order: ['a', 'b'] };
  for (const load of modules) {
    vi.resetModules();
    const before = await import('../../log/readers');
    expect(before.reader_of('pools')(bad)).toEqual(bad);
    await load();
    const after = await import('../../log/readers');
    expect(after.reader_of('pools')(bad)).toBe(after.NOTHING);
    expect(after.reader_of('move')({ pool: 'x' })).toBe(after.NOTHING);
  }
});
