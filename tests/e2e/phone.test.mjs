// The pages on a phone: a 390 x 844 screen. Nothing but the generated tables (which scroll
// sideways in their boxes) may be wider than the screen, and every button stays reachable.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Browser, kPhone } from './lib/browser.mjs';
import { Installation, missingPrerequisites } from './lib/installation.mjs';
import { expectPage, layoutProblems, press, pressButton } from './lib/pages.mjs';

const missing = missingPrerequisites();
const kSkip = missing.length ? `missing: ${missing.join(', ')}` : false;

describe('the pages on a phone', { skip: kSkip, timeout: 600_000 }, () => {
  let office;
  let browser;
  let page;

  before(async () => {
    office = await Installation.start({ name: 'phone' });
    browser = await Browser.open({ viewport: kPhone, isMobile: true });
    page = browser.page;
  });

  after(async () => {
    await browser?.close();
    const problems = (await office?.stop()) ?? [];
    assert.deepEqual(problems, [], 'the installation shut down with problems');
  });

  const begin = async (command) => {
    await page.goto(office.url('/scripts/agendo.exe/root'));
    return pressButton(page, command);
  };
  const customer = async (number, command) => {
    await begin('Kunden');
    const shown = await press(page, `div.data input[name="Kunde"][value="${number}"]`);
    return command ? pressButton(page, command) : shown;
  };

  // Each page: how to reach it (from a fresh login page), and its title.
  const kPages = [
    ['login', async () => page.goto(office.url('/scripts/agendo.exe/root')), 'Anmelden'],
    ['termine', async () => begin('Termine'), 'Termine'],
    ['neuer-termin', async () => { await begin('Termine'); return pressButton(page, 'Neuer Termin'); }, 'Neuer Termin'],
    ['kunden', async () => begin('Kunden'), 'Kunden'],
    ['adressen', async () => begin('Adressen'), 'Adressen'],
    ['kunde', async () => customer(1), 'Kunde'],
    ['dokumente', async () => customer(1, 'Dokumente'), 'Dokumente'],
    ['vertraege', async () => customer(1, 'Verträge'), 'Verträge'],
    ['vertrag', async () => {
      await customer(1, 'Verträge');
      return press(page, 'div.data input[name="Vertrag"]');
    }, 'Vertrag'],
    ['adresse-bearbeiten', async () => customer(1, 'Adresse bearbeiten'), 'Adresse'],
    ['neue-adresse', async () => begin('Neue Adresse'), 'Adresse'],
  ];

  for (const [name, open, title] of kPages) {
    test(`${name} fits the screen`, async () => {
      const response = await open();
      await expectPage(browser, response, title);
      await browser.screenshot(`phone-${name}`);
      assert.deepEqual(await layoutProblems(page), []);
    });
  }
});
