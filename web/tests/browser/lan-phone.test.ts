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
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { join_url } from '../../src/lib/lan/addresses';
import type { LocalServerStatus } from '../../src/lib/lan/local_server';
import type { Entry } from '../../src/lib/log/entry';
import { find_chromium, launch, type Browser } from '../support/chromium';
import { bundle_components } from '../support/svelte_bundle';
import { find_vault_driver } from '../support/vault-driver';

const INNER = process.env.VANTO_NETNS_INNER === '1';
const DRIVER = find_vault_driver();
const WEB = fileURLToPath(new URL('../..', import.meta.url));
const THIS_FILE = fileURLToPath(import.meta.url);
const ADDRESS = '10.88.0.1';

// Loopback and one end of a veth pair with the private address; the other
// end stays unaddressed, so the address list holds eth0 alone.
const SETUP = [
  'set -e',
  'ip link set lo up',
  'ip link add eth0 type veth peer name eth1',
  `ip addr add ${ADDRESS}/24 dev eth0`,
  'ip link set eth1 up',
  'ip link set eth0 up',
  'exec "$@"',
].join('\n');

/** The unshare flags that make a network namespace here, or why none can be made. */
function namespace_flags(): string[] | { problem: string } {
  const tries = process.getuid?.() === 0 ? [['-n'], ['-rn']] : [['-rn']];
  let problem = 'unshare is not available';
  for (const flags of tries) {
    const r = spawnSync('unshare', [...flags, 'true'], { encoding: 'utf8' });
    if (r.status === 0) return flags;
    problem = `unshare ${flags.join(' ')}: ${(r.stderr || r.error?.message || `exit ${r.status}`).trim()}`;
  }
  return { problem };
}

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
  it('joins and syncs through the driver’s LAN server inside a network namespace of its own', async () => {
    const dir = mkdtempSync(path.join(tmpdir(), 'vanto-phone-'));
    try {
      const report = path.join(dir, 'inner.json');
      const env = {
        ...process.env,
        VANTO_NETNS_INNER: '1',
        NO_COLOR: '1',
        VANTO_VAULT_DRIVER: DRIVER!,
        // No system or session bus in there: the advert reaches no daemon outside.
        DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${path.join(dir, 'no-system-bus')}`,
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(dir, 'no-session-bus')}`,
      };
      const vitest = path.join(WEB, 'node_modules', 'vitest', 'vitest.mjs');
      const args = [...(flags as string[]), '--', 'sh', '-c', SETUP, 'sh', process.execPath, vitest, 'run', THIS_FILE];
      // Its own run: no results cache shared with the run around it.
      args.push('--no-cache', '--reporter=default', '--reporter=json', `--outputFile.json=${report}`);
      const child = spawn('unshare', args, { cwd: WEB, env });
      let output = '';
      child.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
      child.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
      // A run that hangs ends before this test's own timeout does.
      const hung = setTimeout(() => child.kill('SIGTERM'), 150_000);
      const status = await new Promise<number | null>((resolve) => child.once('close', resolve));
      clearTimeout(hung);
      expect(status, output).toBe(0);
      // Passing means every inner test ran and passed: none skipped.
      const result = JSON.parse(readFileSync(report, 'utf8')) as { numTotalTests: number; numPassedTests: number };
      expect(result.numTotalTests, output).toBeGreaterThan(0);
      expect(result.numPassedTests, output).toBe(result.numTotalTests);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 180_000);
});

/** The driver's line protocol: one answer per command, in order; events are dropped. */
interface Driver {
  call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  close(): Promise<void>;
}

function start_driver(driver: string, dataDir: string): Driver {
  // Not --loopback: the LAN server listens on every interface, as the program's does.
  const child: ChildProcessWithoutNullStreams = spawn(driver, ['--data-dir', dataDir], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stderr.on('data', (chunk: Buffer) => process.stderr.write(chunk));
  const waiting: ((answer: { ok?: unknown; error?: string }) => void)[] = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const parsed = JSON.parse(line) as { ok?: unknown; error?: string; event?: string };
    if (parsed.event === undefined) waiting.shift()?.(parsed);
  });
  child.stdin.on('error', () => {});
  child.once('exit', () => {
    for (const answer of waiting.splice(0)) answer({ error: 'vault-driver ended' });
  });
  return {
    call<T>(command: string, args?: Record<string, unknown>) {
      return new Promise<T>((resolve, reject) => {
        if (child.exitCode !== null) return reject(new Error('vault-driver ended'));
        waiting.push((answer) => (answer.error !== undefined ? reject(new Error(answer.error)) : resolve(answer.ok as T)));
        child.stdin.write(JSON.stringify({ command, args }) + '\n');
      });
    },
    close() {
      return new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        const kill = setTimeout(() => child.kill('SIGKILL'), 5000);
        child.once('exit', () => (clearTimeout(kill), resolve()));
        child.stdin.end();
      });
    },
  };
}

const C = '5c1f3e74-9a6d-4b8c-a04e-3d2f1b0c9e8a';
const EVENT = '6d204f85-ab7e-4c9d-b15f-4e3a2c1d0f9b';
const FROM_PHONE = `event/${EVENT}/present/f1`;
const FROM_HOST = `event/${EVENT}/present/f2`;

type T = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const inner: Suite = INNER ? describe : unregistered;
inner('inside the namespace: a phone on the venue network', () => {
  vi.setConfig({ testTimeout: 30_000 });
  let dir: string;
  let driver: Driver;
  let browser: Browser;
  let page: Page;
  let base: string;
  let code: string;
  const requested: string[] = [];
  const failures: string[] = [];

  beforeAll(async () => {
    // Run outside the namespace, this suite must fail rather than reach the network.
    const addresses = Object.values(networkInterfaces()).flat();
    expect(networkInterfaces().eth0?.map((a) => a.address)).toContain(ADDRESS);
    expect(addresses.filter((a) => a?.family === 'IPv4' && !a.internal).map((a) => a?.address)).toEqual([ADDRESS]);
    if (DRIVER === null) throw new Error('no vault-driver (VANTO_VAULT_DRIVER)');
    const chromium = find_chromium();
    if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');

    dir = mkdtempSync(path.join(tmpdir(), 'vanto-phone-inner-'));
    driver = start_driver(DRIVER, path.join(dir, 'data'));
    const events = [{ id: EVENT, weapon: 'sabre', gender: 'women', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' }];
    const status = await driver.call<LocalServerStatus>('local_server_start', {
      args: {
        competitionId: C,
        hostAccount: 'local',
        port: 0,
        meta: {
          competitionId: C,
          hostAccount: 'local',
          competition: { id: C, name: 'Hall Open' },
          events,
          organisers: [],
          referees: [],
          screens: [],
          refereePermissions: {},
          captainPermissions: {},
        },
        initialEntries: [],
      },
    });
    // The address a host shows for joining is the private one.
    base = `http://${ADDRESS}:${status.port}`;
    expect(join_url(status)).toBe(base);
    code = status.joinCodes!.organizer;

    browser = await launch(chromium);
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
