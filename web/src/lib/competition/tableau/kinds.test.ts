import { expect, it, vi } from 'vitest';

it('registers the table kinds’ readers whichever reading module a page loads first', async () => {
  const modules = [() => import('../event/stages'), () => import('./tableau'), () => import('./tableau_actions'), () => import('../results/results')];
  const bout = { fencers: ['a'], hits: null, winner: 0 };
  for (const load of modules) {
    vi.resetModules();
    const before = await import('../../log/readers');
    expect(before.reader_of('de')(bout)).toEqual(bout);
    await load();
    const after = await import('../../log/readers');
    expect(after.reader_of('de')(bout)).toBe(after.NOTHING);
    expect(after.reader_of('tableau')({ id: 't', pools: '' })).toBe(after.NOTHING);
    expect(after.reader_of('swap')([{ pair: ['a', 'b'] }, {}])).toBe(after.NOTHING);
  }
});
