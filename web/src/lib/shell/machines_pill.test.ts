import { describe, expect, it } from 'vitest';

import { brq2_row, machines_pill, type MachinesView } from './status_reads';

const view = (more: Partial<MachinesView> = {}): MachinesView => ({
  status: { port: 50100, listening: true },
  brq2Status: { mode: 'broker', state: 'listening' },
  heardAt: {},
  brq2HeardAt: {},
  brq2Warnings: {},
  ...more,
});
const NOW = 1_000_000;

describe('the machines pill', () => {
  it.each<[string, MachinesView | null, ReturnType<typeof machines_pill>]>([
    ['no engine', null, null],
    ['no Cyrano status yet', view({ status: null }), null],
    ['the socket not listening', view({ status: { port: 50100, listening: false } }), { key: 'machines_offline', tone: 'bad' }],
    ['nothing heard', view(), { key: 'machines_listening', tone: 'good' }],
    [
      'a piste over both links counts once',
      view({ heardAt: { '3': NOW }, brq2HeardAt: { '3': NOW, '7': NOW } }),
      { key: 'machines_heard', params: { value1: 2 }, tone: 'good' },
    ],
    ['a piste quiet for more than 90 s', view({ heardAt: { '3': NOW - 90_001 } }), { key: 'machines_heard', params: { value1: 1 }, tone: 'sun' }],
    ['a mismatch warning', view({ heardAt: { '3': NOW }, brq2Warnings: { '3': {} } }), { key: 'machines_heard', params: { value1: 1 }, tone: 'sun' }],
    ['a BRQ2 problem', view({ brq2Status: { mode: 'broker', state: 'disconnected', problem: 'in use' } }), { key: 'machines_listening', tone: 'sun' }],
  ])('%s', (_, v, expected) => expect(machines_pill(v, NOW)).toEqual(expected));

  it.each<[string, MachinesView['brq2Status'], ReturnType<typeof brq2_row>]>([
    [
      'a listening broker',
      { mode: 'broker', state: 'listening', port: 1883, clientCount: 2 },
      { key: 'readiness_brq2_broker', params: { value1: 1883, count: 2 }, tone: 'good' },
    ],
    [
      'a connected client',
      { mode: 'client', state: 'connected', host: 'mq', port: 1884 },
      { key: 'readiness_brq2_connected', params: { value1: 'mq', value2: 1884 }, tone: 'good' },
    ],
    [
      'a connecting client',
      { mode: 'client', state: 'connecting', host: 'mq', port: 1884 },
      { key: 'readiness_brq2_connecting', params: { value1: 'mq', value2: 1884 }, tone: 'sun' },
    ],
    [
      'a problem',
      { mode: 'broker', state: 'disconnected', problem: 'Port 1883 is already in use' },
      { key: '', params: { text: 'Port 1883 is already in use' }, tone: 'bad' },
    ],
    ['stopped', { mode: 'broker', state: 'disconnected' }, { key: 'readiness_brq2_stopped', tone: 'sun' }],
  ])('the Brisquard row: %s', (_, status, expected) => expect(brq2_row(status)).toEqual(expected));
});
