// A suite that runs itself again inside a network namespace it makes, where
// the only interface besides loopback is eth0 on a private address: pages
// served there are plain http on a private host, so not a secure context,
// and nothing they send leaves the namespace (unshare -n as root, -rn else).
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { expect } from 'vitest';

import type { LocalServerStatus } from '../../src/lib/lan/local_server';
import type { Entry } from '../../src/lib/log/entry';
import { driver_lines } from '../../test/lan_driver';
import { find_chromium } from './chromium';

export const INNER = process.env.VANTO_NETNS_INNER === '1';
export const NETNS_ADDRESS = '10.88.0.1';
const WEB = fileURLToPath(new URL('../..', import.meta.url));

// Loopback and one end of a veth pair with the private address; the other
// end stays unaddressed, so the address list holds eth0 alone.
const SETUP = [
  'set -e',
  'ip link set lo up',
  'ip link add eth0 type veth peer name eth1',
  `ip addr add ${NETNS_ADDRESS}/24 dev eth0`,
  'ip link set eth1 up',
  'ip link set eth0 up',
  'exec "$@"',
].join('\n');

/** The unshare flags that make a network namespace here, or why none can be made. */
export function namespace_flags(): string[] | { problem: string } {
  const tries = process.getuid?.() === 0 ? [['-n'], ['-rn']] : [['-rn']];
  let problem = 'unshare is not available';
  for (const flags of tries) {
    const r = spawnSync('unshare', [...flags, 'true'], { encoding: 'utf8' });
    if (r.status === 0) return flags;
    problem = `unshare ${flags.join(' ')}: ${(r.stderr || r.error?.message || `exit ${r.status}`).trim()}`;
  }
  return { problem };
}

/** Runs `file` again inside a namespace and expects every test of that run to pass, none skipped. */
export async function run_inside(file: string, flags: string[], driver: string, timeoutMs = 150_000): Promise<void> {
  const dir = mkdtempSync(path.join(tmpdir(), 'vanto-netns-'));
  try {
    const report = path.join(dir, 'inner.json');
    const env = {
      ...process.env,
      VANTO_NETNS_INNER: '1',
      NO_COLOR: '1',
      VANTO_VAULT_DRIVER: driver,
      // No system or session bus in there: the advert reaches no daemon outside.
      DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${path.join(dir, 'no-system-bus')}`,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(dir, 'no-session-bus')}`,
    };
    const vitest = path.join(WEB, 'node_modules', 'vitest', 'vitest.mjs');
    const args = [...flags, '--', 'sh', '-c', SETUP, 'sh', process.execPath, vitest, 'run', file];
    args.push('--no-cache', '--reporter=default', '--reporter=json', `--outputFile.json=${report}`);
    const child = spawn('unshare', args, { cwd: WEB, env });
    let output = '';
    child.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
    child.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
    const hung = setTimeout(() => child.kill('SIGTERM'), timeoutMs);
    const status = await new Promise<number | null>((resolve) => child.once('close', resolve));
    clearTimeout(hung);
    expect(status, output).toBe(0);
    const result = JSON.parse(readFileSync(report, 'utf8')) as { numTotalTests: number; numPassedTests: number };
    expect(result.numTotalTests, output).toBeGreaterThan(0);
    expect(result.numPassedTests, output).toBe(result.numTotalTests);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The driver's line protocol: one answer per command, in order; events are dropped. */
export interface LanDriver {
  call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  close(): Promise<void>;
}

/** The vault driver with its LAN server on every interface, as the program's is. */
export function start_lan_driver(driver: string, dataDir: string): LanDriver {
  const child: ChildProcessWithoutNullStreams = spawn(driver, ['--data-dir', dataDir], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stderr.on('data', (chunk: Buffer) => process.stderr.write(chunk));
  const lines = driver_lines(child);
  return { call: lines.send, close: () => lines.stop(5000) };
}

/** What a hosted competition's metadata holds beyond its ids; lists left out are empty. */
export interface Hosted {
  competitionId: string;
  name: string;
  events: unknown[];
  referees?: unknown[];
  refereePermissions?: Record<string, unknown>;
  captainPermissions?: Record<string, unknown>;
  initialEntries: Entry[];
}

/**
 * Inside the namespace: checks that eth0's private address is the only one,
 * starts the vault driver with its data in `dir` and hosts the competition
 * on the default interfaces; gives the driver, its status and Chromium.
 */
export async function host_in_namespace(
  driverPath: string | null,
  dir: string,
  hosted: Hosted,
): Promise<{ driver: LanDriver; status: LocalServerStatus; chromium: string }> {
  const addresses = Object.values(networkInterfaces()).flat();
  expect(addresses.filter((a) => a?.family === 'IPv4' && !a.internal).map((a) => a?.address)).toEqual([NETNS_ADDRESS]);
  if (driverPath === null) throw new Error('no vault-driver (VANTO_VAULT_DRIVER)');
  const chromium = find_chromium();
  if (chromium === null) throw new Error('chromium is not on PATH: run scripts/setup');
  const driver = start_lan_driver(driverPath, path.join(dir, 'data'));
  const { competitionId, name, events, initialEntries } = hosted;
  const status = await driver.call<LocalServerStatus>('local_server_start', {
    args: {
      competitionId,
      hostAccount: 'local',
      port: 0,
      meta: {
        competitionId,
        hostAccount: 'local',
        competition: { id: competitionId, name },
        events,
        organisers: [],
        referees: hosted.referees ?? [],
        screens: [],
        refereePermissions: hosted.refereePermissions ?? {},
        captainPermissions: hosted.captainPermissions ?? {},
      },
      initialEntries,
    },
  });
  return { driver, status, chromium };
}
