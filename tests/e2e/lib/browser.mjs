// Debian's chromium driven by playwright-core: headless, no network of its own, a fresh profile.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

import { artifactsDir, trustedCertificateKeys } from './installation.mjs';

export const kPhone = { width: 360, height: 780 };
export const kDesktop = { width: 1280, height: 900 };

export class Browser {
  // guardRequests: every request goes through the test, which refuses those to other hosts. That
  // turns off the browser's HTTP cache (and so what Back and forward take from it); a test of the
  // cache opens its browser without the guard.
  static async open({ viewport = kDesktop, isMobile = false, javaScriptEnabled = true, args = [], guardRequests = true } = {}) {
    const browser = new Browser();
    browser.profile = mkdtempSync(join(tmpdir(), 'tessaro-chromium-'));
    // PDFs are saved, not shown in the built-in viewer: the test reads the bytes of the download.
    mkdirSync(join(browser.profile, 'Default'));
    writeFileSync(join(browser.profile, 'Default', 'Preferences'),
      JSON.stringify({ plugins: { always_open_pdf_externally: true } }));
    browser.context = await chromium.launchPersistentContext(browser.profile, {
      executablePath: process.env.TESSARO_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      viewport,
      isMobile,
      hasTouch: isMobile,
      javaScriptEnabled,
      acceptDownloads: true,
      locale: 'de-DE',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
        // The installations' self-signed certificates over HTTPS (their keys only).
        ...(trustedCertificateKeys.length ? [`--ignore-certificate-errors-spki-list=${trustedCertificateKeys.join(',')}`] : []),
        ...args],
    });
    browser.context.setDefaultTimeout(15_000);
    browser.page = browser.context.pages()[0] ?? await browser.context.newPage();
    browser.dialogs = [];
    // Dialogs are dismissed and recorded; a test that expects one answers it with answerDialogs.
    browser.dialogAnswer = 'dismiss';
    browser.pageErrors = [];
    browser.requestsElsewhere = [];
    browser.context.on('dialog', async (dialog) => {
      browser.dialogs.push(`${dialog.type()}: ${dialog.message()}`);
      await (browser.dialogAnswer === 'accept' ? dialog.accept() : dialog.dismiss()).catch(() => {});
    });
    browser.page.on('dialog', async (dialog) => {
      if (!browser.dialogs.some((d) => d.endsWith(dialog.message()))) browser.dialogs.push(`${dialog.type()}: ${dialog.message()}`);
      await (browser.dialogAnswer === 'accept' ? dialog.accept() : dialog.dismiss()).catch(() => {});
    });
    browser.page.on('pageerror', (error) => browser.pageErrors.push(String(error)));
    // What the pages' Content-Security-Policy refused: Chromium reports it on the console and
    // as a securitypolicyviolation event in the page.
    browser.cspViolations = [];
    browser.page.on('console', (message) => {
      if (/Content[- ]Security[- ]Policy/i.test(message.text())) browser.cspViolations.push(message.text());
    });
    await browser.context.exposeBinding('__tessaroCspViolation', (_source, text) => browser.cspViolations.push(text));
    await browser.context.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (event) => {
        window.__tessaroCspViolation(`${event.effectiveDirective} refused ${event.blockedURI || 'inline'} ` +
          `(${event.sourceFile}:${event.lineNumber} ${event.sample})`);
      }, true);
    });
    // Every web request stays on the test server; anything else is recorded and refused.
    if (guardRequests) await browser.context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.hostname === '127.0.0.1' || !/^(https?|wss?):$/.test(url.protocol)) return route.continue();
      browser.requestsElsewhere.push(route.request().url());
      return route.abort();
    });
    return browser;
  }

  // Keeps a full-page screenshot under the build folder's e2e-artifacts.
  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    await this.page.screenshot({ path: join(artifactsDir, `${name}.png`), fullPage: true });
  }

  async close() {
    await this.context?.close().catch(() => {});
    if (this.profile) rmSync(this.profile, { recursive: true, force: true });
  }
}
