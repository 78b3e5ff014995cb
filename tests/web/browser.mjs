// The checker page's browsers, headless, driven by puppeteer-core: Debian's Chromium over
// the DevTools protocol, Debian's Firefox ESR over WebDriver BiDi. The page is opened from
// file://, and any request that leaves the machine fails the test.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);

// The exit status of a test that did not run; ctest counts it as skipped only where the
// build says the page's tests may be left out (PATHROTATOR_WEB=AUTO).
export const SKIPPED = 77;

function loadPuppeteer() {
  try {
    return require('puppeteer-core');
  } catch {
    console.log('Not run: the browser test driver puppeteer-core is not installed. Run ' +
                '"npm ci --no-audit --no-fund" in the source folder (scripts/test.sh does). ' +
                'This counts as skipped unless the build has PATHROTATOR_WEB=ON.');
    process.exit(SKIPPED);
  }
}

export const BROWSERS = {
  chromium: {executable: () => process.env.PATHROTATOR_CHROMIUM || '/usr/bin/chromium'},
  firefox: {executable: () => process.env.PATHROTATOR_FIREFOX || '/usr/bin/firefox-esr'},
};

export async function openBrowser(name = 'chromium') {
  const puppeteer = loadPuppeteer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `pathrotator-${name}-`));
  const executablePath = BROWSERS[name].executable();
  let browser;
  if (name === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath, headless: true, userDataDir: profile,
      extraPrefsFirefox: {
        // Nothing goes out: every connection would go to a proxy that is not there.
        'network.proxy.type': 1, 'network.proxy.http': '127.0.0.1', 'network.proxy.http_port': 9,
        'network.proxy.ssl': '127.0.0.1', 'network.proxy.ssl_port': 9,
        'network.proxy.allow_hijacking_localhost': true,
      },
    });
  } else {
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  // Nothing resolves: the page must work with no network at all.
                  '--host-resolver-rules=MAP * ~NOTFOUND', `--user-data-dir=${profile}`];
    // Chromium refuses to run as root inside its sandbox.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({executablePath, headless: true, args, userDataDir: profile});
  }
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {browser, close};
}

// Opens the page from disk, with every request that is not for a file:// URL refused and
// remembered in `page.offline`.
export async function openPage(browser, file, viewport = {width: 1000, height: 900}) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  page.offline = [];
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (url.startsWith('file://') || url.startsWith('data:') || url.startsWith('blob:')) {
      request.continue();
    } else {
      page.offline.push(url);
      request.abort();
    }
  });
  await page.goto('file://' + path.resolve(file), {waitUntil: 'load'});
  await page.waitForFunction(() => window.pathrotatorChecker !== undefined);
  return page;
}

// Checks a card given as names through the page's own entry point (see page.js), and
// returns the page's state afterwards.
export async function checkNames(page, names) {
  const state = await page.evaluate((n) => window.pathrotatorChecker.checkNames(n), names);
  assert.deepEqual(page.errors, [], 'the page threw');
  return state;
}

// Runs the groups named in `only` (a comma-separated list; all when empty), each on a page
// of its own in one browser (`browser` names it; openBrowser's own when not given), and
// fails a group whose page threw or asked for anything beyond the file. Returns the exit
// status: 0 when every group passed.
export async function runGroups(groups, file, only, browser = undefined) {
  const chosen = only ? only.split(',') : Object.keys(groups);
  const {browser: opened, close} = await (browser ? openBrowser(browser) : openBrowser());
  let failed = false;
  try {
    for (const name of chosen) {
      const page = await openPage(opened, file);
      try {
        await groups[name](page);
        assert.deepEqual(page.errors, [], 'the page threw');
        assert.deepEqual(page.offline, [], 'the page asked for something beyond the file');
        console.log(`ok ${name}`);
      } catch (error) {
        failed = true;
        console.log(`FAILED ${name}\n${error.stack ?? error}`);
      } finally {
        await page.close();
      }
    }
  } finally {
    await close();
  }
  return failed ? 1 : 0;
}
