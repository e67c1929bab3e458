// A team event's Teams tab in Chromium, in local mode: teams added by hand
// and from a pasted list, a squad pasted, seeding, check-in, and captain
// access whose QR codes read back as the team's link; all of it still there
// after a reload.
import { existsSync } from 'node:fs';
import path from 'node:path';

import decodeQR from '@paulmillr/qr/decode.js';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { start_fake_service, type FakeService } from '../../test/fake_service';
import { forward_api } from '../support/chromium';
import { keep_local_competitions, local_competition, open_website, type Website } from '../support/local_app';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const C = '7d3f4a5b-6c7d-4e8f-9a0b-1c2d3e4f5a6b';
const E = '8e4a5b6c-7d8e-4f9a-8b1c-2d3e4f5a6b7c';

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('the Teams tab of a team event', () => {
  let service: FakeService;
  let app: Website;
  let page: Page;
  let origin: string;

  beforeAll(async () => {
    service = await start_fake_service();
    app = await open_website(forward_api(service.origin));
    ({ page, origin } = app);
    const event = { id: E, weapon: 'epee', gender: 'women', category: 'Senior', mode: 'standing', participants: 'team', format: 'relay' };
    await keep_local_competitions(page, [local_competition({ id: C, country: 'GBR', events: [event] })]);
  }, 60_000);

  afterAll(async () => {
    await app?.close();
    await service?.close();
  });

  const row = (team: string) => page.getByRole('row').filter({ has: page.getByRole('cell', { name: team, exact: true }) });
  const dialog = () => page.getByRole('dialog', { name: 'Captain access & team codes' });
  /** The QR drawn under that name, read back from its pixels. */
  const read_qr = async (name: string) => {
    const image = await page.getByRole('img', { name }).evaluate(async (svg) => {
      const scale = 4;
      const size = (svg as SVGSVGElement).viewBox.baseVal.width * scale;
      const img = new Image();
      img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(svg))}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = size + 8 * scale;
      const g = canvas.getContext('2d')!;
      g.fillStyle = '#fff';
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.imageSmoothingEnabled = false;
      g.drawImage(img, 4 * scale, 4 * scale, size, size);
      const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
      let dark = '';
      for (let i = 0; i < data.length; i += 4) dark += data[i] < 128 ? '1' : '0';
      return { size: canvas.width, dark };
    });
    const data = new Uint8Array(image.dark.length * 4).fill(255);
    for (let i = 0; i < image.dark.length; i++) if (image.dark[i] === '1') data.fill(0, i * 4, i * 4 + 3);
    return decodeQR({ width: image.size, height: image.size, data });
  };

  it('adds a team by hand and pastes its squad', async () => {
    await page.goto(`${origin}/competitions/${C}/events/${E}`);
    await page.getByRole('heading', { level: 1, name: 'Senior Women’s Épée' }).waitFor();
    await page.getByRole('heading', { name: 'Teams' }).waitFor();
    await page.getByRole('button', { name: 'Add a team' }).click();
    const form = page.getByRole('form', { name: 'Add a team' });
    await form.getByLabel('Team name').fill('Salle Paul');
    await form.getByLabel('Club').fill('Salle Paul FC');
    await form.getByLabel('Nation').fill('gbr');
    await form.getByRole('button', { name: 'Add team' }).click();
    await row('Salle Paul').waitFor();
    expect(await row('Salle Paul').getByRole('cell', { name: 'GBR', exact: true }).count()).toBe(1);

    await page.getByRole('button', { name: 'Squad of Salle Paul' }).click();
    const squad = page.getByRole('group', { name: 'Squad of Salle Paul' });
    await squad.getByText('No fencers in this squad yet. Add 3 starters (plus optional reserve) below.').waitFor();
    await squad.getByLabel('Paste names').fill('LEE Ann\nBo Lind; Cy Moor');
    await squad.getByRole('button', { name: 'Add squad' }).click();
    await squad.getByRole('cell', { name: 'Ann LEE', exact: true }).waitFor();
    expect(await squad.getByRole('checkbox', { checked: true }).count()).toBe(3);
    expect(await row('Salle Paul').getByRole('cell', { name: '3', exact: true }).count()).toBe(1);
  });

  it('imports a pasted list, seeds the teams and checks one in', async () => {
    await page.getByRole('button', { name: 'Import teams' }).click();
    await page.getByRole('tab', { name: 'Paste list' }).click();
    await page
      .getByLabel('One team per line, like: Salle Paul (GBR): Ann Lee, Bo Lind')
      .fill('Lund (SWE, #1): Zoë Ångström, Eva Berg\nSalle Paul: Dee Dunn\nOrly (FRA): Jean Martin');
    const preview = page.getByRole('region', { name: 'Teams in the list' });
    await preview.getByText('2 new teams, 4 fencers ready to import').waitFor();
    await preview.getByText('1 already entered (new members will be added)').waitFor();
    await preview.getByRole('button', { name: 'Import 2 teams' }).click();
    await page.getByText('Imported 2 teams and 4 fencers.').waitFor();
    await row('Orly').waitFor();
    expect(await row('Salle Paul').getByRole('cell', { name: '4', exact: true }).count()).toBe(1);

    await page.getByRole('button', { name: 'Seed from top-3 rankings' }).click();
    await page.getByText('Teams seeded.').waitFor();
    // Lund brought its own seed; the others have no ranked member.
    expect(await row('Lund').getByRole('cell', { name: '1', exact: true }).count()).toBe(1);

    await page.getByLabel('Lund is here').check();
    await page.getByText('1 here of 3 teams').waitFor();
    await page.getByLabel('Sort by').selectOption({ label: 'Seeding' });
    expect((await page.getByRole('row').allTextContents()).slice(1, 2).join()).toContain('Lund');
  });

  it('gives every team a code in captain access, whose QR reads as the team link until the code is rotated', async () => {
    await page.getByRole('button', { name: 'Captain access' }).click();
    await dialog().getByText('One QR for the whole venue').waitFor();
    const code = dialog().getByRole('row').filter({ hasText: 'Orly' }).locator('td.code');
    await expect.poll(async () => (await code.textContent())?.trim() ?? '').toMatch(/^[A-HJ-NP-Z2-9]{4}$/);
    const before = (await code.textContent())!.trim();
    expect(await read_qr('Captain check-in portal')).toBe(`${origin}/captain/${C}?event=${E}`);

    await dialog().getByRole('button', { name: 'Show the QR of Orly' }).click();
    const link = await read_qr('QR code of Orly’s captain link');
    const url = new URL(link);
    expect([url.origin + url.pathname, [...url.searchParams.keys()].join(), url.searchParams.get('event'), url.searchParams.get('code')]).toEqual([
      `${origin}/captain/${C}`,
      'event,team,code',
      E,
      before,
    ]);
    await dialog().getByRole('button', { name: 'Rotate code' }).click();
    await expect.poll(async () => (await dialog().getByLabel('Team code').textContent())?.trim()).not.toBe(before);
    const after = (await dialog().getByLabel('Team code').textContent())!.trim();
    await expect.poll(() => read_qr('QR code of Orly’s captain link')).toBe(link.replace(`code=${before}`, `code=${after}`));
    await dialog().getByRole('button', { name: '← All teams' }).click();
    await dialog().getByRole('button', { name: 'Close' }).first().click();
  });

  it('keeps the teams, squads, seeds and codes after a reload', async () => {
    await page.reload();
    await row('Orly').waitFor();
    await page.getByText('1 here of 3 teams').waitFor();
    expect(await row('Lund').getByRole('cell', { name: '1', exact: true }).count()).toBe(1);
    expect(await row('Salle Paul').getByRole('cell', { name: '4', exact: true }).count()).toBe(1);
    expect((await row('Orly').locator('td.code').textContent())?.trim()).toMatch(/^[A-HJ-NP-Z2-9]{4}$/);
  });
});
