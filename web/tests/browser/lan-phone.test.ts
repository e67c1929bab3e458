// A phone on the venue network. The vault driver hosts a competition inside
// a network namespace this suite makes, where the only interface besides
// loopback is eth0 on a private address, and Chromium opens the join page
// that the driver's LAN server serves on that address: plain http on a
// private host, so not a secure context (127.0.0.1 would count as one). The
// phone joins with the code, opens its sync session, writes an entry that
// lands in the driver's vault and receives one the host laptop writes.
//
// The suite runs itself again inside the namespace (unshare -n as root,
// unshare -rn otherwise), so nothing it sends leaves it. No mDNS daemon is
// reachable in there: the driver's advert fails, which hosting survives.
import { mkdtempSync, rmSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { join_url } from '../../src/lib/lan/addresses';
import type { Entry } from '../../src/lib/log/entry';
import { launch, type Browser } from '../support/chromium';
import { host_in_namespace, INNER, NETNS_ADDRESS, namespace_flags, run_inside, type LanDriver } from '../support/netns';
import { bundle_components } from '../support/svelte_bundle';
import { find_vault_driver } from '../support/vault-driver';

const DRIVER = find_vault_driver();
const THIS_FILE = fileURLToPath(import.meta.url);
const ADDRESS = NETNS_ADDRESS;

const flags = INNER ? [] : namespace_flags();
const cannot = Array.isArray(flags) ? null : flags.problem;
if (!INNER && DRIVER !== null && cannot !== null) {
  process.stderr.write(`web tests: no network namespace can be made (${cannot}): the phone-on-the-LAN suite is skipped\n`);
}

// Each run registers only its own half, so that the inner run's count of
// passed tests is all of its tests.
type Suite = (name: string, body: () => void) => void;
const unregistered: Suite = () => {};
const outer: Suite = INNER ? unregistered : describe.skipIf(DRIVER === null || cannot !== null);
outer(`a phone on a private address${cannot ? ` (skipped: ${cannot})` : ''}`, () => {
  it('joins and syncs through the driver’s LAN server inside a network namespace of its own', () => run_inside(THIS_FILE, flags as string[], DRIVER!), 180_000);
});

const C = '5c1f3e74-9a6d-4b8c-a04e-3d2f1b0c9e8a';
const EVENT = '6d204f85-ab7e-4c9d-b15f-4e3a2c1d0f9b';
const FROM_PHONE = `event/${EVENT}/present/f1`;
const FROM_HOST = `event/${EVENT}/present/f2`;

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const inner: Suite = INNER ? describe : unregistered;
inner('inside the namespace: a phone on the venue network', () => {
  vi.setConfig({ testTimeout: 30_000 });
  let dir: string;
  let driver: LanDriver;
  let browser: Browser;
  let page: Page;
  let base: string;
  let code: string;
  const requested: string[] = [];
  const failures: string[] = [];

  beforeAll(async () => {
    // Run outside the namespace, this suite must fail rather than reach the network.
    expect(networkInterfaces().eth0?.map((a) => a.address)).toContain(ADDRESS);
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-phone-inner-'));
    const events = [{ id: EVENT, weapon: 'sabre', gender: 'women', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' }];
    const hosted = await host_in_namespace(DRIVER, dir, { competitionId: C, name: 'Hall Open', events, initialEntries: [] });
    driver = hosted.driver;
    const status = hosted.status;
    // The address a host shows for joining is the private one.
    base = `http://${ADDRESS}:${status.port}`;
    expect(join_url(status)).toBe(base);
    code = status.joinCodes!.organizer;

    browser = await launch(hosted.chromium);
    page = await browser.context.newPage();
    page.setDefaultTimeout(10_000);
    // Syncs come from the server's event stream, not from polling.
    await page.addInitScript(() => ((globalThis as T).vantoSyncMs = 600_000));
    page.on('request', (r) => requested.push(r.url()));
    page.on('pageerror', (e) => failures.push(String(e)));
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await driver?.call('local_server_stop').catch(() => {});
    await driver?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it('serves the join page on the private address, where no secure-context API exists, and joins with the code', async () => {
    await page.goto(`${base}/join`);
    await page.getByRole('heading', { level: 1, name: 'Hall Open' }).waitFor();
    expect(
      await page.evaluate(() => ({
        secure: window.isSecureContext,
        randomUUID: typeof crypto.randomUUID,
        subtle: typeof crypto.subtle,
        clipboard: typeof navigator.clipboard,
      })),
    ).toEqual({ secure: false, randomUUID: 'undefined', subtle: 'undefined', clipboard: 'undefined' });

    await page.getByLabel('Join code').fill(code);
    await page.getByLabel("This device's name").fill('Phone');
    await page.getByRole('button', { name: 'Connect' }).click();
    await page.waitForURL((url) => url.pathname === `/competitions/${C}`);
    const session = await page.evaluate(() => JSON.parse(localStorage.getItem('vanto-lan-session') ?? 'null'));
    expect(session).toMatchObject({ base: '', role: 'organizer', competitionId: C, competitionName: 'Hall Open' });
  });

  it('opens its sync session, writes to the driver’s vault and receives what the host laptop writes', async () => {
    // The page's own sync modules, run in the page the LAN server served.
    await page.evaluate(await bundle_components(fileURLToPath(new URL('lan-sync-page.ts', import.meta.url))));
    await page.waitForFunction(() => (globalThis as T).vantoSync.ready());
    const prefix = (await page.evaluate(() => (globalThis as T).vantoSync.lan.devicePrefix)) as string;

    expect(await page.evaluate((key) => (globalThis as T).vantoSync.write(key, 'phone'), FROM_PHONE)).toBe(true);
    const stored = await driver.call<Entry[]>('vault_log_all', { competitionId: C });
    const written = stored.filter((e) => e.key === FROM_PHONE);
    expect(written.map((e) => e.value)).toEqual(['phone']);
    // The session's device id came from the fallback generator: random hex.
    expect(written[0].id).toMatch(new RegExp(`^${prefix.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}-[0-9a-f]{8}/000001$`));

    const forced = (await page.evaluate(() => (globalThis as T).vantoSync.forced())) as number;
    const entry: Entry = { id: 'local.host0001/000001', key: FROM_HOST, value: 'desk', replaces: [], at: new Date().toISOString().slice(0, 19) + 'Z' };
    expect(await driver.call('vault_log_append', { competitionId: C, entries: [entry] })).toBe(1);
    await page.waitForFunction((key) => (globalThis as T).vantoSync.values(key)[0] === 'desk', FROM_HOST);
    expect(await page.evaluate(() => (globalThis as T).vantoSync.forced())).toBeGreaterThan(forced);
    expect(await page.evaluate(() => (globalThis as T).vantoSync.errors)).toEqual([]);

    expect(failures).toEqual([]);
    const origins = new Set(requested.filter((u) => u.startsWith('http')).map((u) => new URL(u).origin));
    expect([...origins]).toEqual([base]);
  });
});
