// Importing an event's fencers in Chromium, in local mode: files written by
// other programs in older encodings, the preview, a changed column role, the
// one batch, and the same file again after a reload.
import { existsSync } from 'node:fs';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { start_fake_service, type FakeService } from '../../test/fake_service';
import { forward_api } from '../support/chromium';
import { keep_local_competitions, local_competition, open_website, stored_entry_count, type Website } from '../support/local_app';
import { BUILD } from '../support/web_build';

vi.setConfig({ testTimeout: 30_000 });

const C = '5b1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f';
const E = '6c2e3f4a-5b6c-4d7e-9f8a-0b1c2d3e4f5a';

// Bytes as a Windows-1252 (or ISO-8859-1) file holds them.
const cp1252 = (s: string) => Buffer.from([...s].map((c) => ({ '’': 0x92, Œ: 0x8c })[c] ?? c.charCodeAt(0)));

const FIE_XML = cp1252(
  [
    '<?xml version="1.0" encoding="ISO-8859-1"?>',
    '<BaseCompetitionIndividuelle Arme = "S" Sexe="F">',
    '<Tireurs>',
    `<Tireur ID="1" Nom\t=\t'DUPRÉ' Prenom="Hélène" Club="Cercle d&apos;Escrime" Nation="FRA" Licence="111" Classement="2"/>`,
    '<Tireur ID="2" Nom="Ångström" Prenom="Zoë" Club="Lund" Nation="SWE" Licence="222"/>',
    '</Tireurs>',
    '</BaseCompetitionIndividuelle>',
  ].join('\r\n'),
);
const CSV = cp1252('Nom;Prénom;Club;Points\r\nDE LA TOUR;Anaïs;Salle d’Armes;12\r\nMÜLLER;Jürgen;Cercle Œdipe;7\r\n');

describe.skipIf(!existsSync(path.join(BUILD, 'index.html')))('importing fencers on the event page', () => {
  let service: FakeService;
  let app: Website;
  let page: Page;
  let origin: string;

  beforeAll(async () => {
    service = await start_fake_service();
    app = await open_website(forward_api(service.origin));
    ({ page, origin } = app);
    // A competition of this laptop's own, with one event.
    const event = { id: E, weapon: 'foil', gender: 'women', category: 'Senior', mode: 'standing', participants: 'individual', format: 'standard' };
    await keep_local_competitions(page, [local_competition({ id: C, events: [event] })]);
  }, 60_000);

  afterAll(async () => {
    await app?.close();
    await service?.close();
  });

  const stored = () => stored_entry_count(page, C);
  const preview = () => page.getByRole('region', { name: 'Fencers in the list' });
  const upload = (name: string, buffer: Buffer) =>
    page.getByLabel('Choose a file (FIE XML, FFF, CSV or text)').setInputFiles({ name, mimeType: 'application/octet-stream', buffer });
  const report = () => page.getByRole('status').filter({ hasText: 'Added' });

  it('reads an ISO-8859-1 FIE XML file with its accents and warns of its weapon', async () => {
    await page.goto(`${origin}/competitions/${C}/events/${E}`);
    await page.getByRole('heading', { level: 1, name: 'Senior Women’s Foil' }).waitFor();
    await page.getByText('0 here of 0 entered').waitFor();
    await upload('entries.xml', FIE_XML);
    await preview().getByText('FIE XML', { exact: true }).waitFor();
    await preview().getByRole('cell', { name: 'Hélène DUPRÉ' }).waitFor();
    await preview().getByRole('cell', { name: 'Zoë ÅNGSTRÖM' }).waitFor();
    await preview().getByText('This file says it’s for women’s sabre. Check it’s the right event before importing.').waitFor();
    expect(await preview().getByRole('list', { name: 'What the import would do' }).getByRole('listitem').allTextContents()).toEqual([
      '2 new',
      '0 updated',
      '0 unchanged',
      '0 to check',
    ]);
    await preview().getByRole('button', { name: 'Import' }).click();
    await report().getByText('Added 2 fencers.').waitFor();
    await page.getByText('0 here of 2 entered').waitFor();
  });

  it('reads a Windows-1252 CSV file, takes a changed column role and imports in one batch', async () => {
    const before = await stored();
    await upload('entries.csv', CSV);
    await preview().getByText('CSV', { exact: true }).waitFor();
    await preview().getByText('Prénom', { exact: true }).waitFor();
    await preview().getByRole('cell', { name: 'Salle d’Armes' }).waitFor();
    expect(await preview().getByLabel('What column Prénom holds').inputValue()).toBe('given');
    expect(await preview().getByLabel('What column Nom holds').inputValue()).toBe('name');
    const points = preview().getByLabel('What column Points holds');
    expect(await points.inputValue()).toBe('ignore');
    await points.selectOption({ label: 'Ranking' });
    await preview().getByRole('button', { name: 'Import' }).click();
    await report().getByText('Added 2 fencers.').waitFor();
    await page.getByText('0 here of 4 entered').waitFor();
    await expect.poll(stored).toBe(before + 2);
  });

  it('after a reload, reports the same file as already entered and writes nothing', async () => {
    await page.reload();
    await page.getByText('0 here of 4 entered').waitFor();
    // With fencers entered the import is folded away.
    await page.getByText('Import fencers', { exact: true }).click();
    const before = await stored();
    await upload('entries.csv', CSV);
    await preview().getByLabel('What column Points holds').selectOption({ label: 'Ranking' });
    expect(await preview().getByRole('list', { name: 'What the import would do' }).getByRole('listitem').allTextContents()).toEqual([
      '0 new',
      '0 updated',
      '2 unchanged',
      '0 to check',
    ]);
    await preview().getByRole('button', { name: 'Import' }).click();
    await report().getByText('Added 0 fencers; 2 already entered (Anaïs DE LA TOUR, Jürgen MÜLLER).').waitFor();
    expect(await stored()).toBe(before);
  });

  it('says a pasted list, not a file, holds nobody', async () => {
    await page.getByRole('tab', { name: 'Paste a list' }).click();
    // One line of headings and no fencer under them.
    await page.getByLabel('One fencer on each line').fill('Name;Club');
    await page.getByText('No fencers found in that list. Put one fencer on each line.').waitFor();
    expect(await page.getByText('No fencers found in that file.').count()).toBe(0);
  });
});
