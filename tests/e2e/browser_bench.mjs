// The pages as a field worker's phone gets them: Debian's chromium at 360x740 with touch, its CPU
// slowed 4x and its network held to 40 ms round trip and 10 Mbit/s, against the installation
// (the launcher's Apache) over the large demo office. For each list page (customer list, address
// list, the address list of an employee of rights level 2) and the login page: the page's load
// and DOMContentLoaded, its first paint, when its quick search can be used, and how long the
// first and the third letter typed into the quick search take to show. Medians of three rounds.
//
// A measurement, not a test: speed goals are read from its table (docs/benchmarks.md).
//
//   TESSARO_BIN=build/bin node tests/e2e/browser_bench.mjs [--rounds N] [--json FILE]
//
// TESSARO_BIN names the folder of the built programs (a Release build); playwright-core must be
// installed (npm ci in tests/e2e).
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { Browser } from './lib/browser.mjs';
import { Installation, missingPrerequisites } from './lib/installation.mjs';
import { readTable } from './lib/office.mjs';
import { pressButton } from './lib/pages.mjs';

const kViewport = { width: 360, height: 740 };
const kCpuSlowdown = 4;
const kNetwork = { offline: false, latency: 40, downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8 };
const kQuery = 'sch';  // letters typed into the quick search: the first and the third are timed

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at === -1 ? fallback : process.argv[at + 1];
}

const median = (values) => {
  const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : null;
};

// Kept in every page from its first byte: when the quick search became usable (the script marks
// it) and the time from a key press to the frame that shows the quick search's new result count.
function pageProbe() {
  window.__bench = { keys: [] };
  let pressed = null;
  window.addEventListener('keydown', (event) => { pressed = { at: event.timeStamp, key: event.key }; }, true);
  const watch = () => {
    const count = document.getElementById('SchnellsucheTreffer');
    if (!count) return false;
    new MutationObserver(() => {
      if (!pressed) return;
      const key = pressed;
      pressed = null;
      // The frame that shows the change has been painted when a task queued in its
      // animation frame runs.
      requestAnimationFrame(() => setTimeout(() => {
        window.__bench.keys.push({ key: key.key, ms: performance.now() - key.at, text: count.textContent });
      }));
    }).observe(count, { childList: true, characterData: true, subtree: true });
    return true;
  };
  if (!watch()) {
    const observer = new MutationObserver(() => { if (watch()) observer.disconnect(); });
    observer.observe(document, { childList: true, subtree: true });
  }
  // The quick search can be used once it is shown (it is shown only where its script runs):
  // looked at in every frame, the time is taken when the frame that shows it has been painted.
  const look = () => {
    const box = document.getElementById('Schnellsuche');
    if (box && box.offsetParent !== null) {
      setTimeout(() => { window.__bench.searchReady = performance.now(); });
      return;
    }
    if (document.readyState !== 'complete' || !window.__bench.gaveUp) requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
  window.addEventListener('load', () => setTimeout(() => { window.__bench.gaveUp = true; }, 1000));
}

async function pageTimes(page) {
  return page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const paint = performance.getEntriesByName('first-contentful-paint')[0];
    return {
      load: nav.loadEventEnd,
      firstByte: nav.responseStart,
      lastByte: nav.responseEnd,
      dcl: nav.domContentLoadedEventEnd,
      fcp: paint ? paint.startTime : null,
      searchReady: window.__bench.searchReady ?? null,
      bytes: nav.encodedBodySize,
      // The rows of the list (those the script keeps as text inside <noscript> too).
      rows: (() => {
        const kept = document.querySelector('div[data-list="adressen"] noscript');
        const html = kept && /^\s*<table/.test(kept.textContent) ? kept.textContent : null;
        return html ? html.split('<tr>').length - 2 : document.querySelectorAll('div[data-list="adressen"] tr').length - 1;
      })(),
    };
  });
}

// Types the query letter by letter, each after the one before has shown.
async function typeQuery(page) {
  const box = page.locator('#Schnellsuche');
  const visibleBefore = await box.isVisible();
  if (!visibleBefore) return { first: null, third: null };
  await box.tap();
  const times = [];
  for (const letter of kQuery) {
    const before = await page.evaluate(() => window.__bench.keys.length);
    await page.keyboard.press(letter);
    await page.waitForFunction((n) => window.__bench.keys.length > n, before, { timeout: 60_000 });
    times.push(await page.evaluate(() => window.__bench.keys.at(-1)));
  }
  return { first: times[0].ms, third: times[2].ms, shown: times[2].text };
}

async function login(page, office, user, password) {
  const response = await page.goto(office.url('/scripts/agendo.exe/root'));
  if (response.status() !== 200) throw new Error(`login page: ${response.status()}`);
  await page.waitForLoadState('load');
  const times = await pageTimes(page);
  if (user) {
    await page.fill('#Benutzer', user);
    await page.fill('#Password', password);
  }
  return times;
}

function chromiumVersion() {
  const answer = spawnSync(process.env.TESSARO_CHROMIUM || '/usr/bin/chromium', ['--version'], { encoding: 'utf8' });
  return (answer.stdout || 'chromium').trim().replace(/ built on .*/, '');
}

async function main() {
  const missing = missingPrerequisites();
  if (missing.length) throw new Error(`missing: ${missing.join(', ')}`);
  const rounds = Number(option('--rounds', '3'));
  const office = await Installation.start({
    name: 'bench',
    makeData: async (folder) => {
      const made = spawnSync(join(process.env.TESSARO_BIN, 'pdxtool'), ['demo', folder, '--scale', 'large']);
      if (made.status !== 0) throw new Error(`pdxtool demo: ${made.stderr}`);
    },
  });
  let browser;
  try {
    const employees = readTable(office, 'Mitarb.db');
    const prio2 = employees.find((e) => Number(e.Prio) === 2);
    browser = await Browser.open({ viewport: kViewport, isMobile: true });
    const { page, context } = browser;
    await context.addInitScript(pageProbe);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', kNetwork);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: kCpuSlowdown });
    page.setDefaultTimeout(120_000);
    page.setDefaultNavigationTimeout(120_000);

    const cases = [
      { name: 'customer list', command: 'Kunden' },
      { name: 'address list', command: 'Adressen' },
      { name: `address list of ${prio2.Name} (rights level 2)`, command: 'Adressen', user: prio2.Name, password: prio2.Pass },
    ];
    // Once unmeasured: the style sheet and script in the browser's cache, as on a phone in use.
    await login(page, office);
    await pressButton(page, 'Termine');

    const results = { login: [], ...Object.fromEntries(cases.map((c) => [c.name, []])) };
    for (let round = 0; round < rounds; ++round) {
      for (const c of cases) {
        results.login.push(await login(page, office, c.user, c.password));
        await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
          page.locator(`nav.buttons input[type="submit"][value="${c.command}"]`).first().click()]);
        const times = await pageTimes(page);
        Object.assign(times, await typeQuery(page));
        results[c.name].push(times);
        process.stderr.write(`${c.name}, round ${round + 1}: ${JSON.stringify(times)}\n`);
      }
    }

    const row = (name, runs) => {
      const m = (key) => median(runs.map((r) => r[key]));
      const ms = (v) => (v === null ? '–' : `${(v / 1000).toFixed(2)} s`);
      const letter = (v) => (v === null ? '–' : `${Math.round(v)} ms`);
      return `| ${name} | ${m('rows') >= 0 ? m('rows') : '–'} | ${ms(m('firstByte'))} | ${ms(m('lastByte'))} | ${ms(m('load'))} | ${ms(m('dcl'))} | ${ms(m('fcp'))} | ` +
        `${ms(m('searchReady'))} | ${letter(m('first'))} | ${letter(m('third'))} |`;
    };
    const lines = [
      `${chromiumVersion()} at ${kViewport.width}x${kViewport.height} (touch), CPU ${kCpuSlowdown}x slower, ` +
      `${kNetwork.latency} ms round trip, ${kNetwork.downloadThroughput * 8 / 1e6} Mbit/s; medians of ${rounds}; quick search "${kQuery}".`,
      '',
      '| Page | rows | first byte | last byte | load | DOMContentLoaded | first paint | quick search usable | first letter | third letter |',
      '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|',
      row('login page', results.login),
      ...cases.map((c) => row(c.name, results[c.name])),
    ];
    console.log(lines.join('\n'));
    const json = option('--json', null);
    if (json) writeFileSync(json, JSON.stringify(results, null, 2));
  } finally {
    await browser?.close();
    const problems = await office.stop();
    if (problems.length) console.error(problems.join('\n'));
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
