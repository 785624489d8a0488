// Steps a user takes on the Tessaro pages, and what every page must be.
import assert from 'node:assert/strict';

// Clicks and waits for the page the click leads to; returns its response.
export async function press(page, selector) {
  const target = page.locator(selector).first();
  const [response] = await Promise.all([page.waitForNavigation(), target.click()]);
  return response;
}

export const button = (value) => `nav.buttons input[type="submit"][value="${value}"]`;

export async function pressButton(page, value) {
  return press(page, button(value));
}

// A page of the web module: answered 200 as UTF-8 HTML, with the expected title and no script
// errors or dialogs so far.
export async function expectPage(browser, response, title) {
  assert.ok(response, `no response for the page "${title}"`);
  assert.equal(response.status(), 200, `status of "${title}"`);
  assert.equal(response.headers()['content-type'], 'text/html; charset=utf-8');
  assert.equal(await browser.page.title(), `Tessaro Online – ${title}`);
  assert.deepEqual(browser.pageErrors, [], 'script errors on the page');
  assert.deepEqual(browser.dialogs, [], 'dialogs opened');
  assert.deepEqual(browser.requestsElsewhere, [], 'requests to other hosts');
}

// The rows of the n-th generated table (inside <div class="data">) without its header row, each
// as the texts of its cells (a cell holding only a button gives the button's value).
export async function dataRows(page, n = 0) {
  return page.locator('div.data').nth(n).evaluate((box) => {
    const table = box.querySelector('table');
    if (!table) return [];
    return [...table.rows].slice(1).map((row) => [...row.cells].map((cell) =>
      cell.innerText.trim() || (cell.querySelector('input')?.value ?? '')));
  });
}
