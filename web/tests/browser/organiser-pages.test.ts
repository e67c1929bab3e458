// The organiser's pages in Chromium, signed in, against the fake service:
// staff with the mail-domain hint (and a post that gets no answer keeps
// what was typed), the registrations file fetched with the
// sign-in, and a payout account connected through onboarding on another
// origin, ready on return.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { start_fake_service, type FakeService } from '../../test/fake_service';
import { forward_api } from '../support/chromium';
import { open_website, type Website } from '../support/local_app';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const C = '2e4f6a8b-1c3d-4e5f-8a7b-9c0d1e2f3a4b';

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('the organiser’s pages, signed in', () => {
  let service: FakeService;
  let app: Website;
  let page: Page;
  let origin: string;

  beforeAll(async () => {
    service = await start_fake_service();
    const token = service.signIn('ada@example.org', 'Ada');
    const account = [...service.accounts.values()][0];
    service.pages.paidEntries = true;
    service.competitions.set(C, {
      id: C,
      name: 'Harbour Cup',
      starts: '2026-06-06',
      ends: '2026-06-06',
      venue: 'Dock Hall',
      owner: account.id,
      events: [{ id: 'e1', weapon: 'foil', gender: 'women', category: 'Senior' }],
    });
    service.pages.registrations.set(C, {
      currency: 'gbp',
      registrations: [
        { id: 'r1', eventId: 'e1', given: 'Zoë', family: 'Ångström', club: 'Lund', payerEmail: 'z@ex.org', status: 'confirmed', amount: 1500, refunded: 0 },
      ],
      waitlist: [],
      refundRequests: [],
      attentionOrders: [],
      totals: { confirmed: 1, gross: 1500, platformFee: 150, refunded: 0, net: 1350 },
    });
    app = await open_website(forward_api(service.origin));
    ({ page, origin } = app);
    await page.addInitScript(
      ([t, a]) => {
        Object.defineProperty(navigator, 'language', { get: () => 'en-GB' });
        localStorage.setItem('vanto-token', t);
        localStorage.setItem('vanto-account', a);
      },
      [token, JSON.stringify({ id: account.id, name: 'Ada', email: account.email })],
    );
  }, 60_000);

  afterAll(async () => {
    await app?.close();
    await service?.close();
  });

  const tabs = () => page.getByRole('navigation', { name: 'On this page' });

  it('invites an organiser, and points out an address one slip from a common domain', async () => {
    await page.goto(`${origin}/competitions/${C}#organisers`);
    await page.getByRole('heading', { level: 2, name: 'Organisers (1)' }).waitFor();
    expect(await tabs().getByRole('link').allTextContents()).toEqual(['Events', 'Timetable', 'Online entries', 'Registrations', 'Staff', 'Venue', 'Settings']);
    await page.getByLabel('Organiser email').fill('ann@gmial.com');
    await page.getByRole('button', { name: 'Add organiser' }).click();
    await page.getByRole('status').filter({ hasText: 'They can now run this competition' }).waitFor();
    await page.getByText('Did you mean ann@gmail.com? If so, take this one off and add that.').waitFor();
    expect(await page.getByLabel('Organiser email').inputValue()).toBe('');
  });

  it.each([
    ['no answer at all', 'vanto can’t be reached. Check the connection and try again.'],
    ['an answer that is not the service’s', 'vanto sent an answer this app can’t read. Try again in a moment.'],
  ])('keeps the address typed when a post gets %s', async (kind, problem) => {
    await page.route(`**/api/competitions/${C}`, (route) =>
      route.request().method() !== 'POST'
        ? route.continue()
        : kind === 'no answer at all'
          ? route.abort('connectionrefused')
          : route.fulfill({ status: 502, contentType: 'text/html', body: '<h1>Bad gateway</h1>' }),
    );
    try {
      await page.getByLabel('Organiser email').fill('bea@example.org');
      await page.getByRole('button', { name: 'Add organiser' }).click();
      await page.getByRole('alert').filter({ hasText: problem }).waitFor();
      expect(await page.getByLabel('Organiser email').inputValue()).toBe('bea@example.org');
      expect(new URL(page.url()).pathname).toBe(`/competitions/${C}`);
    } finally {
      await page.unrouteAll();
    }
  });

  it('downloads the registrations file with the sign-in, where a plain link is refused', async () => {
    const plain = await fetch(`${service.origin}/api/competitions/${C}/registrations?format=csv`);
    expect(plain.status).toBe(401);
    await tabs().getByRole('link', { name: 'Registrations' }).click();
    await page.getByRole('heading', { name: 'Registrations & payments' }).waitFor();
    const download = page.waitForEvent('download');
    await page.getByRole('link', { name: 'Download CSV' }).click();
    const file = await (await download).path();
    expect(readFileSync(file, 'utf8')).toBe('Given,Family,Status\r\nZoë,Ångström,confirmed\r\n');
  });

  it('sends a refund in minor units beside the amount typed', async () => {
    const row = page.getByRole('listitem').filter({ hasText: 'Zoë Ångström' });
    await row.getByText('Refund', { exact: true }).click();
    await row.getByLabel('Amount').fill('20');
    await row.getByRole('button', { name: 'Issue refund' }).click();
    await page.getByRole('alert').filter({ hasText: 'Enter a valid refund amount within the remaining paid balance.' }).waitFor();
    await row.getByLabel('Amount').fill('12.50');
    await row.getByRole('button', { name: 'Issue refund' }).click();
    await page.getByRole('status').filter({ hasText: 'Refund issued.' }).waitFor();
    expect(service.pages.posts.at(-1)?.fields).toMatchObject({ action: 'refund', registrationId: 'r1', amountMajor: '12.50', amount: '1250', withdraw: 'yes' });
  });

  it('connects a payout account through onboarding on another origin, ready on return', async () => {
    await page.goto(`${origin}/payouts/new`);
    await page.getByRole('heading', { level: 1, name: 'Add an organiser' }).waitFor();
    await page.getByLabel('Organiser name').fill('Harbour Fencing Club');
    await page.getByLabel('Country').selectOption('CH');
    expect(await page.getByLabel('Currency').inputValue()).toBe('chf');
    await page.getByRole('button', { name: 'Create organiser' }).click();
    await page.getByRole('heading', { level: 1, name: 'Harbour Fencing Club' }).waitFor();
    await page.getByText('Stripe setup incomplete').waitFor();
    await page.getByRole('button', { name: 'Connect with Stripe' }).click();
    await page.waitForURL((url) => url.origin === service.pages.onboardingOrigin);
    await page.getByRole('link', { name: 'Return to vanto' }).click();
    await page.waitForURL((url) => url.origin === origin && url.searchParams.get('connected') === '1');
    await page.getByText('Ready to take payments').waitFor();
    await page.getByRole('button', { name: 'View payouts & bank details' }).waitFor();
    await page.getByRole('button', { name: 'Refresh status' }).click();
    await page.getByRole('status').filter({ hasText: 'Status updated from Stripe.' }).waitFor();
    // The return was told to the service once; the fetch after the refresh was not.
    expect(service.pages.connectedFetches).toBe(1);
  });
});
