// Debian's Chromium, headless, driven by puppeteer-core, for the checker page's tests: the
// page is opened from file://, and any request that leaves the machine fails the test.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);

function loadPuppeteer() {
  try {
    return require('puppeteer-core');
  } catch {
    console.error('puppeteer-core is missing: run "npm ci" in the source folder ' +
                  '(scripts/test.sh does).');
    process.exit(2);
  }
}

export async function openBrowser(chromium = process.env.PATHROTATOR_CHROMIUM || '/usr/bin/chromium') {
  const puppeteer = loadPuppeteer();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pathrotator-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                // Nothing resolves: the page must work with no network at all.
                '--host-resolver-rules=MAP * ~NOTFOUND', `--user-data-dir=${profile}`];
  // Chromium refuses to run as root inside its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: chromium, headless: true, args,
                                          userDataDir: profile});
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
