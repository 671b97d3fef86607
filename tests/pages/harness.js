// Loads a page the way the program does (data in place of the placeholder) into headless Chromium,
// with the "nk" message handler replaced by a recorder.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const PAGES = path.join(__dirname, '..', '..', 'pages');
const SHOTS = process.env.NK_SCREENSHOTS || path.join(__dirname, '..', '..', 'build', 'page-screenshots');

function pageText(name) {
  return fs.readFileSync(path.join(PAGES, name), 'utf8');
}

// The program replaces every occurrence; split/join keeps "$" in the data literal.
function withData(name, dataText) {
  return pageText(name).split('__DATA__').join(dataText);
}

// The machine has no network: an empty profile and no background traffic.
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'nk-pages-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 760, height: 660 },
    timezoneId: 'Europe/Moscow',
    locale: 'ru-RU',
    args: [
      '--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--disable-default-apps', '--disable-domain-reliability', '--metrics-recording-only',
      '--disable-features=MediaRouter,OptimizationHints,Translate,AutofillServerCommunication',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// opts: data (text put in place of the placeholder), viewport, colorScheme, time (a Date: installs a
// fake clock so that timers run only when the test says so).
async function open(browser, name, opts) {
  const page = await browser.context.newPage();
  if (opts.viewport) await page.setViewportSize(opts.viewport);
  await page.emulateMedia({ colorScheme: opts.colorScheme || 'dark' });
  // Messages also go to the tab's session storage, which outlives the page (see leave()).
  await page.addInitScript(() => {
    window.__nk = [];
    const keep = (m) => {
      const all = JSON.parse(sessionStorage.getItem('nk') || '[]');
      all.push(m);
      sessionStorage.setItem('nk', JSON.stringify(all));
    };
    window.webkit = { messageHandlers: { nk: { postMessage(m) { window.__nk.push(m); keep(m); } } } };
  });
  if (opts.time) {
    // Paused: timers fire only when a test moves the clock.
    await page.clock.install({ time: opts.time.getTime() - 1000 });
    await page.clock.pauseAt(opts.time);
  }
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const html = withData(name, opts.data);
  await page.route('http://nk.test/**', (route) => route.fulfill({
    status: 200, contentType: 'text/html; charset=utf-8',
    body: route.request().url().endsWith('/next') ? '<!DOCTYPE html><title>next</title>' : html,
  }));
  await page.goto('http://nk.test/' + name);
  page.nk = {
    errors,
    // Replaces the page by another one, as the window does when it loads a fresh page; gives every
    // message the old page posted, including those it sent while going away.
    leave: async () => {
      await page.goto('http://nk.test/next');
      return page.evaluate(() => JSON.parse(sessionStorage.getItem('nk') || '[]'));
    },
    messages: () => page.evaluate(() => window.__nk.slice()),
    take: () => page.evaluate(() => window.__nk.splice(0)),
  };
  return page;
}

// The page is transparent; behind it goes a colour close to the window's backdrop in that appearance.
async function screenshot(page, file, scheme) {
  fs.mkdirSync(SHOTS, { recursive: true });
  const cdp = await page.context().newCDPSession(page);
  const color = scheme === 'light' ? { r: 236, g: 236, b: 238, a: 1 } : { r: 38, g: 38, b: 42, a: 1 };
  await cdp.send('Emulation.setDefaultBackgroundColorOverride', { color });
  await page.screenshot({ path: path.join(SHOTS, file), fullPage: true });
  await cdp.send('Emulation.setDefaultBackgroundColorOverride', {});
  await cdp.detach();
}

// Key presses with Command, including letters the US layout does not have.
async function commandKey(page, key) {
  const cdp = await page.context().newCDPSession(page);
  const ev = { key, code: 'KeyW', modifiers: 4, windowsVirtualKeyCode: 87 };
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...ev });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...ev });
  await cdp.detach();
}

module.exports = { launch, open, screenshot, commandKey, pageText, withData };
