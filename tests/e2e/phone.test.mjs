// Every page on a phone 360px wide and on a desktop 1280px wide: nothing scrolls sideways (the
// generated tables become stacked cards on the phone), every button stays reachable, and on the
// phone touch targets are 44px, text is readable without zoom and the pages of the system are at
// hand on the first screen; axe-core finds no critical or serious fault at either width. A screenshot of each
// page at both widths goes to e2e-artifacts (phone-360-*.png, desktop-1280-*.png), and of the
// first screen of the list, the plan and the customer page (phone-360-erster-bildschirm-*.png).
// Then the field worker's phone: Back and forward without sending a form again, "Abmelden"
// clearing what the browser kept, telephone and map links, the delete confirmation, the note
// after a save and the plan grouped by day with who and where.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { seriousViolations } from './lib/axe.mjs';
import { Browser, kDesktop, kPhone } from './lib/browser.mjs';
import { artifactsDir, Installation, missingPrerequisites } from './lib/installation.mjs';
import { addDays, germanDate, isoDate, planCellDate, readTable } from './lib/office.mjs';
import { pageKinds } from './lib/page_kinds.mjs';
import { dataRows, expectPage, layoutProblems, press, pressButton } from './lib/pages.mjs';

const missing = missingPrerequisites();
const kSkip = missing.length ? `missing: ${missing.join(', ')}` : false;

const kScreens = [
  { name: 'phone-360', viewport: kPhone, isMobile: true },
  { name: 'desktop-1280', viewport: kDesktop, isMobile: false },
];
const kPages = ['Termine', 'Kunden', 'Adressen', 'Neue Adresse', 'Abmelden'];
const kMapService = 'https://www.openstreetmap.org/search?query=';
// The first screen of these pages is kept as a picture of its own.
const kFirstScreens = { kunden: 'liste', termine: 'plan', kunde: 'kunde' };

// The commands that lead to the other pages, each whole within the first screen (no scrolling):
// the bar of pages, or on the login page its own buttons.
async function navigationOffScreen(page) {
  return page.evaluate((wanted) => {
    window.scrollTo(0, 0);
    const buttons = [...document.querySelectorAll('form.bar button, nav.buttons input')];
    return wanted.filter((value) => !buttons.some((b) => {
      const box = b.getBoundingClientRect();
      return b.value === value && box.top >= 0 && box.bottom <= window.innerHeight && box.height > 0;
    }));
  }, kPages);
}

describe('the pages on a phone and on a desktop', { skip: kSkip, timeout: 900_000 }, () => {
  let office;

  before(async () => {
    office = await Installation.start({ name: 'phone' });
  });

  after(async () => {
    const problems = (await office?.stop()) ?? [];
    assert.deepEqual(problems, [], 'the installation shut down with problems');
  });

  for (const screen of kScreens) {
    describe(screen.name, () => {
      let browser;
      before(async () => {
        browser = await Browser.open({ viewport: screen.viewport, isMobile: screen.isMobile });
      });
      after(async () => {
        await browser?.close();
      });

      for (const [name, , title] of pageKinds(null, null)) {
        test(`${name} fits the screen`, async () => {
          const open = pageKinds(browser.page, office).find(([kind]) => kind === name)[1];
          const response = await open();
          await expectPage(browser, response, title);
          await browser.screenshot(`${screen.name}-${name}`);
          assert.deepEqual(await layoutProblems(browser.page, { phone: screen.isMobile }), []);
          assert.deepEqual(await seriousViolations(browser.page), [], 'axe-core: critical or serious');
          if (!screen.isMobile) return;
          const wanted = name === 'login' ? kPages.slice(0, 4) : kPages;
          assert.deepEqual((await navigationOffScreen(browser.page)).filter((v) => wanted.includes(v)), [],
            'pages not reachable on the first screen');
          if (kFirstScreens[name]) {
            await browser.page.screenshot({ path: join(artifactsDir, `${screen.name}-erster-bildschirm-${kFirstScreens[name]}.png`) });
          }
        });
      }

      // The same rows as on the desktop, only stacked: the cards show every cell of the list.
      test('the customer list shows every customer as a card', async () => {
        const open = pageKinds(browser.page, office).find(([kind]) => kind === 'kunden')[1];
        await open();
        const rows = await dataRows(browser.page, 0);
        assert.ok(rows.length >= 10, 'the demo office has customers');
        const cards = await browser.page.locator('div[data-list="adressen"] tr').evaluateAll((trs) =>
          trs.slice(1).map((tr) => getComputedStyle(tr).display).filter((display) => display !== 'none'));
        assert.deepEqual([...new Set(cards)], [screen.isMobile ? 'grid' : 'table-row']);
      });
    });
  }

  describe('in the field', () => {
    let browser;
    let page;
    const today = new Date();
    const stamp = String(Date.now() % 100000);

    async function begin(command) {
      await page.goto(office.url('/scripts/agendo.exe/root'));
      return pressButton(page, command);
    }
    const agendoLines = () => office.accessLog.split('\n').filter(Boolean).length;

    before(async () => {
      // Without the back-forward cache: Back then takes the page from the browser's HTTP cache,
      // the way that failed with "Confirm Form Resubmission" (pages that were not kept); and
      // without the test's guard on requests, which would turn that cache off.
      browser = await Browser.open({ viewport: kPhone, isMobile: true, args: ['--disable-back-forward-cache'],
        guardRequests: false });
      page = browser.page;
    });
    after(async () => {
      await browser?.close();
    });

    test('Back from a customer page shows the list again where it was, and forward the customer, without posting', async () => {
      await begin('Kunden');
      const customers = await dataRows(page, 0);
      // A customer beyond the first rows the list shows: brought in as if the list were scrolled.
      assert.ok(customers.length > 40, 'the demo office has more customers than the list shows at first');
      const number = customers.at(-1)[0];
      const button = `div[data-list="adressen"] input[name="Kunde"][value="${number}"]`;
      await press(page, button);
      assert.equal(await page.title(), 'Tessaro Online – Kunde');
      const posted = agendoLines();

      const back = await page.goBack();
      assert.ok(back, 'Back leads somewhere');
      assert.equal(await page.title(), 'Tessaro Online – Kunden');
      assert.equal(page.url(), office.url('/scripts/agendo.exe/tessaro'));
      assert.equal((await dataRows(page, 0)).length, customers.length);
      const row = await page.locator(button).boundingBox({ timeout: 2000 }).catch(() => null);
      assert.ok(row && row.y >= 0 && row.y + row.height <= kPhone.height, `the customer's row is in view again (${JSON.stringify(row)})`);
      await page.goForward();
      assert.equal(await page.title(), 'Tessaro Online – Kunde');
      assert.equal((await dataRows(page, 0))[0][0], number);
      assert.equal(agendoLines(), posted, 'Back and forward sent the form again');
      assert.deepEqual(browser.pageErrors, []);
      assert.deepEqual(browser.dialogs, []);
    });

    test('"Abmelden" clears what the browser kept: Back shows no page of the office', async () => {
      await begin('Kunden');
      const customers = await dataRows(page, 0);
      await press(page, `div.data input[name="Kunde"][value="${customers[0][0]}"]`);
      assert.equal(await page.title(), 'Tessaro Online – Kunde');
      await pressButton(page, 'Abmelden');
      assert.equal(await page.title(), 'Tessaro Online – Anmelden');
      const posted = agendoLines();
      await page.goBack().catch(() => null);  // an error page: the browser kept nothing to show
      assert.notEqual(await page.title().catch(() => ''), 'Tessaro Online – Kunde');
      assert.equal(await page.locator('div[data-list="adressen"] tr').count(), 0, 'customer data after Abmelden');
      assert.equal(agendoLines(), posted, 'Back sent the form again by itself');
      // What the browser was told (the browser keeps the header to itself).
      const answer = await office.fetch('/scripts/agendo.exe/tessaro', { method: 'POST',
        headers: { 'content-type': 'application/x-www-form-urlencoded' }, body: 'Benutzer=DEMO&Password=GAST&Anfrage=Abmelden' });
      assert.equal(answer.headers.get('clear-site-data'), '"cache"');
    });

    test('telephone numbers call, addresses open the map: on the customer page and in the list', async () => {
      const addresses = readTable(office, 'Adressen.db');
      const customer = addresses.find((a) => Number(a.KundenNr) > 0 && a.Aktiv === 'true' && a.Vorwahl1 && a.Telefon1 &&
        a.Vorwahl2 && a.Telefon2 && a.Stadt && a.PLZ);
      assert.ok(customer, 'the demo office has a customer with telephone, mobile and town');
      await begin('Kunden');
      // The list links the rows near the screen.
      await page.locator('div[data-list="adressen"] a.tel').first().waitFor();
      await press(page, `div.data input[name="Kunde"][value="${customer.LftNr}"]`);
      const links = await page.evaluate(() => [...document.querySelectorAll('div[data-list="adressen"] a')].map((a) =>
        ({ href: a.getAttribute('href'), text: a.textContent.trim(), target: a.target })));
      const dial = (area, number) => `tel:${(area + number).replace(/[^0-9+]/g, '')}`;
      assert.ok(links.some((l) => l.href === dial(customer.Vorwahl1, customer.Telefon1) &&
        l.text === `${customer.Vorwahl1} / ${customer.Telefon1}`), JSON.stringify(links));
      assert.ok(links.some((l) => l.href === dial(customer.Vorwahl2, customer.Telefon2)), JSON.stringify(links));
      const map = links.find((l) => l.href.startsWith(kMapService));
      assert.ok(map, `a map link: ${JSON.stringify(links)}`);
      const query = decodeURIComponent(map.href.slice(kMapService.length));
      assert.ok(query.includes(`${customer.PLZ} ${customer.Stadt}`), query);
      if (customer.Anschrift1) assert.ok(query.startsWith(customer.Anschrift1), query);
      assert.equal(map.target, '_blank');
      await page.screenshot({ path: join(artifactsDir, 'phone-360-kunde-links.png') });
    });

    test('a saved appointment is confirmed and in view; the plan shows days, who and where; no end time is no "00:00"', async () => {
      await begin('Termine');
      await pressButton(page, 'Neuer Termin');
      const day = addDays(today, 1);
      const text = `Telefon-Termin ${stamp}`;
      await page.fill('#Datum', germanDate(day));
      await page.fill('#Zeit', '05:43');
      await page.fill('#Zeitbis', '');
      await page.fill('#KundenNr', '1');
      await page.fill('#Termin', text);
      const saved = await pressButton(page, 'Speichern');
      await expectPage(browser, saved, 'Termine');
      assert.match(await page.textContent('p.saved'), /gespeichert/);
      const row = page.locator('div[data-list="plan"] tr.saved');
      assert.equal(await row.count(), 1, 'the saved appointment is marked');
      assert.match(await row.textContent(), new RegExp(text));
      const box = await row.boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= kPhone.height, `the saved appointment is in view (${box.y})`);

      const rows = await dataRows(page);
      const mine = rows.find((r) => r[4] === text);
      assert.deepEqual(mine.slice(1, 4), ['05:43', '', '1'], 'an empty end time stays empty');
      // Each day under one heading; the days as the plan has them.
      const headings = await page.locator('div[data-list="plan"] tr.day').allTextContents();
      const days = [...new Set(rows.map((r) => planCellDate(r[0])))];
      assert.equal(headings.length, days.length);
      assert.equal(headings[days.indexOf(isoDate(day))], 'Morgen');
      if (days.includes(isoDate(today))) assert.equal(headings[days.indexOf(isoDate(today))], 'Heute');
      // Who and where: the address's name and town above the appointment.
      const address = readTable(office, 'Adressen.db').find((a) => a.LftNr === '1');
      const who = await row.locator('span.wer').textContent();
      assert.equal(who, `${address.Vorname} ${address.Name}`.trim() + (address.Stadt ? ` · ${address.Stadt}` : ''));
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: join(artifactsDir, 'phone-360-plan-nach-tagen.png') });

      // Quick ranges: today only.
      await Promise.all([page.waitForNavigation(), page.click('button[data-range="heute"]')]);
      assert.equal(await page.inputValue('#TerminBeginn'), germanDate(today));
      assert.equal(await page.inputValue('#Ende'), germanDate(today));
      assert.ok((await dataRows(page)).every((r) => planCellDate(r[0]) === isoDate(today)));
    });

    test('the trash link asks first: "Abbrechen" keeps the appointment, "OK" deletes it', async () => {
      const text = `Lösch-Termin ${stamp}`;
      await begin('Termine');
      await pressButton(page, 'Neuer Termin');
      await page.fill('#Datum', germanDate(addDays(today, 2)));
      await page.fill('#Zeit', '05:21');
      await page.fill('#KundenNr', '1');
      await page.fill('#Termin', text);
      await pressButton(page, 'Speichern');
      await begin('Kunden');
      await press(page, 'div.data input[name="Kunde"][value="1"]');
      const trash = `div[data-list="plan"] tr:has-text("${text}") a[href^="javascript:loeschen"]`;
      assert.equal(await page.locator(`${trash} img`).getAttribute('alt'), 'Termin löschen');

      await page.click(trash);
      assert.deepEqual(browser.dialogs, [`confirm: Termin am ${germanDate(addDays(today, 2))} um 05:21 Uhr löschen?`]);
      assert.equal(readTable(office, 'Termin.db').filter((a) => a.Termin === text).length, 1, 'deleted without OK');

      browser.dialogs.length = 0;
      browser.dialogAnswer = 'accept';
      try {
        await Promise.all([page.waitForNavigation(), page.click(trash)]);
      } finally {
        browser.dialogAnswer = 'dismiss';
      }
      assert.equal(browser.dialogs.length, 1);
      browser.dialogs.length = 0;
      assert.equal(await page.locator(trash).count(), 0);
      assert.equal(readTable(office, 'Termin.db').filter((a) => a.Termin === text).length, 0);
    });

    test('the plan in the phone\'s calendar: an appointment\'s .ics, the page with the feed\'s address', async () => {
      await begin('Termine');
      const entry = page.locator('div[data-list="plan"] button.ics').first();
      const [day, time] = (await entry.getAttribute('value')).split(' ');  // "18.12.2026 10:00 60"
      const [download] = await Promise.all([page.waitForEvent('download'), entry.click()]);
      assert.match(download.suggestedFilename(), /^termin-\d{8}-\d{4}\.ics$/);
      const ics = readFileSync(await download.path(), 'utf8');
      const [d, m, y] = day.split('.');
      assert.ok(ics.includes(`DTSTART;TZID=Europe/Berlin:${y}${m}${d}T${time.replace(':', '')}00\r\n`), ics);
      assert.equal(await page.title(), 'Tessaro Online – Termine', 'the plan stays');

      const response = await pressButton(page, 'Kalender abonnieren');
      assert.equal(response.headers()['cache-control'], 'private, no-store', 'the secret is not kept');
      const address = await page.inputValue('#Kalenderadresse');
      assert.match(address, /\/scripts\/agendo\.exe\/kalender\?n=1&k=[A-Za-z0-9_-]{43}$/);
      assert.equal(await page.locator('a[href^="webcal://"]').count(), 1);
      assert.deepEqual(await layoutProblems(page, { phone: true }), []);
      assert.deepEqual(await seriousViolations(page), [], 'axe-core: critical or serious');
      await page.screenshot({ path: join(artifactsDir, 'phone-360-kalender-abonnieren.png'), fullPage: true });
      const feed = await office.fetch(address.replace(/^https?:\/\/[^/]+/, ''));
      assert.equal(feed.status, 200);
      assert.match(await feed.text(), /^BEGIN:VCALENDAR\r\n/);
    });

    test('date and time fields offer the phone\'s pickers and keep the German form', async () => {
      await begin('Termine');
      await pressButton(page, 'Neuer Termin');
      await page.locator('#Datum + input.picker[type="date"]').fill(isoDate(addDays(today, 3)));
      assert.equal(await page.inputValue('#Datum'), germanDate(addDays(today, 3)));
      await page.locator('#Zeit + input.picker[type="time"]').fill('07:45');
      assert.equal(await page.inputValue('#Zeit'), '07:45');
      assert.equal(await page.locator('input.picker[name]').count(), 0, 'a picker posts nothing of its own');
    });
  });
});
