// Steps a user takes on the Tessaro pages, and what every page must be.
import assert from 'node:assert/strict';

import { httpsWanted } from './installation.mjs';

// Clicks and waits for the page the click leads to; returns its response. A row of a long list
// that is not shown yet is brought in first, as scrolling down the list would ("Weitere ...").
export async function press(page, selector) {
  const target = page.locator(selector).first();
  await page.waitForLoadState('domcontentloaded');
  while (await target.count() === 0 && await page.locator('button.more:visible').count()) {
    await page.locator('button.more').evaluate((more) => more.click());
  }
  const [response] = await Promise.all([page.waitForNavigation(), target.click()]);
  return response;
}

// A button of the page's own actions (nav.buttons) or of the bar of pages (form.bar), whichever
// comes first.
export const button = (value) =>
  `:is(nav.buttons input, form.bar button)[type="submit"][value="${value}"]`;

export async function pressButton(page, value) {
  return press(page, button(value));
}

// The security headers every answer carries; Strict-Transport-Security only over HTTPS.
export const kTransportSecurity = httpsWanted ? 'max-age=31536000' : '-';
export const kModulePolicy = "default-src 'none'; script-src 'self' 'unsafe-hashes' " +
  "'sha256-GrP1maGeDVGnRYoNH7Jd+UOJNBex17JPnm80LMEfj9w='; style-src 'self'; img-src 'self'; manifest-src 'self'; " +
  "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
export const kStaticPolicy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; " +
  "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
export const kSecurityHeaders = ['content-security-policy', 'x-content-type-options', 'referrer-policy',
  'cache-control', 'strict-transport-security'];

// The security headers of an answer, by name (missing ones as "-").
export function securityHeaders(response) {
  const headers = response.headers();
  return Object.fromEntries(kSecurityHeaders.map((name) => [name, headers[name] ?? '-']));
}

// Pages are kept by the user's own browser only (so that Back shows them again without sending
// the form once more), never by a shared cache.
export const kPageCaching = 'private, no-cache';

// What a page of the module must say about itself: its policy, no sniffing, no Referer to other
// sites, kept by the user's browser only; Strict-Transport-Security over HTTPS only.
export function expectModuleHeaders(response, what) {
  assert.deepEqual(securityHeaders(response), {
    'content-security-policy': kModulePolicy, 'x-content-type-options': 'nosniff',
    'referrer-policy': 'same-origin', 'cache-control': kPageCaching, 'strict-transport-security': kTransportSecurity,
  }, `security headers of ${what}`);
}

// A page of the web module: answered 200 as UTF-8 HTML with its security headers, with the
// expected title and no script errors, policy violations or dialogs so far.
export async function expectPage(browser, response, title) {
  assert.ok(response, `no response for the page "${title}"`);
  assert.equal(response.status(), 200, `status of "${title}"`);
  assert.equal(response.headers()['content-type'], 'text/html; charset=utf-8');
  expectModuleHeaders(response, `the page "${title}"`);
  assert.deepEqual(browser.cspViolations, [], 'Content-Security-Policy violations');
  assert.equal(await browser.page.title(), `Tessaro Online – ${title}`);
  assert.deepEqual(browser.pageErrors, [], 'script errors on the page');
  assert.deepEqual(browser.dialogs, [], 'dialogs opened');
  assert.deepEqual(browser.requestsElsewhere, [], 'requests to other hosts');
}

// The rows of the n-th generated table (inside <div class="data">) without its header row, each
// as the texts of its cells (a cell holding only a button gives the button's value), as the
// program wrote them: without the day headings, names, pickers and calendar buttons the page's
// script adds.
// A long list that the script shows a part at a time: all its rows, from the HTML the page keeps.
export const kAddedByScript = 'span.wer, input.picker, button.ics';
export async function dataRows(page, n = 0) {
  return page.locator('div.data').nth(n).evaluate((box, added) => {
    const kept = box.querySelector('noscript');
    const whole = kept && /^\s*<table/.test(kept.textContent)
      ? new DOMParser().parseFromString(kept.textContent, 'text/html').querySelector('table') : null;
    const table = whole ? document.importNode(whole, true) : box.querySelector('table');
    if (!table) return [];
    if (whole) document.body.append(Object.assign(document.createElement('div'), { id: 'rows-scratch' }));
    const scratch = document.createElement('div');
    scratch.style.cssText = 'position:absolute;left:-10000px;top:0;width:1000px';
    document.body.append(scratch);
    const text = (cell) => {
      if (!cell.querySelector(added)) return cell.innerText;
      const copy = cell.cloneNode(true);
      copy.querySelectorAll(added).forEach((e) => e.remove());
      scratch.replaceChildren(copy);
      return copy.innerText;
    };
    if (whole) {
      // Laid out off screen, so that the texts read as the page shows them.
      const holder = document.getElementById('rows-scratch');
      holder.style.cssText = 'position:absolute;left:-10000px;top:0;width:1000px';
      holder.append(table);
    }
    const rows = [...table.rows].slice(1).filter((row) => !row.classList.contains('day')).map((row) =>
      [...row.cells].map((cell) => text(cell).trim() || (cell.querySelector('input')?.value ?? '')));
    scratch.remove();
    document.getElementById('rows-scratch')?.remove();
    return rows;
  }, kAddedByScript);
}

// What does not fit the screen: the page or any box on it scrolling sideways, anything reaching
// past the right edge, a button of the button bar hidden or cut off. On a phone also: touch
// targets under 44px, text under 14px, fields under 16px (the phone would zoom into them).
// Empty when the page is fine.
export async function layoutProblems(page, { phone = false } = {}) {
  return page.evaluate((phone) => {
    const width = document.documentElement.clientWidth;
    const problems = [];
    const describe = (el) => `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}` +
      `${el.className && typeof el.className === 'string' ? `.${el.className.split(' ').join('.')}` : ''}` +
      `${el.getAttribute('name') ? `[name=${el.getAttribute('name')}]` : ''}` +
      `${el.value && el.tagName === 'INPUT' ? `[value=${el.value}]` : ''}` +
      `${!el.children.length && el.textContent.trim() ? ` "${el.textContent.trim().slice(0, 30)}"` : ''}`;
    const shown = (el) => {
      const box = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' &&
        !(style.position === 'absolute' && box.right < 0);  // moved off screen on purpose
    };
    if (document.documentElement.scrollWidth > width + 1) {
      problems.push(`the page scrolls sideways: ${document.documentElement.scrollWidth}px wide, screen ${width}px`);
    }
    for (const el of document.body.querySelectorAll('*')) {
      if (!shown(el)) continue;
      const box = el.getBoundingClientRect();
      if (box.right > width + 1) problems.push(`${describe(el)} reaches ${Math.round(box.right)}px of ${width}px`);
      const overflow = getComputedStyle(el).overflowX;
      if ((overflow === 'auto' || overflow === 'scroll') && el.scrollWidth > el.clientWidth + 1) {
        problems.push(`${describe(el)} scrolls sideways (${el.scrollWidth}px in ${el.clientWidth}px)`);
      }
    }
    for (const b of document.querySelectorAll('nav.buttons input, nav.buttons a, nav.buttons button, form.bar button')) {
      const box = b.getBoundingClientRect();
      const style = getComputedStyle(b);
      if (box.width < 20 || box.height < 20 || style.visibility === 'hidden' || style.display === 'none') {
        problems.push(`button ${describe(b)} is not visible`);
      } else if (box.left < 0 || box.right > width + 1) {
        problems.push(`button ${describe(b)} is cut off (${Math.round(box.left)}..${Math.round(box.right)}px)`);
      }
    }
    if (!phone) return problems;
    for (const el of document.body.querySelectorAll('input:not([type="hidden"]), select, textarea, button, a[href]')) {
      if (!shown(el)) continue;
      const box = el.getBoundingClientRect();
      if (box.height < 43.5 || box.width < 43.5) {
        problems.push(`${describe(el)} is a small touch target (${Math.round(box.width)}x${Math.round(box.height)}px)`);
      }
      // Phones zoom into a field that takes text when its text is under 16px (not into buttons).
      const takesText = !['A', 'BUTTON'].includes(el.tagName) && !['checkbox', 'radio', 'submit', 'reset', 'button'].includes(el.type);
      if (takesText && parseFloat(getComputedStyle(el).fontSize) < 16) {
        problems.push(`${describe(el)} has ${getComputedStyle(el).fontSize} text (the phone zooms into it)`);
      }
    }
    for (const el of document.body.querySelectorAll('*')) {
      const text = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
      if (text && shown(el) && parseFloat(getComputedStyle(el).fontSize) < 14) {
        problems.push(`${describe(el)} has ${getComputedStyle(el).fontSize} text`);
      }
    }
    return problems;
  }, phone);
}
