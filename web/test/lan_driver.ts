// The program's vault driver kept running as a LAN host on loopback.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';

import type { LocalServerStatus } from '../src/lib/lan/local_server';

export interface HostDriver {
  call<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Queues the answer of the next file or folder dialog (null cancels it), in turn with the calls. */
  answerDialog(answer: string | null): void;
  events: { event: string; payload: unknown }[];
  close(): Promise<void>;
}

export function free_port(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => resolve(port));
    });
  });
}

export interface DriverLines {
  send<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Ends the driver's input and waits for it to exit, killing it after `graceMs`. */
  stop(graceMs: number): Promise<void>;
}

/** The driver's line protocol on `child`: one answer per command, in order; `onEvent` hears each event as the driver prints it. */
export function driver_lines(child: ChildProcessWithoutNullStreams, onEvent?: (event: string, payload: unknown) => void): DriverLines {
  const waiting: ((line: { ok?: unknown; error?: string }) => void)[] = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const parsed = JSON.parse(line) as { ok?: unknown; error?: string; event?: string; payload?: unknown };
    if (parsed.event !== undefined) onEvent?.(parsed.event, parsed.payload);
    else waiting.shift()?.(parsed);
  });
  // A driver that ended (or never started) fails every call instead of hanging.
  child.stdin.on('error', () => {});
  child.once('exit', () => {
    for (const answer of waiting.splice(0)) answer({ error: 'vault-driver ended' });
  });
  return {
    send<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        if (child.exitCode !== null) return reject(new Error('vault-driver ended'));
        waiting.push((answer) => (answer.error !== undefined ? reject(new Error(answer.error)) : resolve(answer.ok as T)));
        child.stdin.write(JSON.stringify(args === undefined ? { command } : { command, args }) + '\n');
      });
    },
    stop(graceMs) {
      return new Promise<void>((resolve) => {
        if (child.exitCode !== null) return resolve();
        const kill = setTimeout(() => child.kill('SIGKILL'), graceMs);
        child.once('exit', () => (clearTimeout(kill), resolve()));
        child.stdin.end();
      });
    },
  };
}

/** `onEvent` hears each event as the driver prints it. */
export function start_host_driver(driver: string, dataDir: string, onEvent?: (event: string, payload: unknown) => void): HostDriver {
  const child: ChildProcessWithoutNullStreams = spawn(driver, ['--data-dir', dataDir, '--loopback'], { stdio: ['pipe', 'pipe', 'pipe'] });
  const events: { event: string; payload: unknown }[] = [];
  const lines = driver_lines(child, (event, payload) => {
    events.push({ event, payload });
    onEvent?.(event, payload);
  });
  let queue = Promise.resolve();
  return {
    events,
    call<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      const run = queue.then(() => lines.send<T>(command, args));
      queue = run.then(
        () => {},
        () => {},
      );
      return run;
    },
    answerDialog(answer) {
      queue = queue.then(() => void child.stdin.write(JSON.stringify({ dialogAnswer: answer }) + '\n'));
    },
    close: () => lines.stop(3000),
  };
}

export interface FixtureCompetition {
  id: string;
  name: string;
  events: Record<string, unknown>[];
  /** Referees ({id, name}) and the keys each may write. */
  referees?: Record<string, unknown>[];
  refereePermissions?: Record<string, { exact: string[]; prefixes: string[] }>;
}

/** Hosts `competition` signed out on a free loopback port; gives the run's status. */
export async function host_competition(host: HostDriver, competition: FixtureCompetition): Promise<LocalServerStatus> {
  const { id, name, events, referees = [], refereePermissions = {} } = competition;
  return host.call<LocalServerStatus>('local_server_start', {
    args: {
      competitionId: id,
      hostAccount: 'local',
      port: await free_port(),
      meta: {
        competitionId: id,
        hostAccount: 'local',
        competition: { id, name },
        events,
        organisers: [],
        referees,
        screens: [],
        refereePermissions,
        captainPermissions: {},
      },
      initialEntries: [],
    },
  });
}
