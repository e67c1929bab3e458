import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fake_vault } from '../../../test/fake_vault';
import { MemoryStorage } from '../../../test/memory_storage';
import english from '../i18n/catalogues/en.json';
import { make_translator, type Catalogue } from '../i18n/translator';
import { set_bridge } from '../host/bridge';
import { create_organizer_context } from '../account/context';
import type { UplinkParams } from './uplink';
import { FIRST_CYCLE, uplink_keeper } from './uplink_keeper';

const tr = make_translator('en', 'en-GB', null, english as Catalogue);
const hosting = { running: true, competitionId: 'c1', port: 9, hostToken: 'h', hostDevicePrefix: 'host' };

beforeEach(() => {
  vi.stubGlobal('localStorage', new MemoryStorage());
  set_bridge(fake_vault());
});
afterEach(() => {
  vi.unstubAllGlobals();
  set_bridge(undefined);
});

describe('the uplink keeper', () => {
  it('restarts the uplink with the new token when the user signs in again after the session expired', () => {
    const started: { params: UplinkParams; stopped: boolean }[] = [];
    const ctx = create_organizer_context({ base: 'https://cloud.example', translator: () => tr });
    const keeper = uplink_keeper(ctx, undefined, (params) => {
      const run = { params, stopped: false };
      started.push(run);
      return () => void (run.stopped = true);
    });
    ctx.setLocalServerStatus(hosting);
    ctx.setSignedIn('t1', { id: 'a1' });
    expect(started.map((r) => r.params.cloudToken)).toEqual(['t1']);
    // Until the first cycle reports, the status bar shows it syncing.
    expect(ctx.uplink()).toEqual(FIRST_CYCLE);

    started[0].params.onState({ status: 'auth_expired', syncing: false, pending: 2, lastSyncedAt: null });
    expect(ctx.uplink()?.status).toBe('auth_expired');

    // No LAN status event comes: the sign-in alone restarts it.
    ctx.setSignedIn('t2', { id: 'a1' });
    expect(started.map((r) => [r.params.cloudToken, r.stopped])).toEqual([
      ['t1', true],
      ['t2', false],
    ]);
    expect(ctx.uplink()).toEqual(FIRST_CYCLE);
    // The stopped uplink's last cycle still reporting changes nothing.
    started[0].params.onState({ status: 'auth_expired', syncing: false, pending: 2, lastSyncedAt: null });
    expect(ctx.uplink()).toEqual(FIRST_CYCLE);

    // The same parameters again leave the running uplink alone; signing out stops it.
    keeper.update();
    expect(started).toHaveLength(2);
    ctx.forgetSignIn();
    expect(started[1].stopped).toBe(true);
    expect(ctx.uplink()).toBeNull();
    keeper.stop();
  });
});
