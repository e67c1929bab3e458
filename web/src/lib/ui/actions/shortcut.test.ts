import { describe, expect, it } from 'vitest';

import { is_shortcut, listen_shortcuts } from './shortcut';

const key = (k: string, mods: Partial<KeyboardEvent> = {}) => ({ key: k, ctrlKey: false, metaKey: false, altKey: false, ...mods }) as KeyboardEvent;

describe('shortcuts', () => {
  it.each([
    [key(',', { ctrlKey: true }), ',', true],
    [key('P', { metaKey: true }), 'p', true],
    [key('p'), 'p', false],
    [key('p', { ctrlKey: true, altKey: true }), 'p', false],
  ])('%o matches %s: %s', (event, k, expected) => {
    expect(is_shortcut(event, k)).toBe(expected);
  });

  it('runs the first matching handler and stops with its remover', () => {
    const target = new EventTarget() as unknown as Window;
    const seen: string[] = [];
    const stop = listen_shortcuts(target, [
      { key: 'p', handler: () => seen.push('print') },
      { key: ',', handler: () => seen.push('settings') },
    ]);
    const send = (event: KeyboardEvent) => (target as unknown as EventTarget).dispatchEvent(Object.assign(new Event('keydown'), event));
    send(key(',', { ctrlKey: true }));
    send(key('x', { ctrlKey: true }));
    stop();
    send(key('p', { ctrlKey: true }));
    expect(seen).toEqual(['settings']);
  });
});
