import { afterEach, describe, expect, it } from 'vitest';

import { table_bridge as fake } from '../../../test/table_bridge';
import { set_bridge } from './bridge';

afterEach(() => set_bridge(undefined));

describe('menu actions', () => {
  it('open the strip window of the target competition and ignore unknown actions', async () => {
    const { menu_action_handler } = await import('./menu');
    const { calls } = fake({ desktop_open_strip_window: null });
    const seen: string[] = [];
    const handle = menu_action_handler({
      open_settings: () => seen.push('settings'),
      check_updates: () => seen.push('check'),
      backup_done: () => seen.push('backup'),
      target_competition: () => ({ id: 'c1', name: 'Open' }),
    });
    for (const a of ['settings', 'check-updates', 'backup-done', 'open-stripview', 'nonsense']) handle(a);
    await Promise.resolve();
    expect(seen).toEqual(['settings', 'check', 'backup']);
    expect(calls).toEqual([['desktop_open_strip_window', { url: '/pistes/c1?direct=1', title: 'Open · vanto' }]]);
  });
});
