import { describe, expect, it } from 'vitest';

import { Brq2Engine } from './brq2_engine';
import { Brq2Link, read_link_settings, SETTINGS_KEY, type Brq2LinkCommands } from './brq2_link';

const store = (text?: string) => {
  const m = new Map<string, string>(text === undefined ? [] : [[SETTINGS_KEY, text]]);
  return { get: (k: string) => m.get(k) ?? null, set: (k: string, v: string) => void m.set(k, v), map: m };
};
const broker = { mode: 'broker', state: 'listening', port: 1883 };
const client = { mode: 'client', state: 'connected', host: 'h', port: 1883 };

describe('the saved link settings', () => {
  it.each([
    ['nothing saved', undefined, null],
    ['not JSON', '{', null],
    ['an array', '[1]', null],
    ['only a port 1884', '{"port":1884}', { mode: 'broker', enabled: false, host: 'vanto-broker.local', brokerPort: 1884, clientPort: 1884, username: '' }],
    [
      'a port of 70000',
      '{"port":70000,"brokerPort":1,"clientPort":1.5}',
      { mode: 'broker', enabled: false, host: 'vanto-broker.local', brokerPort: 1, clientPort: 1883, username: '' },
    ],
    [
      'enabled without mode',
      '{"enabled":true,"host":"  mq.lan ","username":"u"}',
      { mode: 'client', enabled: true, host: 'mq.lan', brokerPort: 1883, clientPort: 1883, username: 'u' },
    ],
    [
      'an unknown mode',
      '{"mode":"x","enabled":"yes","host":""}',
      { mode: 'broker', enabled: false, host: 'vanto-broker.local', brokerPort: 1883, clientPort: 1883, username: '' },
    ],
  ])('%s', (_, text, expected) => expect(read_link_settings(store(text))).toEqual(expected));

  it('a storage that throws reads as none', () => {
    expect(
      read_link_settings({
        get: () => {
          throw new Error('denied');
        },
        set: () => {},
      }),
    ).toBeNull();
  });
});

function control(saved?: string, first: unknown = { mode: 'broker', state: 'disconnected' }) {
  const calls: string[] = [];
  const commands: Brq2LinkCommands = {
    status: async () => (calls.push('status'), first),
    host: async (a) => (calls.push(`host ${JSON.stringify(a)}`), broker),
    connect: async (a) => (calls.push(`connect ${JSON.stringify(a)}`), client),
    disconnect: async () => (calls.push('disconnect'), { mode: 'client', state: 'disconnected' }),
    publish: async (m) => void calls.push(`publish ${m.topic.split('/')[1]} ${JSON.parse(m.payload).online}`),
    replayRetained: async () => (calls.push('replay'), [{ topic: 'brisquard/1/apparatus/state', payload: '{}', retained: true }, { payload: 'no topic' }]),
  };
  const storage = store(saved);
  const replayed: string[] = [];
  const link = new Brq2Link({
    commands,
    storage,
    engine: new Brq2Engine(),
    pistes: () => ['1', '2'],
    now: () => 0,
    replay: (ms) => replayed.push(...ms.map((m) => m.topic)),
    changed: () => {},
    stopped: () => false,
  });
  return { link, calls, storage, replayed };
}

describe('starting and changing the link', () => {
  it('with nothing saved hosts the broker on 1883 without credentials, announces every piste and replays', async () => {
    const { link, calls, replayed } = control();
    await link.startUp();
    expect(calls).toEqual(['status', 'host {"port":1883}', 'publish 1 true', 'publish 2 true', 'replay']);
    expect(replayed).toEqual(['brisquard/1/apparatus/state']);
  });

  it('with client settings saved connects to the saved host and client port, and no broker starts', async () => {
    const { link, calls } = control('{"mode":"client","enabled":true,"host":"mq.lan","clientPort":1999,"brokerPort":1884}');
    await link.startUp();
    expect(calls).toEqual(['status', 'connect {"host":"mq.lan","port":1999}', 'publish 1 true', 'publish 2 true']);
  });

  it('disabled settings start nothing; a link already up is only announced', async () => {
    const off = control('{"mode":"broker","enabled":false}');
    await off.link.startUp();
    expect(off.calls).toEqual(['status']);
    const up = control(undefined, client);
    await up.link.startUp();
    expect(up.calls).toEqual(['status', 'publish 1 true', 'publish 2 true']);
  });

  it('hosting while a client link is up: offline first, then the broker, then online again and the replay', async () => {
    const { link, calls, storage } = control(undefined, client);
    await link.startUp();
    calls.length = 0;
    await link.host({ port: 2883, username: ' admin ', password: 'pw' });
    expect(calls).toEqual([
      'publish 1 false',
      'publish 2 false',
      'host {"port":2883,"username":"admin","password":"pw"}',
      'publish 1 true',
      'publish 2 true',
      'replay',
    ]);
    expect(JSON.parse(storage.map.get(SETTINGS_KEY)!)).toEqual({
      mode: 'broker',
      enabled: true,
      host: 'vanto-broker.local',
      brokerPort: 2883,
      clientPort: 1883,
      username: 'admin',
    });
  });

  it('disconnecting saves the link as stopped and says offline', async () => {
    const { link, calls, storage } = control('{"mode":"client","enabled":true,"host":"mq.lan"}');
    await link.startUp();
    calls.length = 0;
    await link.disconnect();
    expect(calls).toEqual(['publish 1 false', 'publish 2 false', 'disconnect']);
    expect(JSON.parse(storage.map.get(SETTINGS_KEY)!)).toMatchObject({ mode: 'client', enabled: false, host: 'mq.lan' });
    expect(link.status).toMatchObject({ state: 'disconnected' });
  });
});
