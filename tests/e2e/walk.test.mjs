// A field employee's day with Tessaro Online, in a real browser against the real installation:
// Debian's Apache started by the launcher's headless mode, serving agendo over a demo office.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Browser } from './lib/browser.mjs';
import { artifactsDir, Installation, missingPrerequisites } from './lib/installation.mjs';
import { addDays, germanDate, isoDate, planCellDate, readTable } from './lib/office.mjs';
import { pageKinds } from './lib/page_kinds.mjs';
import {
  button, dataRows, expectModuleHeaders, expectPage, kModulePolicy, kSecurityHeaders, kTransportSecurity, kStaticPolicy, press,
  pressButton, securityHeaders,
} from './lib/pages.mjs';

const missing = missingPrerequisites();
const kSkip = missing.length ? `missing: ${missing.join(', ')}` : false;

describe('a field employee in the browser', { skip: kSkip, timeout: 600_000 }, () => {
  let office;
  let browser;
  let page;
  const today = new Date();
  const stamp = String(Date.now() % 100000);
  const appointmentText = `E2E-Termin ${stamp} Vertragsgespräch Größe`;
  const newName = `E2E-Neumann-${stamp}`;

  // Each step after the login begins from the login page (prefilled with the demo account) and
  // the button that leads where the step starts, so that one failing step does not take the
  // next ones down with it.
  async function begin(command) {
    await page.goto(office.url('/scripts/agendo.exe/root'));
    return pressButton(page, command);
  }
  async function openCustomer(number) {
    await begin('Kunden');
    return press(page, `div.data input[name="Kunde"][value="${number}"]`);
  }

  before(async () => {
    office = await Installation.start({ name: 'walk' });
    browser = await Browser.open();
    page = browser.page;
  });

  after(async () => {
    await browser?.close();
    const problems = (await office?.stop()) ?? [];
    assert.deepEqual(problems, [], 'the installation shut down with problems');
  });

  test('first visit: the start page leads to the login page with the demo account', async () => {
    const start = await page.goto(office.url('/index.htm'));
    assert.equal(start.status(), 200);
    await browser.screenshot('01-start');
    const login = await press(page, 'a.button:text("Anmelden")');
    await expectPage(browser, login, 'Anmelden');
    assert.equal(await page.inputValue('#Benutzer'), 'DEMO');
    assert.equal(await page.inputValue('#Password'), 'GAST');
    assert.equal((await page.textContent('p.message')).trim(),
      'Sie müssen einen Benutzernamen und ein Paßwort eingeben!!!');
    await browser.screenshot('02-login');
  });

  test('a wrong password shows the login page with its message', async () => {
    await page.fill('#Password', 'falsch');
    const answer = await pressButton(page, 'Termine');
    await expectPage(browser, answer, 'Anmelden');
    assert.equal((await page.textContent('p.message')).trim(),
      'Benutzername oder Paßwort nicht korrekt. Verwenden Sie zu Testzwecken DEMO / GAST.');
    assert.equal(await page.inputValue('#Benutzer'), 'DEMO');
    await browser.screenshot('03-login-wrong-password');
    assert.match(office.accessLog, /;DEMO;;127\.0\.0\.1;/);
  });

  test('login shows the appointment plan, and a date range narrows it', async () => {
    await page.fill('#Password', 'GAST');
    const plan = await pressButton(page, 'Termine');
    await expectPage(browser, plan, 'Termine');
    assert.equal(await page.textContent('header .who'), 'DEMO');
    assert.equal(await page.inputValue('#TerminBeginn'), germanDate(today));
    assert.equal(await page.inputValue('#Ende'), germanDate(addDays(today, 30)));
    await browser.screenshot('04-termine');

    const from = addDays(today, 1);
    const to = addDays(today, 7);
    await page.fill('#TerminBeginn', germanDate(from));
    await page.fill('#Ende', germanDate(to));
    const narrowed = await press(page, 'p.range input[type="submit"]');
    await expectPage(browser, narrowed, 'Termine');
    assert.equal(await page.inputValue('#TerminBeginn'), germanDate(from));
    assert.equal(await page.inputValue('#Ende'), germanDate(to));

    const rows = await dataRows(page);
    const expected = readTable(office, 'Termin.db')
      .filter((a) => a.Mitarbeiter === '1' && a.Datum >= isoDate(from) && a.Datum <= isoDate(to));
    assert.ok(expected.length > 0, 'the demo office has appointments of DEMO in the coming week');
    assert.deepEqual(rows.map((r) => [planCellDate(r[0]), r[1], r[3], r[4]]),
      expected.map((a) => [a.Datum, a.Zeit.slice(0, 5), a.KundenNr, a.Termin]));
    assert.match(office.accessLog, /;DEMO; KORREKT ;Termine;127\.0\.0\.1;/);
  });

  test('"Neuer Termin" -> save -> the appointment is listed', async () => {
    await begin('Termine');
    const form = await pressButton(page, 'Neuer Termin');
    await expectPage(browser, form, 'Neuer Termin');
    assert.equal(await page.inputValue('#Datum'), germanDate(today));
    assert.match(await page.inputValue('#Zeit'), /^\d\d:\d\d$/);
    assert.equal(await page.inputValue('#KundenNr'), '');  // from the plan: no address offered
    await browser.screenshot('05-neuer-termin');

    const day = addDays(today, 2);
    await page.fill('#Datum', germanDate(day));
    await page.fill('#Zeit', '06:17');
    await page.fill('#Zeitbis', '07:05');
    await page.fill('#KundenNr', '1');
    await page.fill('#Termin', appointmentText);
    await page.check('#AlarmON');
    const saved = await pressButton(page, 'Speichern');
    await expectPage(browser, saved, 'Termine');
    const rows = await dataRows(page);
    const row = rows.find((r) => r[4] === appointmentText);
    assert.ok(row, `the new appointment is listed:\n${rows.map((r) => r.join(' | ')).join('\n')}`);
    assert.deepEqual(row.slice(0, 4), [row[0], '06:17', '07:05', '1']);
    assert.equal(planCellDate(row[0]), isoDate(day));

    const stored = readTable(office, 'Termin.db').filter((a) => a.Termin === appointmentText);
    assert.equal(stored.length, 1);
    assert.deepEqual([stored[0].Datum, stored[0].Zeit, stored[0].Mitarbeiter, stored[0].KundenNr, stored[0].Zeitbis,
      stored[0].Alarm, stored[0].Fahrt], [isoDate(day), '06:17:00', '1', '1', '07:05:00', 'true', 'false']);
  });

  test('customer list with a name filter', async () => {
    const list = await begin('Kunden');
    await expectPage(browser, list, 'Kunden');
    const info = await page.textContent('p.info');
    assert.match(info, /Priorität: 3/);
    assert.match(info, /Kundenbereich DEMO : 1 bis 99999/);
    const addresses = readTable(office, 'Adressen.db');
    const customers = addresses.filter((a) => a.Aktiv === 'true' && Number(a.KundenNr) >= 1)
      .sort((a, b) => Number(a.KundenNr) - Number(b.KundenNr));
    const rows = await dataRows(page, 0);
    assert.deepEqual(rows.map((r) => r[1]), customers.map((a) => a.KundenNr));
    await browser.screenshot('06-kunden');

    const wanted = customers[0].Name;
    await page.fill('#NameFilter', wanted);
    const filtered = await press(page, 'p.filter button[type="submit"]');
    await expectPage(browser, filtered, 'Kunden');
    assert.equal(await page.inputValue('#NameFilter'), wanted);
    const shown = await dataRows(page, 0);
    assert.deepEqual(shown.map((r) => r[0]),
      customers.filter((a) => a.Name.includes(wanted)).map((a) => a.LftNr));
    assert.ok(shown.every((r) => r[2].includes(wanted)));
    await browser.screenshot('07-kunden-filter');
  });

  // The quick search narrows the shown rows while one types: every word, in any order, without
  // regard to case or accents, in the row's text or its address number; Enter sends nothing.
  const shownRows = () => page.locator('div[data-list="adressen"] tr').evaluateAll((rows) =>
    rows.slice(1).filter((r) => !r.hidden && r.offsetParent !== null).map((r) => r.cells[0].querySelector('input').value));
  const plain = (text) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  for (const [command, filter] of [
    ['Kunden', (a) => a.Aktiv === 'true' && Number(a.KundenNr) >= 1],
    ['Adressen', (a) => a.Aktiv === 'true' && a.KundenNr === '0' && a.Mitarbeiter === '1'],
  ]) {
    test(`${command}: the quick search narrows the list while typing`, async () => {
      await expectPage(browser, await begin(command), command);
      const listed = readTable(office, 'Adressen.db').filter(filter);
      // Every row is on the page; the first 40 are shown, the others as the list is scrolled.
      assert.equal((await dataRows(page, 0)).length, listed.length);
      const all = await shownRows();
      assert.equal(all.length, Math.min(listed.length, 40));
      assert.equal(await page.isVisible('#Schnellsuche'), true);
      // A town written without its accents and in capitals, and a second word from the name.
      const wanted = listed.find((a) => /[^\x00-\x7f]/.test(a.Stadt)) ?? listed[0];
      const query = `${plain(wanted.Stadt).toUpperCase()} ${plain(wanted.Name).slice(0, 3)}`;
      await page.locator('#Schnellsuche').pressSequentially(query, { delay: 10 });
      await page.waitForFunction((n) => document.getElementById('SchnellsucheTreffer').textContent.endsWith(`von ${n}`), listed.length);
      const expected = listed.filter((a) => query.toLowerCase().split(' ').every((w) =>
        plain(`${a.LftNr} ${a.KundenNr} ${a.Vorname} ${a.Name} ${a.Anschrift1} ${a.Land}-${a.PLZ} ${a.Stadt}`).includes(w) ||
        plain(Object.values(a).join(' ')).includes(w)));
      const shown = await shownRows();
      assert.ok(shown.includes(wanted.LftNr), `${query} shows ${wanted.Name}`);
      assert.ok(shown.length <= expected.length && shown.length < all.length, `${query}: ${shown.length} rows`);
      assert.equal(await page.textContent('#SchnellsucheTreffer'), `${shown.length} von ${listed.length}`);
      await browser.screenshot(`quick-search-${command.toLowerCase()}`);
      // Enter does not send the form; emptying the box shows every row again.
      await page.evaluate(() => { window.__samePage = true; });
      await page.locator('#Schnellsuche').press('Enter');
      assert.equal(await page.evaluate(() => window.__samePage), true);
      await page.fill('#Schnellsuche', '');
      await page.waitForFunction(() => document.getElementById('SchnellsucheTreffer').textContent === '');
      assert.deepEqual(await shownRows(), all);
    });
  }

  test('without JavaScript the quick search stays hidden and the name filter narrows the list', async () => {
    const plainBrowser = await Browser.open({ javaScriptEnabled: false });
    try {
      await plainBrowser.page.goto(office.url('/scripts/agendo.exe/root'));
      await pressButton(plainBrowser.page, 'Kunden');
      assert.equal(await plainBrowser.page.isVisible('#Schnellsuche'), false);
      const customers = readTable(office, 'Adressen.db').filter((a) => a.Aktiv === 'true' && Number(a.KundenNr) >= 1);
      const wanted = customers[1].Name;
      await plainBrowser.page.fill('#NameFilter', wanted);
      await press(plainBrowser.page, 'p.filter button[type="submit"]');
      assert.deepEqual((await dataRows(plainBrowser.page, 0)).map((r) => r[0]),
        customers.filter((a) => a.Name.includes(wanted)).sort((a, b) => Number(a.KundenNr) - Number(b.KundenNr)).map((a) => a.LftNr));
    } finally {
      await plainBrowser.close();
    }
  });

  test('customer page of one customer with its appointments', async () => {
    const customerPage = await openCustomer(1);
    await expectPage(browser, customerPage, 'Kunde');
    const rows = await dataRows(page, 0);
    assert.equal(rows.length, 1);
    const address = readTable(office, 'Adressen.db').find((a) => a.LftNr === '1');
    assert.equal(rows[0][0], '1');
    assert.equal(rows[0][1], address.KundenNr);
    assert.equal(rows[0][2], `${address.Vorname} ${address.Name}`);
    assert.equal(await page.locator('input[type="hidden"][name="LftNr"]').getAttribute('value'), '1');
    const plan = await dataRows(page, 1);
    assert.ok(plan.some((r) => r[4] === appointmentText), 'the new appointment is on the customer page');
    assert.ok(plan.every((r) => r[3] === '1'), 'only appointments with this address');
    await browser.screenshot('08-kunde');
  });

  test('the trash link deletes an appointment', async () => {
    await openCustomer(1);
    const row = page.locator('div.data').nth(1).locator('tr', { hasText: appointmentText });
    // After the question whether to delete it, answered "OK".
    browser.dialogAnswer = 'accept';
    let answer;
    try {
      answer = await press(page, `div.data >> nth=1 >> tr:has-text("${appointmentText}") a[href^="javascript:loeschen"]`);
    } finally {
      browser.dialogAnswer = 'dismiss';
    }
    assert.deepEqual(browser.dialogs.splice(0), [`confirm: Termin am ${germanDate(addDays(today, 2))} um 06:17 Uhr löschen?`]);
    await expectPage(browser, answer, 'Kunde');
    assert.equal(await row.count(), 0, 'the appointment is gone from the page');
    assert.equal(readTable(office, 'Termin.db').filter((a) => a.Termin === appointmentText).length, 0);
    // The page shown is still the customer's.
    assert.equal((await dataRows(page, 0))[0][0], '1');
  });

  test('documents: the list and downloads with the file\'s bytes and headers', async () => {
    await openCustomer(1);
    const list = await pressButton(page, 'Dokumente');
    await expectPage(browser, list, 'Dokumente');
    const documents = readTable(office, 'post.db').filter((d) => d.LftNr === '1');
    const rows = await dataRows(page, 1);
    assert.deepEqual(rows.map((r) => [r[0], r[2], r[4]]), documents.map((d) => [d.Nummer, d.Art, d.Betreff]));
    await browser.screenshot('09-dokumente');

    const fileName = (d) => `${d.LftNr.padStart(5)}${d.Nummer.padStart(3)}.${d.Art}`.replaceAll(' ', '_');
    const kExpected = { PDF: ['application/pdf', 'inline'], TXT: ['text/plain', 'attachment'],
      DOC: ['application/msword', 'attachment'] };
    for (const art of ['TXT', 'PDF']) {
      const document = documents.find((d) => d.Art === art);
      assert.ok(document, `address 1 has a ${art} document`);
      const name = fileName(document);
      const bytes = readFileSync(join(office.dataFolder, 'post', name));
      const downloaded = page.waitForEvent('download', { timeout: 5_000 }).catch(() => null);
      const responded = page.waitForResponse((r) => (r.request().postData() ?? '').includes(`Datei=${document.Nummer}`));
      await page.click(`input[name="Datei"][value="${document.Nummer}"]`);
      const response = await responded;
      const headers = response.headers();
      const [type, disposition] = kExpected[art];
      assert.equal(response.status(), 200);
      assert.equal(headers['content-type'].split(';')[0], type);
      assert.equal(headers['content-disposition'], `${disposition}; filename="${name}"`);
      assert.equal(headers['cache-control'], 'private, no-store');
      assert.equal(headers.title, name);
      // The browser saves both (PDFs too: the profile opens them outside the browser).
      const download = await downloaded;
      assert.ok(download, `${name} arrives as a download`);
      assert.equal(download.suggestedFilename(), name);
      const body = readFileSync(await download.path());
      assert.ok(body.equals(bytes), `${name}: ${body.length} bytes sent, the file has ${bytes.length}`);
    }
    assert.equal(await page.title(), 'Tessaro Online – Dokumente');
  });

  test('contracts: new, change company and reload, save, list', async () => {
    await openCustomer(1);
    const list = await pressButton(page, 'Verträge');
    await expectPage(browser, list, 'Verträge');
    const contracts = readTable(office, `${today.getFullYear()}/vertrags.db`).filter((c) => c.LftNr === '1');
    const active = contracts.filter((c) => c.Aktiv === 'true');
    assert.deepEqual((await dataRows(page, 1)).map((r) => r[0]), active.map((c) => c.VertNr));
    await browser.screenshot('10-vertraege');

    const created = await pressButton(page, 'Neuer Vertrag');
    await expectPage(browser, created, 'Vertrag');
    const number = String(Math.max(...contracts.map((c) => Number(c.VertNr))) + 1);
    assert.equal(await page.inputValue('input[name="VertNr"]'), number);
    await browser.screenshot('11-vertrag-neu');

    // A company with several lines: choosing it stores it and shows the form again ("Vertrag
    // laden"), whose line box then offers that company's lines.
    const lines = readTable(office, `${today.getFullYear()}/gesell.db`);
    const company = lines.find((l) => lines.filter((o) => o.Gesell === l.Gesell).length >= 3).Gesell;
    const companyLines = lines.filter((l) => l.Gesell === company);
    const [reloaded] = await Promise.all([page.waitForNavigation(),
      page.selectOption('select[name="Gesell"]', company)]);
    await expectPage(browser, reloaded, 'Vertrag');
    assert.equal(await page.inputValue('select[name="Gesell"]'), company);
    // The new contract has no line yet: the box offers (and marks) that empty value first, so
    // that the form posted back stores no line the employee did not choose.
    assert.deepEqual(await page.locator('select[name="Sparte"] option').evaluateAll((o) => o.map((x) => x.value)),
      ['', ...companyLines.map((l) => l.Sparte)]);
    assert.equal(await page.inputValue('select[name="Sparte"]'), '');
    const line = companyLines[1];
    await Promise.all([page.waitForNavigation(), page.selectOption('select[name="Sparte"]', line.Sparte)]);
    assert.equal(await page.inputValue('select[name="Sparte"]'), line.Sparte);
    const labels = await page.locator('div.data').nth(1).locator('table').last().evaluate((t) =>
      [...t.querySelectorAll('td[bgcolor]')].map((c) => c.innerText.trim()).filter(Boolean));
    const expectedLabels = Array.from({ length: 15 }, (_, i) => line[`RisikoFeld${i + 1}`]).filter(Boolean);
    assert.deepEqual(labels, expectedLabels);
    await browser.screenshot('12-vertrag-geladen');

    await page.fill('input[name="Objekt"]', `E2E-Objekt ${stamp}`);
    await page.fill('input[name="Scheinnr"]', `E2E-${stamp}`);
    const saved = await pressButton(page, 'Vertrag speichern');
    await expectPage(browser, saved, 'Verträge');
    const row = (await dataRows(page, 1)).find((r) => r[0] === number);
    assert.ok(row, 'the new contract is listed');
    assert.deepEqual([row[1], row[2], row[5], row[7]], [company, line.Sparte, `E2E-${stamp}`, `E2E-Objekt ${stamp}`]);
    await browser.screenshot('13-vertraege-gespeichert');
    const journal = readTable(office, 'Webline.db')
      .filter((j) => j.LftNr === '1' && j.Bezeichnung === 'Vertrag' && j.Nummer === number);
    assert.equal(journal.length, 1);
    assert.equal(journal[0].Benutzer, 'DEMO');
  });

  test('"Neue Adresse" -> save -> its customer page', async () => {
    await begin('Kunden');
    const form = await pressButton(page, 'Neue Adresse');
    await expectPage(browser, form, 'Adresse');
    assert.equal(await page.inputValue('#Name'), '');
    assert.equal(await page.locator('input[type="hidden"][name="LftNr"]').getAttribute('value'), '0');
    await page.selectOption('select[name="Anrede"]', 'Frau');
    await page.fill('#Name', newName);
    await page.fill('#Vorname', 'Erika');
    await page.fill('#Anschrift1', 'Lindenstraße 7');
    await page.fill('input[name="PLZ"]', '10115');
    await page.fill('input[name="Stadt"]', 'Berlin');
    await page.fill('input[name="Vorwahl1"]', '030');
    await page.fill('input[name="Telefon1"]', '1234567');
    await page.fill('#Email', 'erika@example.com');
    await page.fill('#Internet', 'www.example.com');
    await page.fill('#Gebtag', '01.02.1980');
    await page.uncheck('#Kunde');
    await browser.screenshot('14-neue-adresse');
    const before = readTable(office, 'Adressen.db');
    const saved = await pressButton(page, 'Speichern');
    await expectPage(browser, saved, 'Kunde');

    const stored = readTable(office, 'Adressen.db').find((a) => a.Name === newName);
    assert.ok(stored, 'the address is stored');
    assert.equal(stored.LftNr, String(Math.max(...before.map((a) => Number(a.LftNr))) + 1));
    assert.deepEqual([stored.KundenNr, stored.Mitarbeiter, stored.Aktiv, stored.Internet, stored.Gebtag, stored.Anrede],
      ['0', '1', 'true', 'http://www.example.com', '1980-02-01', 'Frau']);
    const rows = await dataRows(page, 0);
    assert.equal(rows.length, 1);
    assert.deepEqual([rows[0][0], rows[0][1], rows[0][2]], [stored.LftNr, '0', `Erika ${newName}`]);
    assert.equal(await page.locator('div.data a[href="mailto:erika@example.com"]').count(), 1);
    assert.equal(await page.locator('div.data a[href="http://www.example.com"]').count(), 1);
    await browser.screenshot('15-neue-adresse-gespeichert');
  });

  test('"Adresse bearbeiten" with "Kunde" ticked assigns a customer number', async () => {
    const addresses = readTable(office, 'Adressen.db');
    const stored = addresses.find((a) => a.Name === newName);
    const highest = Math.max(...addresses.filter((a) => a.Aktiv === 'true' && Number(a.KundenNr) >= 1 &&
      Number(a.KundenNr) < 99999).map((a) => Number(a.KundenNr)));
    assert.ok(stored, 'the address of the step before is stored');
    await begin('Adressen');
    await press(page, `div.data input[name="Kunde"][value="${stored.LftNr}"]`);
    const form = await pressButton(page, 'Adresse bearbeiten');
    await expectPage(browser, form, 'Adresse');
    assert.equal(await page.inputValue('#Name'), newName);
    assert.equal(await page.inputValue('#Internet'), 'http://www.example.com');
    assert.equal(await page.inputValue('select[name="Anrede"]'), 'Frau');
    assert.equal(await page.isChecked('#Kunde'), false);
    await page.check('#Kunde');
    await browser.screenshot('16-adresse-bearbeiten');
    const saved = await pressButton(page, 'Speichern');
    await expectPage(browser, saved, 'Kunde');
    const number = String(highest + 1);
    assert.equal((await dataRows(page, 0))[0][1], number);
    const changed = readTable(office, 'Adressen.db').find((a) => a.LftNr === stored.LftNr);
    assert.equal(changed.KundenNr, number);
    assert.equal(changed.Name, newName);
    const journal = readTable(office, 'Webline.db').filter((j) => j.LftNr === stored.LftNr && j.Bezeichnung === 'Adresse');
    assert.deepEqual(journal.map((j) => j.Nummer), ['2']);
    await browser.screenshot('17-kunde-mit-nummer');
  });

  test('"Abmelden" ends at the login page with the demo account', async () => {
    await begin('Termine');
    const out = await pressButton(page, 'Abmelden');
    await expectPage(browser, out, 'Anmelden');
    assert.equal(await page.inputValue('#Benutzer'), 'DEMO');
    assert.equal(await page.inputValue('#Password'), 'GAST');
    assert.equal((await page.textContent('p.message')).trim(),
      'Sie müssen einen Benutzernamen und ein Paßwort eingeben!!!');
    // The login page's button with the prefilled demo values logs in again.
    assert.equal(await page.locator(button('Termine')).count(), 1);
    await expectPage(browser, await pressButton(page, 'Termine'), 'Termine');
    await browser.screenshot('18-wieder-angemeldet');
  });

  // The security headers of every kind of answer, as a table (page x header) in the test's output
  // and in e2e-artifacts/security-headers.md.
  test('security headers on every page kind, the download, the error answer and the static files', async () => {
    const rows = [];
    for (const [name, open, title] of pageKinds(page, office)) {
      const response = await open();
      await expectPage(browser, response, title);
      rows.push([name, securityHeaders(response)]);
      if (name === 'vertrag') {
        // The one inline handler the policy allows is exactly the select boxes' handler.
        const handlers = await page.locator('[onchange]').evaluateAll((e) => e.map((x) => x.getAttribute('onchange')));
        assert.ok(handlers.length >= 2);
        for (const handler of new Set(handlers)) {
          const hash = createHash('sha256').update(handler).digest('base64');
          assert.ok(kModulePolicy.includes(`'sha256-${hash}'`), `the policy allows the handler ${handler}`);
        }
      }
    }
    await pageKinds(page, office).find(([name]) => name === 'dokumente')[1]();
    const responded = page.waitForResponse((r) => (r.request().postData() ?? '').includes('Datei='));
    const downloaded = page.waitForEvent('download', { timeout: 5_000 }).catch(() => null);
    await page.click('input[name="Datei"] >> nth=0');
    const download = await responded;
    await (await downloaded)?.path();
    const downloadHeaders = securityHeaders(download);
    assert.deepEqual(downloadHeaders, { 'content-security-policy': kModulePolicy, 'x-content-type-options': 'nosniff',
      'referrer-policy': 'same-origin', 'cache-control': 'private, no-store', 'strict-transport-security': kTransportSecurity });
    rows.push(['download', downloadHeaders]);

    const error = await office.fetch('/scripts/agendo.exe/tessaro', { method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: 'Benutzer=DEMO&Password=GAST&LftNr=abc' });
    assert.equal(error.status, 500);
    const errorHeaders = Object.fromEntries(kSecurityHeaders.map((h) => [h, error.headers.get(h) ?? '-']));
    expectModuleHeaders({ headers: () => Object.fromEntries(error.headers) }, 'the error answer');
    rows.push(['error answer', errorHeaders]);

    for (const path of ['/index.htm', '/tessaro.css', '/tessaro.js', '/images/trash.gif']) {
      const answer = await office.fetch(path);
      assert.equal(answer.status, 200, path);
      const headers = Object.fromEntries(kSecurityHeaders.map((h) => [h, answer.headers.get(h) ?? '-']));
      assert.deepEqual(headers, { 'content-security-policy': kStaticPolicy, 'x-content-type-options': 'nosniff',
        'referrer-policy': 'same-origin', 'cache-control': '-', 'strict-transport-security': kTransportSecurity }, path);
      rows.push([path, headers]);
    }

    const table = [`| answer | ${kSecurityHeaders.join(' | ')} |`, `|---|${kSecurityHeaders.map(() => '---').join('|')}|`,
      ...rows.map(([name, headers]) => `| ${name} | ${kSecurityHeaders.map((h) =>
        (h === 'content-security-policy' && headers[h] !== '-' ? (headers[h] === kModulePolicy ? 'module policy' : 'static policy') : headers[h])).join(' | ')} |`)];
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'security-headers.md'), `${table.join('\n')}\n`);
    console.log(table.join('\n'));
  });

  test('no page of the walk broke its Content-Security-Policy', () => {
    assert.deepEqual(browser.cspViolations, []);
  });

  test('every table is still sound', () => {
    for (const file of ['Mitarb.db', 'Adressen.db', 'Termin.db', 'post.db', 'Webline.db',
      `${today.getFullYear()}/vertrags.db`, `${today.getFullYear()}/gesell.db`]) {
      office.pdxtool('check', join(office.dataFolder, file));
    }
  });
});
