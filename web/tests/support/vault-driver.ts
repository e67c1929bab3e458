// The vault's command dispatcher in a process of its own (vault-driver),
// for tests that check the page against the vault.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = fileURLToPath(new URL('../../..', import.meta.url));

/** The driver CTest names, else the one of the default build tree, else null. */
export function find_vault_driver(): string | null {
  const named = process.env.VANTO_VAULT_DRIVER;
  if (named) return named;
  const built = path.join(REPO, 'build', 'bin', 'vault-driver');
  return existsSync(built) ? built : null;
}

export type DriverLine = { command: string; args?: Record<string, unknown> } | { dialogAnswer: string | null };

/** Runs the lines against a vault in `dataDir`; gives one answer per command line. */
export function run_driver(driver: string, dataDir: string, lines: DriverLine[]): ({ ok: unknown } | { error: string })[] {
  const input = lines.map((l) => JSON.stringify(l)).join('\n') + '\n';
  const r = spawnSync(driver, ['--data-dir', dataDir], { input, encoding: 'utf8', timeout: 60_000 });
  if (r.status !== 0) throw new Error(`vault-driver failed (${r.status}): ${r.stderr}`);
  return r.stdout
    .split('\n')
    .filter((l) => l !== '')
    .map((l) => JSON.parse(l));
}
