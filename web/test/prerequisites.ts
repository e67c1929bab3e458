// Suites that need a production build, the program's vault driver or a
// Chromium are skipped without them; the run says so instead of passing in
// silence. Runs once in vitest's own process, before the suites.
import { find_chromium } from '../tests/support/chromium';
import { find_vault_driver } from '../tests/support/vault-driver';
import { BUILD, has_web_build } from '../tests/support/web_build';

export default function prerequisites(): void {
  const missing: string[] = [];
  if (!has_web_build()) missing.push(`no production build in ${BUILD} (npm run build, or VANTO_WEB_OUT): the build, browser and LAN page suites are skipped`);
  if (find_vault_driver() === null)
    missing.push('no vault-driver (build the program, or VANTO_VAULT_DRIVER): the vault, LAN server and browser backup suites are skipped');
  if (find_chromium() === null) missing.push('no chromium on PATH: the browser suites will fail');
  for (const line of missing) process.stderr.write(`web tests: ${line}\n`);
}
