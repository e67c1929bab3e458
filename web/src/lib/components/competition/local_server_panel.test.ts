import { describe, expect, it } from 'vitest';

import type { LocalServerStatus } from '../../lan/local_server';
import { button_key, code_groups, devices, intro, mdns_address, role_code, role_link, server_state, uplink_line } from './local_server_panel';

const C = 'c1';
const RUNNING: LocalServerStatus = {
  running: true,
  competitionId: C,
  competitionName: 'Harbour Cup',
  port: 50180,
  addresses: [{ kind: 'cable', network: 'eth0', ip: '192.168.1.20' }],
  mdnsHost: 'vanto-laptop.local',
  joinCodes: { organizer: 'ABC123', desk: 'DSK456', display: 'TV7890' },
  refereeCodes: { r1: 'REF111' },
  displayPublic: false,
  sessions: [
    { peerId: 'p0', role: 'organizer', label: 'This laptop', isHost: true, revoked: false, entriesWritten: 0 },
    { peerId: 'p1', role: 'desk', label: 'Desk A', isHost: false, revoked: false, entriesWritten: 12 },
    { peerId: 'p2', role: 'referee', label: 'Phone', isHost: false, revoked: true, entriesWritten: 3 },
  ],
};
const STOPPED: LocalServerStatus = { running: false, competitionId: null, port: 50180 };

describe('the local server panel', () => {
  it.each([
    [RUNNING, C, false, 'here', 'server_stop', null],
    [RUNNING, 'c2', false, 'elsewhere', 'server_host_this', 'server_hosting_other'],
    [STOPPED, C, true, 'client', 'server_take_over', 'server_intro'],
    [STOPPED, C, false, 'stopped', 'server_start', 'server_intro'],
    [null, C, false, 'stopped', 'server_start', 'server_intro'],
  ])('%j for %s (client %s) is %s', (status, id, client, state, button, intro_key) => {
    const s = server_state(status, id, client);
    expect(s).toBe(state);
    expect(button_key(s, false)).toBe(button);
    expect(intro(s, status)?.key ?? null).toBe(intro_key);
  });

  it('reads starting and the other competition’s name', () => {
    expect(button_key('stopped', true)).toBe('server_starting');
    expect(intro('elsewhere', RUNNING)).toEqual({ key: 'server_hosting_other', value1: 'Harbour Cup' });
  });

  it.each([
    ['organizer', null, false, 'ABC123', 'http://192.168.1.20:50180/join?code=ABC123'],
    ['referee', 'r1', false, 'REF111', 'http://192.168.1.20:50180/join?code=REF111'],
    ['referee', 'r9', false, null, null],
    ['display', null, false, 'TV7890', 'http://192.168.1.20:50180/join?code=TV7890'],
    ['display', null, true, 'TV7890', 'http://192.168.1.20:50180/pistes/c1?kiosk=1'],
  ] as const)('%s (%s, public %s) shows %s at %s', (role, official, open, code, link) => {
    const status = { ...RUNNING, displayPublic: open };
    expect(role_code(status, role, official)).toBe(code);
    expect(role_link(status, role, role_code(status, role, official), C)).toBe(link);
  });

  it('has no link without an address, and groups codes in threes', () => {
    expect(role_link({ ...RUNNING, addresses: [] }, 'organizer', 'ABC123', C)).toBeNull();
    expect(mdns_address(RUNNING)).toBe('vanto-laptop.local:50180');
    expect(code_groups('ABC123')).toBe('ABC-123');
    expect(code_groups('ABCD')).toBe('ABCD');
  });

  it('lists the devices that joined, neither the host nor revoked ones', () => {
    expect(devices(RUNNING)).toEqual([{ peerId: 'p1', role: 'desk', label: 'Desk A', entriesWritten: 12 }]);
  });

  it.each([
    [
      { status: 'auth_expired', syncing: false, pending: 4 },
      { key: 'server_uplink_expired', value1: 4 },
    ],
    [
      { status: 'offline', syncing: false, pending: 2 },
      { key: 'uplink_offline_waiting', value1: 2 },
    ],
    [{ status: 'offline', syncing: false, pending: 0 }, { key: 'uplink_offline_safe' }],
    [{ status: 'idle', syncing: true, pending: 0 }, { key: 'server_uplink_syncing' }],
    [{ status: 'online', syncing: false, pending: 0 }, { key: 'server_uplink_online' }],
    [{ status: 'idle', syncing: false, pending: 0 }, { key: 'uplink_offline_safe' }],
  ] as const)('words the uplink %j', (uplink, line) => {
    expect(uplink_line({ ...uplink, lastSyncedAt: null })).toEqual(line);
  });
});
