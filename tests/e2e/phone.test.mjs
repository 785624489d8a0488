// Every page on a phone 360px wide and on a desktop 1280px wide: nothing scrolls sideways (the
// generated tables become stacked cards on the phone), every button stays reachable, and on the
// phone touch targets are 44px and text is readable without zoom. A screenshot of each page at
// both widths goes to e2e-artifacts (phone-360-*.png, desktop-1280-*.png).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Browser, kDesktop, kPhone } from './lib/browser.mjs';
import { Installation, missingPrerequisites } from './lib/installation.mjs';
import { pageKinds } from './lib/page_kinds.mjs';
import { dataRows, expectPage, layoutProblems } from './lib/pages.mjs';

const missing = missingPrerequisites();
const kSkip = missing.length ? `missing: ${missing.join(', ')}` : false;

const kScreens = [
  { name: 'phone-360', viewport: kPhone, isMobile: true },
  { name: 'desktop-1280', viewport: kDesktop, isMobile: false },
];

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
        });
      }

      // The same rows as on the desktop, only stacked: the cards show every cell of the list.
      test('the customer list shows every customer as a card', async () => {
        const open = pageKinds(browser.page, office).find(([kind]) => kind === 'kunden')[1];
        await open();
        const rows = await dataRows(browser.page, 0);
        assert.ok(rows.length >= 10, 'the demo office has customers');
        const cards = await browser.page.locator('div[data-list="adressen"] tr').evaluateAll((trs) =>
          trs.slice(1).map((tr) => getComputedStyle(tr).display));
        assert.deepEqual([...new Set(cards)], [screen.isMobile ? 'grid' : 'table-row']);
      });
    });
  }
});
