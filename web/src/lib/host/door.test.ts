import { afterEach, describe, expect, it } from 'vitest';

import { fakeHost, settle } from '../../../tests/support/fake-host';
import { NO_HOST_ERROR, appVersion, invoke, isDesktop, listen, startDragging } from './door';

afterEach(() => {
  delete globalThis.__VANTO__;
});

describe('without the desktop host', () => {
  it('gives neutral answers and a do-nothing remover', async () => {
    expect(isDesktop()).toBe(false);
    await expect(invoke('vault_status')).rejects.toThrow(NO_HOST_ERROR);
    await expect(appVersion()).resolves.toBeNull();
    await expect(startDragging()).resolves.toBeUndefined();
    const remove = listen('app-version', () => {});
    expect(() => remove()).not.toThrow();
  });
});

describe('invoke', () => {
  it('passes the command and its arguments and resolves to the result', async () => {
    const host = fakeHost({ invoke: async () => ({ running: true }) });
    globalThis.__VANTO__ = host;
    await expect(invoke('local_server_status', { competitionId: 'c1' })).resolves.toEqual({ running: true });
    expect(host.invoked).toEqual([{ command: 'local_server_status', args: { competitionId: 'c1' } }]);
  });

  it.each([
    ['a rejected text', () => Promise.reject('Command skip_update not allowed by ACL')],
    ['a rejected Error', () => Promise.reject(new Error('Command skip_update not allowed by ACL'))],
    [
      'a synchronous throw',
      () => {
        throw 'Command skip_update not allowed by ACL';
      },
    ],
  ])('turns %s into an Error carrying the host text', async (_, failure) => {
    globalThis.__VANTO__ = fakeHost({ invoke: failure });
    const error = await invoke('skip_update').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe('Command skip_update not allowed by ACL');
  });

  it('passes on failures of the version and drag calls the same way', async () => {
    globalThis.__VANTO__ = fakeHost({
      version: () => Promise.reject('no version'),
      startDragging: () => Promise.reject('no drag'),
    });
    await expect(appVersion()).rejects.toThrow('no version');
    await expect(startDragging()).rejects.toThrow('no drag');
  });
});

describe('listen', () => {
  it('delivers payloads until removed, then unregisters once', async () => {
    const host = fakeHost();
    globalThis.__VANTO__ = host;
    const seen: unknown[] = [];
    const remove = listen('updating', (p) => seen.push(p));
    await settle();
    host.emit('updating', 0.25);
    remove();
    remove();
    host.emit('updating', 0.5);
    await settle();
    expect(seen).toEqual([0.25]);
    expect(host.unlistened).toEqual(['updating']);
  });

  it('unregisters on confirmation when removed before the host confirmed, delivering nothing', async () => {
    let confirm = () => {};
    const host = fakeHost({ confirm: () => new Promise<void>((resolve) => (confirm = resolve)) });
    globalThis.__VANTO__ = host;
    const seen: unknown[] = [];
    const remove = listen('app-version', (p) => seen.push(p));
    remove();
    confirm();
    await settle();
    host.emit('app-version', '0.1.322');
    expect(seen).toEqual([]);
    expect(host.unlistened).toEqual(['app-version']);
    expect(host.handlerCount('app-version')).toBe(0);
  });

  it('swallows a failed registration', async () => {
    const refusal = 'Command plugin:event|listen not allowed by ACL';
    globalThis.__VANTO__ = fakeHost({ confirm: () => Promise.reject(refusal) });
    const remove = listen('app-version', () => {});
    await settle();
    expect(() => remove()).not.toThrow();
  });
});
