// The built application in Chromium as the maker's website serves it: on an
// origin of its own that is not a LAN address, with the fake service behind
// its /api/. A competition comes back from a backup the vault wrote, then the
// organiser signs in in three steps, the restored competition goes up to the
// account and the shell shows the account.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { start_fake_service, type FakeService } from '../../test/fake_service';
import { forward_api } from '../support/chromium';
import { open_website, type Website } from '../support/local_app';
import { find_vault_driver, run_driver } from '../support/vault-driver';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const DRIVER = find_vault_driver();
const R = '9d2c4b1a-6e5f-4a3b-8c7d-0e1f2a3b4c5d';
const EVENT = '1f2e3d4c-5b6a-4978-8a9b-0c1d2e3f4a5b';

describe.skipIf(DRIVER === null || !existsSync(path.join(BUILD, 'index.html')))('the built application on the website, with the service', () => {
  let dir: string;
  let service: FakeService;
  let app: Website;
  let page: Page;
  let origin: string;
  let backup: string;

  beforeAll(async () => {
    dir = mkdtempSync(path.join(tmpdir(), 'vanto-app-browser-'));
    // A competition as the vault keeps it, written out as a backup file.
    backup = path.join(dir, 'harbour.vanto');
    const at = '2026-06-06T08:30:00.000Z';
    const answers = run_driver(DRIVER!, path.join(dir, 'data'), [
      {
        command: 'vault_sync_meta',
        args: {
          competitionId: R,
          meta: {
            competition: { id: R, name: 'Harbour Cup', starts: '2026-06-06', ends: '2026-06-07', venue: 'Dock Hall' },
            events: [{ id: EVENT, weapon: 'sabre', gender: 'women', category: 'Senior' }],
          },
        },
      },
      {
        command: 'vault_log_append',
        args: {
          competitionId: R,
          entries: [
            { id: 'local.5e6f7a8b/000001', key: `event/${EVENT}/format`, value: 'standard', replaces: [], at },
            { id: 'local.5e6f7a8b/000002', key: `event/${EVENT}/fencer/a1b2c3d4`, value: { given: 'Zoë', family: 'Ångström' }, replaces: [], at },
          ],
        },
      },
      { dialogAnswer: backup },
      { command: 'vault_export_backup_file', args: { competitionId: R, suggestedName: 'harbour.vanto' } },
    ]);
    expect(answers.at(-1)).toEqual({ ok: { saved: true, path: backup } });

    service = await start_fake_service();
    app = await open_website(forward_api(service.origin));
    ({ page, origin } = app);
  }, 60_000);

  afterAll(async () => {
    await app?.close();
    await service?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const nav = () => page.getByRole('navigation', { name: 'Your competitions' });
  // The competition's entries as this browser keeps them, by id.
  const stored = () =>
    page.evaluate(
      (name) =>
        new Promise<[string, unknown][]>((resolve, reject) => {
          const open = indexedDB.open(name);
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const all = open.result.transaction('entries').objectStore('entries').getAll();
            all.onsuccess = () => (open.result.close(), resolve(all.result.map((e: { id: string; value: unknown }) => [e.id, e.value])));
          };
        }),
      `competition-${R}`,
    );

  it('restores the vault’s backup into this browser and lists it', async () => {
    await page.goto(`${origin}/competitions`);
    await page.getByText('You haven’t set up a competition yet.').waitFor();
    await nav().getByText('On this device only').waitFor();

    await page.locator('input[type=file]').setInputFiles(backup);
    const preview = page.getByRole('region', { name: 'Restore from backup (.vanto)' });
    await preview.getByText(/^Harbour Cup · 1 event · 2 entries \(saved /).waitFor();
    await preview.getByRole('button', { name: 'Restore competition' }).click();
    await page.waitForURL((url) => url.pathname === `/competitions/${R}`);
    await nav().getByRole('link', { name: 'Harbour Cup' }).waitFor();
    expect(await stored()).toEqual([
      ['local.5e6f7a8b/000001', 'standard'],
      ['local.5e6f7a8b/000002', { given: 'Zoë', family: 'Ångström' }],
    ]);

    await nav().getByRole('link', { name: 'Your competitions' }).click();
    const listed = page.getByRole('list', { name: 'Your competitions' }).getByRole('listitem');
    await listed.getByRole('heading', { level: 2, name: 'Harbour Cup' }).waitFor();
    expect(await listed.textContent()).toContain('Dock Hall');
    expect(service.requests).toEqual([]);
  });

  it('signs in in three steps, uploads the restored competition to the account and shows the account', async () => {
    const opener = nav().getByRole('button', { name: 'Sign in to sync and publish' });
    await opener.click();
    const dialog = page.getByRole('dialog', { name: 'Sign in' });
    await dialog.waitFor();
    expect(await dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    await dialog.getByLabel('Your email address').fill('ada@example.org');
    await dialog.getByRole('button', { name: 'Email me a code' }).click();

    await page.getByRole('dialog', { name: 'Check your email' }).getByText('We’ve sent a code to ada@example.org.', { exact: false }).waitFor();
    const codeField = page.getByLabel('The code from the email');
    await codeField.fill('000000');
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByText('That code is not right.').waitFor();
    expect(await codeField.getAttribute('aria-invalid')).toBe('true');
    expect(await page.locator(`#${await codeField.getAttribute('aria-describedby')}`).textContent()).toBe('That code is not right.');
    await codeField.fill(service.codes.get('ada@example.org')!);
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();

    const named = page.getByRole('dialog', { name: 'What’s your name?' });
    await named.getByLabel('Your name').fill('Ada Fencer');
    await named.getByRole('button', { name: 'Carry on' }).click();
    await named.waitFor({ state: 'detached' });

    await nav().getByText('Ada Fencer').waitFor();
    expect(await nav().getByRole('button', { name: 'Sign out' }).count()).toBe(1);
    // The upload: the service holds the competition now, and the list comes from the service.
    await expect.poll(() => service.competitions.get(R)?.name).toBe('Harbour Cup');
    const account = [...service.accounts.values()].find((a) => a.email === 'ada@example.org')!;
    expect(account.name).toBe('Ada Fencer');
    expect(service.competitions.get(R)).toMatchObject({ owner: account.id, venue: 'Dock Hall', starts: '2026-06-06', days: '2' });
    // Its entries now carry the account's device names.
    await expect.poll(async () => (await stored()).map(([id]) => id)).toEqual([`${account.id}.5e6f7a8b/000001`, `${account.id}.5e6f7a8b/000002`]);
    const listed = page.getByRole('list', { name: 'Your competitions' }).getByRole('listitem');
    await listed.getByRole('heading', { level: 2, name: 'Harbour Cup' }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('vanto-token'))).not.toBeNull();
  });

  it('signs out: the service forgets the token and the shell is signed out again', async () => {
    await nav().getByRole('button', { name: 'Sign out' }).click();
    await nav().getByText('On this device only').waitFor();
    expect(service.tokens.size).toBe(0);
    expect(await page.evaluate(() => [localStorage.getItem('vanto-token'), localStorage.getItem('vanto-account')])).toEqual([null, null]);
  });
});
