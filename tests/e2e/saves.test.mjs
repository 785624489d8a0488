// Saves and requests at the edges, through the real Apache and the real agendo, in a real browser
// where the browser matters: a field stops typing at its table field's size (the contract form's
// too), a refused save shows the form again with what was typed, times are read as people type
// them, a new address starts with no salutation and not as a customer, a body over the limit gets
// a 413 page, and a long invalid value gets the web module's own error page (not the web
// server's).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Browser } from './lib/browser.mjs';
import { Installation, missingPrerequisites } from './lib/installation.mjs';
import { dumpAll, readTable } from './lib/office.mjs';
import { press, pressButton } from './lib/pages.mjs';

const missing = missingPrerequisites();
const kSkip = missing.length ? `missing: ${missing.join(', ')}` : false;

const kLogin = 'Benutzer=DEMO&Password=GAST';

describe('saves and requests at the edges', { skip: kSkip, timeout: 600_000 }, () => {
  let office;
  let browser;
  let page;

  before(async () => {
    office = await Installation.start({ name: 'saves' });
    browser = await Browser.open();
    page = browser.page;
  });

  after(async () => {
    await browser?.close();
    const problems = (await office?.stop()) ?? [];
    assert.deepEqual(problems, [], 'the installation shut down with problems');
  });

  async function newAddressForm() {
    await page.goto(office.url('/scripts/agendo.exe/root'));
    await pressButton(page, 'Termine');
    return pressButton(page, 'Neue Adresse');
  }

  test('typing 41 characters into the name stops at 40, the size of the field', async () => {
    await newAddressForm();
    await page.locator('#Name').pressSequentially('A'.repeat(41));
    assert.equal(await page.inputValue('#Name'), 'A'.repeat(40));
    assert.equal(await page.getAttribute('#Name', 'maxlength'), '40');
    await browser.screenshot('saves-01-name-40');
  });

  test('a name with an emoji is refused: nothing stored, the form again with what was typed', async () => {
    const before = dumpAll(office);
    await newAddressForm();
    await page.fill('#Name', 'Sommer');
    await page.fill('#Vorname', 'Anna 😀');
    const answer = await pressButton(page, 'Speichern');
    assert.equal(answer.status(), 422);
    assert.equal(await page.title(), 'Tessaro Online – Adresse');
    assert.match(await page.textContent('div.refusal'), /Nichts wurde gespeichert/);
    assert.match(await page.textContent('div.refusal'), /„Vorname“ enthält das Zeichen „😀“/);
    assert.equal(await page.inputValue('#Name'), 'Sommer');
    assert.equal(await page.inputValue('#Vorname'), 'Anna 😀');
    assert.deepEqual(dumpAll(office), before);
    await browser.screenshot('saves-02-refused');

    // Corrected and saved again: stored, with the best fit of the letters 1252 lacks.
    await page.fill('#Vorname', 'Łucja');
    const saved = await pressButton(page, 'Speichern');
    assert.equal(saved.status(), 200);
    assert.equal(await page.title(), 'Tessaro Online – Kunde');
    assert.match(await page.textContent('div.data'), /Sommer/);
  });

  async function newAppointmentForm() {
    await page.goto(office.url('/scripts/agendo.exe/root'));
    await pressButton(page, 'Termine');
    return pressButton(page, 'Neuer Termin');
  }

  test('a new address starts with no salutation chosen and "Kunde" unticked', async () => {
    await newAddressForm();
    assert.equal(await page.inputValue('select[name="Anrede"]'), '');
    assert.equal(await page.isChecked('#Kunde'), false);
  });

  test('"9.30" is stored as 09:30', async () => {
    await newAppointmentForm();
    // From the plan no address is offered: an appointment needs one, and 0 names none.
    assert.equal(await page.inputValue('#KundenNr'), '');
    await page.fill('#Datum', '22.12.2026');
    await page.fill('#Zeit', '9.30');
    await page.fill('#Zeitbis', '10.30 Uhr');
    await page.fill('#KundenNr', '1');
    await page.fill('#Termin', 'Beratung um halb zehn');
    const answer = await pressButton(page, 'Speichern');
    assert.equal(answer.status(), 200);
    const stored = readTable(office, 'Termin.db').filter((t) => t.Termin === 'Beratung um halb zehn');
    assert.equal(stored.length, 1);
    assert.equal(stored[0].Datum, '2026-12-22');
    assert.equal(stored[0].Zeit, '09:30:00');
    assert.equal(stored[0].Zeitbis, '10:30:00');
  });

  test('"32.12.2026" gives the form again with the typed text, and nothing is stored', async () => {
    const before = dumpAll(office);
    await newAppointmentForm();
    await page.fill('#Datum', '32.12.2026');
    await page.fill('#Zeit', '11:00');
    await page.fill('#KundenNr', '1');
    await page.fill('#Termin', 'Am falschen Tag');
    const answer = await pressButton(page, 'Speichern');
    assert.equal(answer.status(), 422);
    assert.equal(await page.title(), 'Tessaro Online – Neuer Termin');
    assert.match(await page.textContent('div.refusal'), /„Datum“: „32\.12\.2026“ ist kein gültiges Datum/);
    assert.equal(await page.inputValue('#Datum'), '32.12.2026');
    assert.equal(await page.inputValue('#Zeit'), '11:00');
    assert.equal(await page.inputValue('#KundenNr'), '1');
    assert.equal(await page.inputValue('#Termin'), 'Am falschen Tag');
    assert.deepEqual(dumpAll(office), before);
    await browser.screenshot('saves-03-appointment-refused');
  });

  test('the contract form\'s inputs stop typing at their fields\' sizes', async () => {
    await page.goto(office.url('/scripts/agendo.exe/root'));
    await pressButton(page, 'Kunden');
    await press(page, 'div.data input[name="Kunde"][value="1"]');
    await pressButton(page, 'Verträge');
    await press(page, 'div.data input[name="Vertrag"]');
    assert.equal(await page.title(), 'Tessaro Online – Vertrag');
    for (const [name, size] of [['Scheinnr', 20], ['Objekt', 80], ['Wert', 20], ['Risiken', 100]]) {
      assert.equal(await page.getAttribute(`input[name="${name}"]`, 'maxlength'), String(size), name);
    }
    const object = page.locator('input[name="Objekt"]');
    await object.fill('');
    await object.pressSequentially('o'.repeat(81));
    assert.equal(await object.inputValue(), 'o'.repeat(80));
    await browser.screenshot('saves-04-contract-maxlength');
  });

  test('a body of 2 MiB gets a 413 page through the web server', async () => {
    // The web server refuses it itself, at the web module's own limit (the module reads and
    // refuses a larger body too, when a server lets one through).
    const conf = readFileSync(join(office.serverFolder, 'conf', 'httpd.conf'), 'utf8');
    assert.match(conf, /^LimitRequestBody 1048576$/m);
    assert.doesNotMatch(conf, /^AddDefaultCharset/m);
    const body = `${kLogin}&Anfrage=Termine&x=${'a'.repeat(2 * 1024 * 1024)}`;
    const answer = await fetch(office.url('/scripts/agendo.exe/tessaro'), {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body,
    });
    assert.equal(answer.status, 413);
    const text = await answer.text();
    assert.match(text, /Request Entity Too Large/i);
  });

  test('8 KB of an invalid date gets the web module\'s own error page', async () => {
    const date = '9'.repeat(8 * 1024);
    const answer = await fetch(office.url('/scripts/agendo.exe/tessaro'), {
      method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: `${kLogin}&Loeschen=ON&LftNr=1&Datum=${date}&Zeit=10:00`,
    });
    assert.equal(answer.status, 500);
    const text = await answer.text();
    assert.match(text, /<p>Exception: EConvertError<\/p>/);
    assert.ok(text.includes(date), 'the page holds the whole message');
  });
});
