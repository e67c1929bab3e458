import { describe, expect, it } from 'vitest';

import { format_efp_message, parse_efp_message } from '../../apparatus/efp_message';
import type { MachinesSnapshot } from '../../apparatus/machines_engine';
import type { PisteBoardRecord } from '../../competition/piste_board';
import type { LocalServerStatus } from '../../lan/local_server';
import { follow_status, connect_args, initial_form, broker_args } from './brq2_form';
import {
  brq2_pill,
  cyrano_pill,
  device_lines,
  heard_ago,
  lan_display_link,
  machine_rows,
  port_of_field,
  setup_opens,
  venue_screen_link,
  CYRANO_PORT,
  BRQ2_PORT,
} from './machines_view';

const NOW = 10_000_000;

const snapshot = (more: Partial<MachinesSnapshot> = {}): MachinesSnapshot => ({
  competitionId: 'c',
  status: null,
  brq2Status: null,
  data: null,
  pistes: [],
  idle: {},
  live: {},
  heardAt: {},
  brq2Live: {},
  brq2HeardAt: {},
  brq2Warnings: {},
  logBoard: [],
  ...more,
});

const info = (piste: string, right: string) =>
  parse_efp_message(
    format_efp_message({ protocol: 'EFP1.1', command: 'INFO', piste, state: 'F', right: { name: right, score: '3' }, left: { name: 'B', score: '1' } }),
  )!;

const brq2 = (piste: string, updatedAt: number, right: string): PisteBoardRecord => ({
  ...machine_rows(snapshot({ live: { [piste]: info(piste, right) }, heardAt: { [piste]: updatedAt } }), NOW)[0].record,
  source: 'machine',
  updatedAt,
});

describe('the live rows', () => {
  it('shows a piste heard over both links once, with the protocol heard last; a tie goes to BRQ2', () => {
    const rows = machine_rows(
      snapshot({
        live: { '1': info('1', 'Cyrano one'), '2': info('2', 'Cyrano two'), '3': info('3', 'Cyrano three') },
        heardAt: { '1': NOW - 5000, '2': NOW - 1000, '3': NOW - 2000 },
        brq2Live: { '1': brq2('1', NOW - 1000, 'Brq one'), '2': brq2('2', NOW - 5000, 'Brq two'), '3': brq2('3', NOW - 2000, 'Brq three') },
        brq2HeardAt: { '1': NOW - 1000, '2': NOW - 5000 },
      }),
      NOW,
    );
    expect(rows.map((r) => [r.piste, r.protocol, r.record.right.name])).toEqual([
      ['1', 'brq2', 'Brq one'],
      ['2', 'cyrano', 'Cyrano two'],
      // Without a BRQ2 heard time the record's own time counts.
      ['3', 'brq2', 'Brq three'],
    ]);
  });

  it('sorts pistes in numeric order, notes a mismatch before an idle piste, and keeps a piste heard without a score', () => {
    const warning = { key: 'machines_fencers_mismatch', params: { value1: '9', value2: 'A', value3: 'B' } };
    const rows = machine_rows(
      snapshot({
        live: { '10': info('10', 'X') },
        heardAt: { '10': NOW - 1000, Finals: 0 },
        idle: { '10': true, '9': true, finals: false },
        brq2Live: { '9': brq2('9', NOW, 'Y') },
        brq2HeardAt: { '9': NOW },
        brq2Warnings: { '9': warning },
      }),
      NOW,
    );
    expect(rows.map((r) => [r.piste, r.note, r.heardAt])).toEqual([
      ['9', warning, NOW],
      ['10', { key: 'machines_no_bout_on', params: { value1: '10' } }, NOW - 1000],
      // An unknown heard time counts as now.
      ['Finals', null, NOW],
    ]);
    expect(rows[2].record.state).toBe('');
  });

  it.each([
    [0, { value: 0, unit: 'second' }],
    [59_999, { value: 59, unit: 'second' }],
    [60_000, { value: 1, unit: 'minute' }],
    [179_000, { value: 2, unit: 'minute' }],
  ])('heard %i ms ago reads %j', (ago, expected) => expect(heard_ago(NOW - ago, NOW)).toEqual(expected));
});

describe('the link pills', () => {
  it.each([
    ['no status', null, null],
    [
      'listening',
      { port: 50101, listening: true },
      { tone: 'good', parts: [{ key: 'readiness_cyrano', params: { value1: 50101 } }, { key: 'readiness_listening' }] },
    ],
    [
      'not listening',
      { port: 50100, listening: false },
      { tone: 'bad', parts: [{ key: 'readiness_cyrano', params: { value1: 50100 } }, { key: 'machines_offline' }] },
    ],
  ])('Cyrano: %s', (_, status, expected) => expect(cyrano_pill(status)).toEqual(expected));

  const head = { key: 'readiness_brq2' };
  it.each([
    [
      'a listening broker',
      { mode: 'broker', state: 'listening', port: 1884, clientCount: 3 },
      'good',
      { key: 'readiness_brq2_broker', params: { value1: 1884, count: 3 } },
    ],
    [
      'a connected client',
      { mode: 'client', state: 'connected', host: 'mq', port: 1885 },
      'good',
      { key: 'readiness_brq2_connected', params: { value1: 'mq', value2: 1885 } },
    ],
    ['a connecting client', { mode: 'client', state: 'connecting', host: 'mq', port: 1885 }, 'sun', { key: 'readiness_brq2_stopped' }],
    ['a link with a problem', { mode: 'broker', state: 'disconnected', problem: 'in use' }, 'bad', { key: 'readiness_brq2_stopped' }],
    ['a stopped link', { mode: 'broker', state: 'disconnected', problem: null }, 'neutral', { key: 'readiness_brq2_stopped' }],
  ])('BRQ2: %s', (_, status, tone, state) => expect(brq2_pill(status)).toEqual({ tone, parts: [head, state] }));
});

describe('the venue screen link', () => {
  const running: LocalServerStatus = {
    running: true,
    competitionId: 'c',
    port: 50180,
    addresses: [{ kind: 'cable', network: 'eth0', ip: '192.168.1.5' }],
    joinCodes: { organizer: 'A', desk: 'B', display: 'DIS 12' },
    displayPublic: false,
  };
  it.each<[string, LocalServerStatus | null, string | null]>([
    ['no server', null, null],
    ['a server for another competition', { ...running, competitionId: 'other' }, null],
    ['a private display', running, 'http://192.168.1.5:50180/join?code=DIS%2012'],
    ['a public display', { ...running, displayPublic: true }, 'http://192.168.1.5:50180/pistes/c?kiosk=1'],
    ['no address', { ...running, addresses: [] }, null],
  ])('LAN display link with %s', (_, status, expected) => expect(lan_display_link(status, 'c')).toBe(expected));

  const inputs = { venueHallUrl: '', competition: null, webOrigin: 'https://web.example', localise: (p: string) => `/fr${p}`, lanLink: null };
  it.each<[string, Partial<Parameters<typeof venue_screen_link>[0]>, string | null]>([
    ['nothing to show: no link at all', {}, null],
    ['the venue hall first', { venueHallUrl: 'https://hall', competition: { slug: 's', published: true }, lanLink: 'http://lan' }, 'https://hall'],
    ['a published competition', { competition: { slug: 's 1', published: true }, lanLink: 'http://lan' }, 'https://web.example/fr/live/s%201/pistes'],
    ['an unpublished one falls to the LAN', { competition: { slug: 's', published: false }, lanLink: 'http://lan' }, 'http://lan'],
  ])('%s', (_, more, expected) => expect(venue_screen_link({ ...inputs, ...more })).toBe(expected));
});

describe('typed ports and the BRQ2 form', () => {
  it.each([
    ['50101', CYRANO_PORT, 50101],
    [' 1 ', CYRANO_PORT, 1],
    ['65535', BRQ2_PORT, 65535],
    ['0', CYRANO_PORT, CYRANO_PORT],
    ['65536', BRQ2_PORT, BRQ2_PORT],
    ['12a', BRQ2_PORT, BRQ2_PORT],
    ['1e3', CYRANO_PORT, CYRANO_PORT],
    ['', BRQ2_PORT, BRQ2_PORT],
  ])('%j reads as %i → %i', (text, fallback, expected) => expect(port_of_field(text, fallback)).toBe(expected));

  it('starts from the saved settings, follows the running link until typed in, and reads its arguments', () => {
    const fresh = initial_form(null);
    expect([fresh.mode, fresh.host, fresh.brokerPort, fresh.clientPort, fresh.password]).toEqual(['broker', 'vanto-broker.local', '1883', '1883', '']);
    const saved = initial_form({ mode: 'broker', enabled: false, host: 'mq.local', brokerPort: 1884, clientPort: 1885, username: 'u' });

    const followed = follow_status(saved, { mode: 'client', state: 'connected', host: 'other', port: 1999 });
    expect([followed.mode, followed.host, followed.clientPort, followed.brokerPort]).toEqual(['client', 'other', '1999', '1884']);
    // A stopped link moves no mode; a typed field stays as typed.
    expect(follow_status(saved, { mode: 'client', state: 'disconnected', host: 'x', port: 2 }).mode).toBe('broker');
    const typed = { ...saved, host: 'mine', typed: { ...saved.typed, host: true, mode: true } };
    expect(follow_status(typed, { mode: 'client', state: 'connected', host: 'other', port: 1999 })).toMatchObject({ mode: 'broker', host: 'mine' });
    expect(follow_status(saved, { mode: 'broker', state: 'listening', port: 1890 }).brokerPort).toBe('1890');

    expect(connect_args({ ...saved, host: '  ', clientPort: '99999', username: ' ', password: '' })).toEqual({ host: 'vanto-broker.local', port: 1883 });
    expect(connect_args({ ...saved, host: ' mq ', username: ' me ', password: ' p ' })).toEqual({ host: 'mq', port: 1885, username: 'me', password: ' p ' });
    expect(broker_args({ ...saved, brokerPort: '70000' })).toEqual({ port: 1883 });
  });
});

describe('the setup panel', () => {
  it.each([
    ['nothing heard', 0, { port: 1, listening: true }, null, true],
    ['Cyrano not listening', 2, { port: 1, listening: false }, null, true],
    ['no Cyrano status', 2, null, null, true],
    ['a BRQ2 problem', 2, { port: 1, listening: true }, { mode: 'broker', state: 'disconnected', problem: 'x' }, true],
    ['all well', 2, { port: 1, listening: true }, { mode: 'broker', state: 'listening' }, false],
  ])('opens with %s: %s', (_, rows, cyrano, b, open) => expect(setup_opens(rows, cyrano, b)).toBe(open));

  it('lists the broker’s devices in order, with their last-seen times', () => {
    const clients = [
      { connId: 1, clientId: 'box-1', ip: '10.0.0.2', piste: '3', device: 'Box', fwVersion: '2.1', lastSeenMs: NOW - 4000 },
      { connId: 2, clientId: '', ip: '10.0.0.3', piste: null, device: null, fwVersion: null, lastSeenMs: NOW - 30_000 },
      { connId: 3, clientId: 'sheet', ip: '10.0.0.4', piste: '', device: 'Sheet', fwVersion: null, lastSeenMs: NOW - 125_000 },
    ];
    const lines = device_lines({ mode: 'broker', state: 'listening', clients }, NOW);
    expect(lines.map(({ piste, name, who, ip, seen }) => [piste, name, who, ip, seen])).toEqual([
      ['3', 'Box v2.1', 'box-1', '10.0.0.2', { key: 'machines_just_now' }],
      ['', '', '10.0.0.3', '', { key: 'machines_seconds_ago', params: { value1: 30 } }],
      ['', 'Sheet', 'sheet', '10.0.0.4', { key: 'machines_minutes_ago', params: { value1: 2 } }],
    ]);
    expect(device_lines({ mode: 'client', state: 'connected', clients }, NOW)).toEqual([]);
  });
});
