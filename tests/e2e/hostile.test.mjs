// Every page over an office whose every text field is markup, quotes and script (written by
// tests/hostile/hostile_office): no script from the data runs, no element from the data appears,
// the values show as the text they are, and the pages keep their structure.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Browser } from './lib/browser.mjs';
import { binDir, Installation, missingPrerequisites, repoRoot } from './lib/installation.mjs';
import { readTable } from './lib/office.mjs';
import { dataRows, expectPage, press, pressButton } from './lib/pages.mjs';

const missing = missingPrerequisites();
if (!existsSync(join(binDir, 'hostile_office'))) missing.push(join(binDir, 'hostile_office'));
const kSkip = missing.length ? `missing: ${missing.join(', ')}` : false;

const squeeze = (text) => text.replace(/\s+/g, ' ').trim();

// The captions of a template's button bar, as the installation's file has them.
function templateButtons(file) {
  const text = readFileSync(join(repoRoot, 'site', 'scripts', 'formulare', file), 'utf8');
  const bar = /<nav class="buttons">(.*?)<\/nav>/s.exec(text)?.[1] ?? '';
  return [...bar.matchAll(/value="([^"]*)"/g)].map((m) => m[1]);
}

const kTemplates = { Anmelden: 'login.htm', Termine: 'Termine.htm', 'Neuer Termin': 'neuertermin.htm',
  Kunden: 'Kunden.htm', Kunde: 'Kunde.htm', Adressen: 'Adressen.htm', Dokumente: 'dokumente.htm',
  Verträge: 'Vertraege.htm', Vertrag: 'Vertrag.htm', Adresse: 'adresseingabe.htm' };

describe('pages over hostile data', { skip: kSkip, timeout: 600_000 }, () => {
  let office;
  let browser;
  let page;
  let login;

  before(async () => {
    office = await Installation.start({
      name: 'hostile',
      makeData: (folder) => {
        const made = spawnSync(join(binDir, 'hostile_office'), [folder], { encoding: 'utf8' });
        assert.equal(made.status, 0, made.stderr);
        login = JSON.parse(made.stdout);
      },
    });
    browser = await Browser.open();
    page = browser.page;
    // Whatever the data would run: alert and its kin only record, so that a missed dialog still shows.
    await browser.context.addInitScript(() => {
      window.__alerts = [];
      for (const name of ['alert', 'confirm', 'prompt']) {
        window[name] = (message) => { window.__alerts.push(`${name}(${message})`); };
      }
    });
  });

  after(async () => {
    await browser?.close();
    const problems = (await office?.stop()) ?? [];
    assert.deepEqual(problems, [], 'the installation shut down with problems');
  });

  // Nothing of the data ran or became markup; the page has its frame and its button bar.
  async function expectSafe(response, title) {
    await expectPage(browser, response, title);
    const found = await page.evaluate(() => ({
      alerts: window.__alerts,
      injected: [...document.querySelectorAll('p-w, img[src="x"], svg, iframe, object, embed, [onerror], [onload], [onfocus]')]
        .map((e) => e.outerHTML.slice(0, 80)),
      scripts: [...document.scripts].filter((s) => /alert|__pwned/.test(s.text) ||
        (s.src && new URL(s.src).pathname !== '/tessaro.js')).map((s) => s.outerHTML.slice(0, 80)),
      links: [...document.querySelectorAll('a[href]')].map((a) => a.getAttribute('href')),
      frame: [...document.body.children].map((e) => e.tagName.toLowerCase()),
      forms: document.forms.length,
      buttons: [...document.querySelectorAll('nav.buttons input')].map((i) => i.value),
      ragged: [...document.querySelectorAll('div.data > table')].flatMap((t) => {
        const cells = [...t.rows].filter((r) => !r.classList.contains('day')).map((r) => r.cells.length);
        return cells.every((n) => n === cells[0]) || t.querySelector('input[type="input"]') ? [] : [cells.join(',')];
      }),
      dataChildren: [...document.querySelectorAll('div.data')].flatMap((d) =>
        [...d.children].map((e) => e.tagName.toLowerCase()).filter((t) => t !== 'table' && t !== 'noscript')),
    }));
    assert.deepEqual(found.alerts, [], 'script from the data ran');
    assert.deepEqual(found.injected, [], 'elements from the data');
    assert.deepEqual(found.scripts, [], 'scripts from the data');
    for (const href of found.links) {
      assert.ok(/^(https?:\/\/|mailto:)/i.test(href) || /^javascript:loeschen\("[\d.]+","[\d:]+"\)$/.test(href) ||
        /^tel:[\d+]+$/.test(href) || href === '#termine',
        `a link the data made: ${href}`);
    }
    assert.deepEqual(found.frame, ['header', 'main', 'footer']);
    assert.equal(found.forms, title === 'Anmelden' ? 1 : 2, 'the page\'s form and the bar of pages');
    assert.deepEqual(found.buttons, templateButtons(kTemplates[title]));
    assert.deepEqual(found.ragged, [], 'tables whose rows differ in their cells');
    assert.deepEqual(found.dataChildren, [], 'something besides the tables in the data boxes');
  }

  const address = (number) => readTable(office, 'Adressen.db').find((a) => a.LftNr === String(number));

  async function begin(command) {
    await page.goto(office.url('/scripts/agendo.exe/root'));
    await page.fill('#Benutzer', login.user);
    await page.fill('#Password', login.password);
    return pressButton(page, command);
  }

  async function openAddress(number) {
    await begin(address(number).KundenNr === '0' ? 'Adressen' : 'Kunden');
    return press(page, `div.data input[name="Kunde"][value="${number}"]`);
  }

  test('login page: a hostile user name is shown back as text', async () => {
    const first = await page.goto(office.url('/scripts/agendo.exe/root'));
    await expectSafe(first, 'Anmelden');
    await page.fill('#Benutzer', login.user);
    await page.fill('#Password', 'falsch');
    const wrong = await pressButton(page, 'Termine');
    await expectSafe(wrong, 'Anmelden');
    assert.equal(await page.inputValue('#Benutzer'), login.user);
    await browser.screenshot('hostile-01-login');
  });

  test('appointment plan and the new-appointment form', async () => {
    const plan = await begin('Termine');
    await expectSafe(plan, 'Termine');
    assert.equal(await page.textContent('header .who'), login.user);
    const rows = await dataRows(page);
    const stored = readTable(office, 'Termin.db').filter((a) => a.Mitarbeiter === '1');
    assert.deepEqual(rows.map((r) => r[4]), stored.map((a) => squeeze(a.Termin)));
    await browser.screenshot('hostile-02-termine');
    await expectSafe(await pressButton(page, 'Neuer Termin'), 'Neuer Termin');
    assert.equal(await page.locator('form:not(.bar) input[type="hidden"][name="Benutzer"]').getAttribute('value'), login.user);
  });

  test('customer list, also with a hostile name filter', async () => {
    await expectSafe(await begin('Kunden'), 'Kunden');
    const rows = await dataRows(page, 0);
    assert.deepEqual(rows.map((r) => r[2]), [1, 2].map((n) => squeeze(`${address(n).Vorname} ${address(n).Name}`)));
    await browser.screenshot('hostile-03-kunden');
    const filter = '"><p-w>\'`<script>alert(1)</script>';
    await page.fill('#NameFilter', filter);
    await expectSafe(await press(page, 'p.filter button[type="submit"]'), 'Kunden');
    assert.equal(await page.inputValue('#NameFilter'), filter);
  });

  for (const number of [1, 2, 3]) {
    test(`customer page of address ${number}, its fields as text`, async () => {
      await expectSafe(await openAddress(number), 'Kunde');
      const a = address(number);
      const [row] = await dataRows(page, 0);
      assert.equal(row[2], squeeze(`${a.Vorname} ${a.Name}`));
      assert.ok(row[3].includes(squeeze(a.Anschrift1)), row[3]);
      assert.ok(row[3].includes(squeeze(`${a.Land}-${a.PLZ} ${a.Stadt}`)), row[3]);
      assert.ok(row[4].includes(squeeze(`${a.Vorwahl1} / ${a.Telefon1}`)), row[4]);
      assert.ok(row[5].includes(squeeze(a.Email)) && row[5].includes(squeeze(a.Internet)), row[5]);
      const plan = await dataRows(page, 1);
      assert.deepEqual(plan.map((r) => r[4]), readTable(office, 'Termin.db')
        .filter((t) => t.KundenNr === String(number)).map((t) => squeeze(t.Termin)));
      await browser.screenshot(`hostile-04-kunde-${number}`);
    });
  }

  test('address list', async () => {
    await expectSafe(await begin('Adressen'), 'Adressen');
    assert.deepEqual((await dataRows(page, 0)).map((r) => r[0]), ['3']);
  });

  test('documents, and a download whose kind holds a line break', async () => {
    await openAddress(1);
    await expectSafe(await pressButton(page, 'Dokumente'), 'Dokumente');
    const documents = readTable(office, 'post.db');
    assert.deepEqual((await dataRows(page, 1)).map((r) => [r[2], r[4]]),
      documents.map((d) => [squeeze(d.Art), squeeze(d.Betreff)]));
    await browser.screenshot('hostile-05-dokumente');
    for (const d of documents) {
      const responded = page.waitForResponse((r) => (r.request().postData() ?? '').includes(`Datei=${d.Nummer}`));
      const downloaded = page.waitForEvent('download', { timeout: 5_000 }).catch(() => null);
      await page.click(`input[name="Datei"][value="${d.Nummer}"]`);
      const response = await responded;
      const headers = response.headers();
      assert.equal(response.status(), 200, `download of document ${d.Nummer}`);
      assert.deepEqual(Object.keys(headers).filter((h) => h === 'x' || h.startsWith('x:')), [],
        'a header line made from the data');
      const download = await downloaded;
      if (download) await download.path();
      if (page.url().includes('agendo.exe') && (await page.title()) !== 'Tessaro Online – Dokumente') await page.goBack();
    }
  });

  test('contracts: list, form, reload', async () => {
    await openAddress(1);
    await expectSafe(await pressButton(page, 'Verträge'), 'Verträge');
    const contract = readTable(office, `${login.year}/vertrags.db`).find((c) => c.LftNr === '1');
    const [row] = await dataRows(page, 1);
    assert.deepEqual([row[5], row[7]], [squeeze(contract.Scheinnr), squeeze(contract.Objekt)]);
    await browser.screenshot('hostile-06-vertraege');

    await expectSafe(await press(page, 'div.data input[name="Vertrag"][value="1"]'), 'Vertrag');
    for (const field of ['Scheinnr', 'Objekt', 'Wert', 'Deckung', 'Risiken', 'RisikoFeld1', 'RisikoFeld15']) {
      assert.equal(await page.inputValue(`input[name="${field}"]`), contract[field], field);
    }
    const companies = readTable(office, `${login.year}/gesell.db`);
    assert.deepEqual(await page.locator('select[name="Gesell"] option').allTextContents(),
      [companies[0], companies[2]].map((c) => c.GesellName));
    const line = companies[0];
    const labels = await page.locator('div.data').nth(1).locator('table').last().evaluate((t) =>
      [...t.querySelectorAll('td[bgcolor]')].map((c) => c.textContent));
    assert.deepEqual(labels, Array.from({ length: 15 }, (_, i) => line[`RisikoFeld${i + 1}`]));
    await browser.screenshot('hostile-07-vertrag');

    // Posting the form back stores what it showed: the values went through the page unchanged.
    await expectSafe(await pressButton(page, 'Vertrag laden'), 'Vertrag');
    const after = readTable(office, `${login.year}/vertrags.db`).find((c) => c.LftNr === '1');
    assert.deepEqual(after, contract);
  });

  test('address form shows every field as its value, and saving it back changes no text', async () => {
    await openAddress(2);
    await expectSafe(await pressButton(page, 'Adresse bearbeiten'), 'Adresse');
    const before = address(2);
    const kTextFields = ['Name', 'Vorname', 'Anschrift1', 'Anschrift2', 'PLZ', 'Stadt', 'Vorwahl1', 'Telefon1',
      'Vorwahl2', 'Telefon2', 'Vorwahl3', 'Fax', 'Email', 'Internet'];
    for (const field of kTextFields) {
      assert.equal(await page.inputValue(`input[name="${field}"]`), before[field], field);
    }
    await browser.screenshot('hostile-08-adresse');
    await expectSafe(await pressButton(page, 'Speichern'), 'Kunde');
    const saved = address(2);
    for (const field of kTextFields) assert.equal(saved[field], before[field], field);
  });

  test('a new address typed with markup is stored and shown as text', async () => {
    await expectSafe(await begin('Neue Adresse'), 'Adresse');
    const name = '<script>alert("neu")</script>"\'`';
    await page.fill('#Name', name);
    await page.fill('#Vorname', '"><p-w>');
    await page.fill('#Email', 'javascript:alert(2)');
    await page.fill('#Internet', 'javascript://x%0Aalert(3)');
    await expectSafe(await pressButton(page, 'Speichern'), 'Kunde');
    const [row] = await dataRows(page, 0);
    assert.equal(row[2], `"><p-w> ${name}`);
    await browser.screenshot('hostile-09-neue-adresse');
  });
});
