// The checker page in a real browser, against the real pathrotator-sim: the same report
// as `check --json` on each of check's fixture cards, the screen of each predicted press
// pixel for pixel as `run --screenshot` takes it, the ways of giving the page a card, and
// the messages for input that cannot be checked.
//
// node page_test.mjs --page pathrotator-check.html --sim pathrotator-sim
//                    --fixtures tests/check/fixtures [--only GROUP]
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';

import {checkNames, openBrowser, openPage} from './browser.mjs';
import {LIST, checkJson as toolJson, fixtureNames, layOut, readFixture as fixtureIn, tempFolder}
  from './cards.mjs';

const {values: options} = parseArgs({options: {
  page: {type: 'string'}, sim: {type: 'string'}, fixtures: {type: 'string'},
  only: {type: 'string'},
}});

const readFixture = (name) => fixtureIn(options.fixtures, name);
const checkJson = (root, next, more) => toolJson(options.sim, root, next, more);

async function waitForOutcome(page) {
  await page.waitForFunction(() => !document.getElementById('result').hidden ||
                                   !document.getElementById('problem').hidden);
  return page.evaluate(() => window.pathrotatorChecker.state());
}

// ---------------------------------------------------------------------------
// Groups of tests, each in a browser of its own
// ---------------------------------------------------------------------------

const groups = {
  // Each of check's fixture cards: the page's JSON equals the tool's.
  async fixtures(page) {
    for (const name of fs.readdirSync(options.fixtures).sort()) {
      if (!fs.statSync(path.join(options.fixtures, name)).isDirectory()) continue;
      const fixture = readFixture(name);
      const root = tempFolder(name);
      layOut(fixture, root);
      const expected = checkJson(root, fixture.next);
      const state = await checkNames(page, fixtureNames(fixture));
      assert.equal(state.problem, null, `${name}: ${state.problem}`);
      assert.deepEqual(JSON.parse(state.report), expected, `${name}: the page's report differs`);
      // Warnings are words on the page, each labelled as one, never a colour alone.
      assert.equal(state.warnings.length, expected.warnings.length, name);
      // Line numbers from 1, as the tool's words count them; entry numbers stay in the JSON.
      for (const text of state.warnings) assert.match(text, /^(⚠ Warning|ℹ Note)(, line \d+)?: \S/);
      const labels = state.warnings.map((text) => text.startsWith('⚠') ? 'fails' : 'note');
      assert.deepEqual(labels, expected.warnings.map((w) => w.severity), name);
      fs.rmSync(root, {recursive: true, force: true});
    }
  },

  // The canvas after each predicted press equals the simulator's screenshot of that frame.
  async screens(page) {
    const fixture = readFixture('clean');
    const root = tempFolder('screens');
    layOut(fixture, root);
    const shots = tempFolder('shots');
    const frames = [1, 201, 401];
    execFileSync(options.sim, ['run', '--ms0', root, '--frames', '403',
      '--input', frames.map((f) => `${f}:R+RIGHT ${f + 1}:-`).join(' '),
      ...frames.flatMap((f) => ['--screenshot', `${f}:${path.join(shots, `${f}.png`)}`])]);
    fs.rmSync(root, {recursive: true, force: true});
    await checkNames(page, {...fixtureNames(fixture), next: 3});
    for (const [i, frame] of frames.entries()) {
      const png = [...fs.readFileSync(path.join(shots, `${frame}.png`))];
      const differing = await page.evaluate(async (press, pngBytes) => {
        const canvas = document.querySelector(`canvas[data-press="${press}"]`);
        const shown = canvas.getContext('2d').getImageData(0, 0, 480, 272).data;
        const bitmap = await createImageBitmap(new Blob([new Uint8Array(pngBytes)]),
                                               {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
        const scratch = new OffscreenCanvas(480, 272).getContext('2d');
        scratch.drawImage(bitmap, 0, 0);
        const shot = scratch.getImageData(0, 0, 480, 272).data;
        let count = 0;
        for (let p = 0; p < shot.length; p += 4) {
          if (shot[p] !== shown[p] || shot[p + 1] !== shown[p + 1] || shot[p + 2] !== shown[p + 2]) count++;
        }
        return count;
      }, i + 1, png);
      assert.equal(differing, 0, `press ${i + 1}: ${differing} pixels differ from frame ${frame}'s screenshot`);
    }
    fs.rmSync(shots, {recursive: true, force: true});
  },

  // A real folder through <input webkitdirectory>: the same report, and the note that
  // empty folders can't be seen this way.
  async folderInput(page) {
    const fixture = readFixture('clean');
    const root = path.join(tempFolder('input'), 'MEMSTICK');
    layOut(fixture, root, true);
    // The page predicts 3 presses unless told otherwise.
    const expected = checkJson(root, 3);
    const input = await page.$('#folder-input');
    await input.uploadFile(root);
    const state = await waitForOutcome(page);
    assert.equal(state.problem, null, state.problem);
    assert.deepEqual(JSON.parse(state.report), expected);
    assert.match(state.notice, /a folder with nothing in it looks absent/);
    fs.rmSync(path.dirname(root), {recursive: true, force: true});
  },

  // A list pasted and folders typed: the report of `check --list` on those folders.
  async paste(page) {
    const fixture = readFixture('clean');
    const root = tempFolder('paste');
    fs.mkdirSync(path.join(root, 'PSP/GAME'), {recursive: true});
    fs.mkdirSync(path.join(root, 'PSP/GAME_BRAVO'), {recursive: true});
    const list = path.join(root, 'draft.txt');
    fs.writeFileSync(list, fixture.list);
    const expected = checkJson(root, 2, ['--list', list]);
    await page.evaluate((text) => {
      document.querySelector('#paste-input details').open = true;
      document.getElementById('paste-list').value = text;
      document.getElementById('paste-folders').value = 'ms0:/PSP/GAME/\nPSP/GAME_BRAVO';
      document.getElementById('presses').value = '2';
    }, fixture.list.toString('utf8'));
    await page.click('#paste-check');
    const state = await waitForOutcome(page);
    assert.equal(state.problem, null, state.problem);
    const report = JSON.parse(state.report);
    delete report.list;
    delete expected.list;
    assert.deepEqual(report, expected);
    fs.rmSync(root, {recursive: true, force: true});
  },

  // The mended list that the page offers: a byte-order mark removed, nothing else touched.
  async fix(page) {
    const fixture = readFixture('byte-order-mark');
    const state = await checkNames(page, fixtureNames(fixture));
    assert.deepEqual(Buffer.from(state.fixed), fixture.list.subarray(3));
    const shown = await page.$eval('#fix-lines', (list) => list.textContent);
    assert.match(shown, /Line 1: removed the byte-order mark/);
  },

  // Input that cannot be checked gets a message that says what to do, and no crash.
  async badInput(page) {
    const list = (text) => [...Buffer.from(text)];
    const cases = [
      {what: 'not a Memory Stick', names: {folders: ['GAMES', 'GAMES/ONE']},
       message: /has no seplugins folder, so it is not the top folder of a Memory Stick/},
      {what: 'no seplugins folder', names: {folders: ['PSP', 'PSP/GAME']},
       message: /holds PSP but no seplugins folder. Make a folder "seplugins" beside PSP/},
      {what: 'no switch list', names: {folders: ['PSP', 'seplugins']},
       message: /The seplugins folder has no pathrotator.txt/},
      {what: 'a list that is not text', names: {folders: ['seplugins'],
        files: {[LIST]: [...Buffer.from('89504e470d0a1a0a0000000d49484452000001e0', 'hex'), ...Array(200).fill(0)]}},
       message: /is not a text file/},
      {what: 'a 10 MB list', names: {folders: ['seplugins'],
        files: {[LIST]: list('ms0:/PSP/GAME;ms0:/PSP/GAME_A\n'.repeat(10 * 1024 * 1024 / 30))}},
       message: /is 10\.0 MB large/},
    ];
    for (const c of cases) {
      const state = await checkNames(page, c.names);
      assert.match(state.problem ?? '', c.message, c.what);
      assert.equal(state.report, null, c.what);
    }
    // A file dropped where the card's folder belongs.
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['ms0:/PSP/GAME;ms0:/PSP/GAME_A\n'], 'pathrotator.txt'));
      document.getElementById('drop-zone').dispatchEvent(
        new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    });
    const state = await waitForOutcome(page);
    assert.match(state.problem, /"pathrotator.txt" is a file, not a folder/);
    assert.deepEqual(page.errors, []);
  },

  // 50,000 files and a list of 10,000 lines, with progress shown on the way.
  async large(page) {
    await page.evaluate(() => {
      window.progressSeen = [];
      new MutationObserver(() => window.progressSeen.push(document.getElementById('progress-text').textContent))
        .observe(document.getElementById('progress-text'), {childList: true, characterData: true, subtree: true});
    });
    const folders = ['seplugins', 'PSP', 'PSP/GAME', 'ISO'];
    const files = {};
    for (let i = 0; i < 500; i++) {
      folders.push(`ISO/SET${i}`);
      for (let j = 0; j < 100; j++) files[`ISO/SET${i}/GAME${j}.ISO`] = [];
    }
    let list = '';
    for (let i = 0; i < 10000; i++) list += `ms0:/PSP/GAME;ms0:/PSP/GAME_${i}\n`;
    files[LIST] = [...Buffer.from(list)];
    const state = await checkNames(page, {folders, files, next: 1});
    assert.equal(state.problem, null, state.problem);
    assert.equal(JSON.parse(state.report).entries.length, 10000);
    const seen = await page.evaluate(() => window.progressSeen);
    assert.ok(seen.some((text) => /Read 50,\d{3} names/.test(text)), `progress: ${seen.join(' | ')}`);
  },

  // On a phone's screen nothing is wider than the screen.
  async phone(page) {
    await page.setViewport({width: 360, height: 640, isMobile: true, hasTouch: true});
    const state = await checkNames(page, fixtureNames(readFixture('other-folder')));
    assert.equal(state.problem, null, state.problem);
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      canvas: document.querySelector('canvas.screen').getBoundingClientRect().width,
    }));
    assert.ok(widths.page <= 360, `the page is ${widths.page} pixels wide`);
    assert.ok(widths.canvas <= 360, `the screen is ${widths.canvas} pixels wide`);
  },
};

const chosen = options.only ? options.only.split(',') : Object.keys(groups);
const {browser, close} = await openBrowser();
let failed = false;
try {
  for (const name of chosen) {
    const page = await openPage(browser, options.page);
    try {
      await groups[name](page);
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
process.exit(failed ? 1 : 0);
