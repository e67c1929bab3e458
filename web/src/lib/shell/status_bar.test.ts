import { describe, expect, it } from 'vitest';

import type { LocalServerStatus } from '../lan/local_server';
import { config_view, dead_letter_count, status_pills, type StatusInput } from './status_bar';
import { cyrano_view } from './status_reads';

const C = '0b6e5a52-8c7d-4f0e-9a1b-2c3d4e5f6a7b';
const base: StatusInput = {
  signedIn: false,
  lanClient: false,
  online: true,
  uplink: null,
  server: null,
  deadLetters: 0,
  competitionId: null,
  config: null,
  pendingUpdate: null,
};
const server = (sessions: unknown[]): LocalServerStatus => ({ running: true, competitionId: C, port: 50180, sessions: sessions as never });
const up = (status: 'idle' | 'online' | 'offline' | 'auth_expired', pending = 0, syncing = false) => ({ status, pending, syncing, lastSyncedAt: null });

describe('status bar', () => {
  it.each([
    [{}, 'on_this_device_only', 'sign-in'],
    [{ signedIn: true }, 'status_wordmark', 'none'],
    [{ signedIn: true, online: false }, 'status_venue_offline_safe', 'none'],
    [{ lanClient: true }, 'status_local_server', 'none'],
    [{ signedIn: true, server: server([]), uplink: up('auth_expired') }, 'status_session_expired', 'sign-in'],
    [{ signedIn: true, server: server([]), uplink: up('offline', 3) }, 'status_venue_offline_waiting', 'none'],
    [{ signedIn: true, server: server([]), uplink: up('online', 0, true) }, 'status_syncing', 'none'],
    [{ signedIn: true, server: server([]), uplink: up('online') }, 'status_synced', 'none'],
    [{ signedIn: true, server: server([]), uplink: up('online', 2) }, 'uplink_online_waiting', 'none'],
    // The first cycle, before it has reported a status of its own.
    [{ signedIn: true, server: server([]), uplink: up('idle', 0, true) }, 'status_syncing', 'none'],
  ])('first pill for %j', (over, key, action) => {
    const pill = status_pills({ ...base, ...over }).left[0];
    expect([pill.key, pill.action.kind]).toEqual([key, action]);
  });

  it('counts joined devices, never the host or revoked ones, and links to the panel', () => {
    const { left } = status_pills({ ...base, server: server([{ isHost: true }, { revoked: true }, {}, {}]) });
    expect(left[1]).toMatchObject({ params: { value1: 2 }, action: { kind: 'link', href: `/competitions/${C}#local-server` } });
    expect(status_pills({ ...base, server: server([{ isHost: true }]) }).left[1].params).toEqual({ value1: 0 });
  });

  it('lists dead letters, mirror, lock and update on the right', () => {
    const { right } = status_pills({
      ...base,
      competitionId: C,
      deadLetters: 2,
      config: { mirrorDir: '/m', mirror: { ok: false }, tournamentLock: true },
      pendingUpdate: '1.2.0',
    });
    expect(right.map((p) => p.key)).toEqual(['status_dead_letters', 'status_mirror_disconnected', 'status_tournament_lock', 'status_update_ready']);
    expect(status_pills({ ...base, config: { mirrorDir: null, tournamentLock: false } }).right).toEqual([]);
  });
});

describe('what the host answers, read field by field', () => {
  it('keeps what fits and leaves out the rest', () => {
    expect(config_view({ mirrorDir: 4, mirror: { ok: 'yes', error: 'gone' }, tournamentLock: 1, appVersion: '1.0' })).toEqual({
      mirrorDir: null,
      mirror: { configured: false, ok: false, error: 'gone' },
      tournamentLock: false,
      appVersion: '1.0',
    });
    expect(config_view('nope')).toBeNull();
    expect([dead_letter_count({ deadLetterMetaCount: 3 }), dead_letter_count({ deadLetterMetaCount: '3' }), dead_letter_count(null)]).toEqual([3, 0, 0]);
    expect(cyrano_view({ port: 50100, listening: true, addresses: [{ kind: 'cable', ip: '10.0.0.2' }, { kind: 'x' }], knownPistes: 'many' })).toEqual({
      port: 50100,
      listening: true,
      problem: null,
      addresses: [{ kind: 'cable', ip: '10.0.0.2' }],
      knownPistes: 0,
    });
    expect(cyrano_view({ listening: true })).toBeNull();
  });
});
