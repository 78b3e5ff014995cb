// The checker page in a real browser, against the real pathrotator-sim: the same report
// as `check --json` on each fixture card, the screen of each predicted press pixel for
// pixel as `run --screenshot` takes it, the ways of giving the page a card and what each
// cannot see, a corrected list that checks clean, a page no wider than its screen, and
// the messages for input that cannot be checked.
//
// node page_test.mjs --page pathrotator-check.html --sim pathrotator-sim
//                    --fixtures tests/check/fixtures [--browser chromium|firefox] [--only GROUP]
//
// Firefox cannot be handed a folder through the page's folder input: there the folder
// button's view of a card is fed through the page's own entry point (`filesOnly`), and the
// route through the input is tested in Chromium.
import assert from 'node:assert/strict';
import {execFileSync, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';

import {checkNames, runGroups} from './browser.mjs';
import {LIST, WEB_FIXTURES, checkJson as toolJson, fixtureNames, fixturesIn, layOut,
        readFixture as fixtureIn, tempFolder} from './cards.mjs';

const {values: options} = parseArgs({options: {
  page: {type: 'string'}, sim: {type: 'string'}, fixtures: {type: 'string'},
  browser: {type: 'string', default: 'chromium'}, only: {type: 'string'},
}});

const readFixture = (name) => fixtureIn(fs.existsSync(path.join(options.fixtures, name))
  ? options.fixtures : WEB_FIXTURES, name);
const allFixtures = () => fixturesIn(options.fixtures, WEB_FIXTURES);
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
  // The firmware choice: the four firmwares of the tool's --firmware, ARK-4 chosen at
  // first as it is the tool's default; on each, the card with ISO folders beside the game
  // folder is healthy, with the tool's own report.
  async firmware(page) {
    const choice = await page.$$eval('#firmware option', (list) => list.map((o) => o.value));
    assert.deepEqual(choice, ['ark', 'pro', 'me', 'plain']);
    assert.equal(await page.$eval('#firmware', (select) => select.value), 'ark');
    const fixture = readFixture('iso-folders');
    const root = tempFolder('iso-folders');
    layOut(fixture, root);
    for (const firmware of choice) {
      await page.select('#firmware', firmware);
      const expected = checkJson(root, fixture.next, ['--firmware', firmware]);
      const state = await checkNames(page, fixtureNames(fixture));
      assert.equal(state.problem, null, `${firmware}: ${state.problem}`);
      const report = JSON.parse(state.report);
      assert.equal(report.healthy, true, firmware);
      assert.deepEqual(report, expected, `${firmware}: the page's report differs from the tool's`);
    }
  },

  // Each fixture card: the page's JSON equals the tool's.
  async fixtures(page) {
    for (const {folder, name} of allFixtures()) {
      const fixture = fixtureIn(folder, name);
      const root = tempFolder(name);
      layOut(fixture, root);
      const expected = checkJson(root, fixture.next);
      const state = await checkNames(page, fixtureNames(fixture));
      assert.equal(state.problem, null, `${name}: ${state.problem}`);
      assert.deepEqual(JSON.parse(state.report), expected, `${name}: the page's report differs`);
      // Warnings are words on the page, each labelled as one, never a colour alone: of each
      // kind the first ten, the others counted.
      const perKind = new Map();
      const boxed = expected.warnings.filter((w) => {
        perKind.set(w.kind, (perKind.get(w.kind) ?? 0) + 1);
        return perKind.get(w.kind) <= 10;
      });
      assert.equal(state.warnings.length, boxed.length, name);
      const counted = state.moreWarnings.map((text) => Number(/^[⚠ℹ] ([\d,]+) more like th/.exec(text)[1].replace(/,/g, '')));
      assert.equal(boxed.length + counted.reduce((a, b) => a + b, 0), expected.warnings.length, name);
      // Line numbers from 1, as the tool's words count them; entry numbers stay in the JSON.
      for (const text of state.warnings) assert.match(text, /^(⚠ Warning|ℹ Note)(, line \d+)?: \S/);
      // The verdict counts both: the warnings, and the notes under them.
      const fails = expected.warnings.filter((w) => w.severity === 'fails').length;
      const notes = expected.warnings.length - fails;
      const verdict = await page.$eval('#summary .label', (l) => l.textContent);
      if (fails) {
        assert.ok(verdict.startsWith(`⚠ ${fails.toLocaleString('en')} warning${fails === 1 ? '' : 's'}` +
                                     (notes ? `, ${notes.toLocaleString('en')} note${notes === 1 ? '' : 's'}.` : '.')),
                  `${name}: ${verdict}`);
      }
      const headings = await page.$$eval('#entries th', (cells) => cells.map((c) => c.textContent));
      if (expected.entries.length) {
        assert.deepEqual(headings, ['Line', 'Active path', 'Parked path', 'Now'], name);
      }
      const labels = state.warnings.map((text) => text.startsWith('⚠') ? 'fails' : 'note');
      assert.deepEqual(labels, boxed.map((w) => w.severity), name);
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

  // The folder button (<input webkitdirectory>) lists files, not folders: where a path the
  // report depends on reads as absent, the page says so at that path; drop (the entries
  // API, here the entry point's folders) sees every folder, and then no notice shows. The
  // parked name of the set in use is absent by design (on the clean card, GAME_ALPHA's):
  // no notice for it.
  async folderButton(page) {
    const cases = [
      {name: 'clean', keepFiles: true, same: true, hidden: []},
      {name: 'empty-folder', same: false,
       hidden: [/if ms0:\/PSP\/GAME_SPARE exists but is empty, this browser's folder button cannot see it/],
       unnamed: /GAME_ALPHA/},
      {name: 'not-utf8', same: false,
       hidden: [/if ms0:\/PSP\/GAME_CAF. exists, this browser's folder button cannot see it: its name is not UTF-8/]},
    ];
    for (const c of cases) {
      const fixture = readFixture(c.name);
      const root = path.join(tempFolder('input'), 'MEMSTICK');
      layOut(fixture, root, c.keepFiles);
      const expected = checkJson(root, fixture.next);
      let state;
      if (options.browser === 'chromium') {
        // The last case's outcome is hidden, so that only this one's can end the wait.
        await page.evaluate((next) => {
          document.getElementById('presses').value = String(next);
          document.getElementById('result').hidden = true;
          document.getElementById('problem').hidden = true;
        }, fixture.next);
        const input = await page.$('#folder-input');
        await input.uploadFile(root);
        state = await waitForOutcome(page);
      } else {
        // What Chromium's folder button gives: the files, none under a name that is not UTF-8.
        const names = fixtureNames({...fixture, items: fixture.items.flatMap((item) =>
          item.isFolder && c.keepFiles ? [{name: Buffer.concat([item.name, Buffer.from('/keep.txt')])}] : [item])});
        const utf8 = (name) => Buffer.from(name, 'latin1').toString('utf8').indexOf('\ufffd') < 0;
        names.files = Object.fromEntries(Object.entries(names.files).filter(([name]) => utf8(name)));
        state = await checkNames(page, {...names, filesOnly: true});
      }
      assert.equal(state.problem, null, `${c.name}: ${state.problem}`);
      if (c.same) assert.deepEqual(JSON.parse(state.report), expected, c.name);
      else assert.notDeepEqual(JSON.parse(state.report), expected, c.name);
      if (c.hidden.length === 0) {
        assert.equal(state.notice, null, c.name);
        assert.equal(await page.$('#entries .hidden-note'), null, c.name);
        fs.rmSync(path.dirname(root), {recursive: true, force: true});
        continue;
      }
      assert.ok(state.notice, `${c.name}: no notice`);
      for (const words of c.hidden) assert.match(state.notice, words, c.name);
      if (c.unnamed) assert.doesNotMatch(state.notice, c.unnamed, c.name);
      assert.match(state.notice, /drop the Memory Stick's folder onto the page/, c.name);
      // And at the path itself, in the entries.
      const notes = await page.$$eval('#entries .hidden-note', (all) => all.map((n) => n.textContent));
      for (const words of c.hidden) assert.ok(notes.some((n) => words.test(n)), `${c.name}: ${notes}`);

      // Dropped, the same card: every folder seen, the tool's report, and no notice.
      const dropped = await checkNames(page, fixtureNames(fixture));
      assert.deepEqual(JSON.parse(dropped.report), expected, c.name);
      assert.equal(dropped.notice, null, c.name);
      fs.rmSync(path.dirname(root), {recursive: true, force: true});
    }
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

  // The mended list that the page offers: what it changed, line by line.
  async fix(page) {
    const fixture = readFixture('byte-order-mark');
    const state = await checkNames(page, fixtureNames(fixture));
    assert.deepEqual(Buffer.from(state.fixed), fixture.list.subarray(3));
    const shown = await page.$eval('#fix-lines', (list) => list.textContent);
    assert.match(shown, /Line 1: removed the byte-order mark/);
    // The byte-order mark leads; what follows from it comes under it.
    const warnings = await page.$$eval('#warnings .box', (all) => all.map((box) => box.textContent));
    assert.equal(warnings.length, 1, warnings.join('\n'));
    assert.match(warnings[0], /^⚠ Warning, line 1: the file starts with a byte-order mark .*Because of this:.*press 1: the press does nothing on the card/);

    await checkNames(page, fixtureNames(readFixture('mechanical')));
    const lines = await page.$$eval('#fix-lines li', (all) => all.map((item) => item.textContent));
    assert.equal(lines.length, 8, lines.join('\n'));
    assert.match(lines[0], /^Line 1: removed the byte-order mark at the start of the file; deleted the comment line\.before: /);
    assert.match(lines[1], /^Line 2: removed the '\/' at the end of the active path; wrote "ms0:\/" in lower case in the active path\./);
    assert.match(lines[2], /^Line 3: deleted the blank line\.$/);
    assert.match(lines[3], /^Line 4: deleted the line of spaces\.before: ␣⇥␣$/);
    assert.match(lines[4], /^Line 5: deleted the comment line\./);
    assert.match(lines[5], /^Line 6: removed the spaces at the start and the end of the line; removed the spaces around ';'; removed the '\/' at the end of the parked path; wrote "ms0:\/" in lower case in the parked path\./);
    assert.match(lines[6], /^Line 7: made the line ending CR LF like the others, not CR\./);
    assert.match(lines[7], /^Line 8: made the line ending CR LF like the others, not LF\./);

    await checkNames(page, fixtureNames(readFixture('utf-16')));
    assert.match(await page.$eval('#fix-lines', (list) => list.textContent),
                 /^The whole file: converted the file from UTF-16 to UTF-8\./);
  },

  // For every fixture, the list a user ends with (the corrected one where the page offers
  // it) checked again by the tool: no mechanical warning is left but those the page cannot
  // mend, and the page names each of those.
  async fixChecksClean(page) {
    // What no mend can know: a path without its device, a NUL byte the editor wrote.
    const cannotMend = {
      'not-device-form': ['not-device-form line 2'],
      'nul-byte': ['nul-byte line 1'],
    };
    const offered = [];
    for (const {folder, name} of allFixtures()) {
      const fixture = fixtureIn(folder, name);
      const state = await checkNames(page, fixtureNames(fixture));
      assert.equal(state.problem, null, `${name}: ${state.problem}`);
      const list = state.fixed ? Buffer.from(state.fixed) : fixture.list;
      if (state.fixed) offered.push(name);
      const root = tempFolder(name);
      layOut({...fixture, list}, root);
      const left = checkJson(root, 0).warnings.filter((w) => w.mendable)
        .map((w) => `${w.kind} line ${w.line}`);
      fs.rmSync(root, {recursive: true, force: true});
      assert.deepEqual(left, cannotMend[name] ?? [], `${name}: the corrected list still gets these`);
      if (state.fixed) {
        assert.deepEqual(state.leftOver.map((w) => `${w.kind} line ${w.line}`), left, name);
        const said = await page.$eval('#fix-left', (box) => box.textContent);
        assert.match(said, left.length ? /still gets th(is|ese) warnings?, which the page cannot mend/
                                       : /Checked again: the corrected list gets no warning about its bytes/, name);
      }
    }
    assert.deepEqual(offered, ['blank-line', 'byte-order-mark', 'byte-order-mark-empty-path',
                               'cr-line-ends', 'grouped', 'many-warnings',
                               'mechanical', 'new-user-card', 'not-device-form', 'readme-example',
                               'spaces', 'stray-cr', 'trailing-slash', 'trailing-tab',
                               'unicode-list', 'utf-16', 'utf-16-odd-length',
                               'utf-16-without-mark', 'verbose']);
  },

  // Input that cannot be checked gets a message that says what to do, and no crash.
  async badInput(page) {
    const cases = [
      {what: 'not a Memory Stick', names: {folders: ['GAMES', 'GAMES/ONE']},
       message: /has no seplugins folder, so it is not the top folder of a Memory Stick/},
      {what: 'a list that is not text', names: {folders: ['seplugins'],
        files: {[LIST]: [...Buffer.from('89504e470d0a1a0a0000000d49484452000001e0', 'hex'), ...Array(200).fill(0)]}},
       message: /is not a text file/},
      {what: 'a 10 MB list', names: {folders: ['seplugins'],
        files: {[LIST]: 'ms0:/PSP/GAME;ms0:/PSP/GAME_A\n'.repeat(10 * 1024 * 1024 / 30)}},
       message: /is 10\.0 MB large/},
    ];
    for (const c of cases) {
      const state = await checkNames(page, c.names);
      assert.match(state.problem ?? '', c.message, c.what);
      assert.equal(state.report, null, c.what);
    }
    // A card without its list: the page says what check says, which names what the card
    // holds instead.
    const withoutList = [
      {what: 'no seplugins folder', folders: ['PSP', 'PSP/GAME'],
       message: /no folder ms0:\/seplugins. Make a folder "seplugins" beside PSP/},
      {what: 'no switch list', folders: ['PSP', 'seplugins'],
       message: /there is no switch list there. Put the switch list there/},
      {what: 'the list saved with a second .txt', folders: ['PSP', 'seplugins'],
       files: ['seplugins/pathrotator.txt.txt'], message: /Rename it to pathrotator.txt/},
      {what: 'a folder named as the list', folders: ['PSP', 'seplugins', LIST],
       message: /is a folder, not a file/},
      {what: 'the list left in ms0:/PSP', folders: ['PSP', 'seplugins'],
       files: ['PSP/pathrotator.txt'], message: /Move it to ms0:\/seplugins\/pathrotator.txt/},
    ];
    for (const c of withoutList) {
      const root = tempFolder('no-list');
      for (const folder of c.folders) fs.mkdirSync(path.join(root, folder), {recursive: true});
      for (const file of c.files ?? []) fs.writeFileSync(path.join(root, file), 'ms0:/PSP/GAME;ms0:/PSP/GAME_A\n');
      const tool = spawnSync(options.sim, ['check', '--ms0', root], {encoding: 'utf8'});
      fs.rmSync(root, {recursive: true, force: true});
      assert.equal(tool.status, 2, c.what);
      const said = tool.stderr.trim().replace(/^pathrotator-sim: /, '');
      assert.match(said, c.message, c.what);
      const files = Object.fromEntries((c.files ?? []).map((file) => [file, 'ms0:/PSP/GAME;ms0:/PSP/GAME_A\n']));
      const state = await checkNames(page, {folders: c.folders, files});
      // The page says what check says, then where the list can be pasted instead.
      assert.equal(state.problem, 'Can\'t check this: ' + said +
                   ' Or paste it into the quick check above.', c.what);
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

  // Nothing is wider than the screen, at a phone's, a tablet's and a computer's widths:
  // long names wrap in their boxes, the entries become cards on a narrow screen, and only
  // the boxes that scroll (the whole report) may hold something wider.
  async widths(page) {
    for (const name of ['long-names', 'many-warnings']) {
      const fixture = readFixture(name);
      for (const width of [320, 390, 768, 1280]) {
        await page.setViewport({width, height: 800});
        const state = await checkNames(page, fixtureNames(fixture));
        assert.equal(state.problem, null, state.problem);
        const seen = await page.evaluate(() => {
          document.getElementById('full-report').open = true;
          const shown = document.documentElement.clientWidth;
          const scrolls = (node) => ['auto', 'scroll'].includes(getComputedStyle(node).overflowX);
          const beyond = [];
          for (const node of document.body.querySelectorAll('*')) {
            let inScroller = false;
            for (let up = node.parentElement; up && !inScroller; up = up.parentElement) inScroller = scrolls(up);
            const box = node.getBoundingClientRect();
            if (inScroller || (box.width === 0 && box.height === 0)) continue;
            if (box.left < -0.5 || box.right > shown + 0.5) {
              beyond.push(`${node.tagName.toLowerCase()}#${node.id}.${node.className}: ${Math.round(box.left)} to ${Math.round(box.right)}`);
            }
          }
          const nowCells = [...document.querySelectorAll('#entries td[data-label="Now"]')]
            .map((cell) => cell.getBoundingClientRect().width);
          return {shown, document: document.documentElement.scrollWidth, beyond, nowCells};
        });
        const where = `${name} at ${width} px`;
        // The screen less the scroll bar, where the browser draws one beside the page.
        assert.ok(seen.shown <= width && seen.shown >= width - 20, `${where}: ${seen.shown} px shown`);
        assert.ok(seen.document <= width, `${where}: the document is ${seen.document} px wide`);
        assert.deepEqual(seen.beyond, [], `${where}: these leave the screen`);
        assert.ok(seen.nowCells.length > 0, where);
        // On a phone each entry is a card: its "Now" gets the card's whole width.
        if (width < 640) {
          for (const cell of seen.nowCells) assert.ok(cell >= width * 0.75, `${where}: "Now" is ${cell} px wide`);
        }
      }
    }
  },

  // While a long check runs, the page answers: a click is handled while the progress bar
  // says the plug-in's code is running, and the bar goes through every step.
  async responsive(page) {
    await page.evaluate(() => {
      const bar = document.getElementById('progress-bar');
      window.seen = {values: [], clickedWhile: null};
      new MutationObserver(() => {
        window.seen.values.push(bar.value);
        if (bar.value === 2 && window.seen.clickedWhile === null) {
          setTimeout(() => document.getElementById('presses').click(), 0);
        }
      }).observe(bar, {attributes: true});
      document.getElementById('presses').addEventListener('click', () => {
        window.seen.clickedWhile = document.getElementById('progress-text').textContent;
      });
    });
    const folders = ['seplugins', 'PSP', 'PSP/GAME'];
    let list = '';
    for (let i = 0; i < 10000; i++) list += `ms0:/PSP/GAME;ms0:/PSP/GAME_${i}\n`;
    const state = await checkNames(page, {folders, files: {[LIST]: list}, next: 1});
    assert.equal(state.problem, null, state.problem);
    const seen = await page.evaluate(() => ({...window.seen, max: document.getElementById('progress-bar').max}));
    assert.equal(seen.clickedWhile, 'Running the plug-in\'s code on a copy of the names…');
    assert.equal(seen.max, 4);
    assert.deepEqual([...new Set(seen.values.filter((v) => v > 0))], [1, 2, 4]);
  },

  // A list of one line repeated, 1.9 MB: each kind of warning gets ten boxes, and the rest
  // of that kind is counted in one, with its lines.
  async manyWarnings(page) {
    const list = 'ms0:/PSP/GAME;ms0:/PSP/GAME_A\n'.repeat(63000);
    const state = await checkNames(page, {folders: ['seplugins', 'PSP', 'PSP/GAME'],
                                          files: {[LIST]: list}, next: 1});
    assert.equal(state.problem, null, state.problem);
    const report = JSON.parse(state.report);
    assert.ok(report.warnings.length >= 60000, `${report.warnings.length} warnings`);
    const kinds = new Set(report.warnings.map((w) => w.kind));
    assert.ok(state.warnings.length <= 10 * kinds.size, `${state.warnings.length} boxes`);
    assert.equal(await page.$$eval('#warnings .box', (all) => all.length),
                 state.warnings.length + state.moreWarnings.length);
    const counted = state.moreWarnings.map((t) => Number(/^[⚠ℹ] ([\d,]+) more/.exec(t)[1].replace(/,/g, '')));
    assert.equal(state.warnings.length + counted.reduce((a, b) => a + b, 0), report.warnings.length);
    for (const text of state.moreWarnings) {
      assert.match(text, /, at lines \d+(, \d+){9} and [\d,]+ more\. The whole report, below, holds them all\.$/);
    }
  },

  // A card that needs more memory than the browser gives: the page says so in plain words
  // and names the command line tool, in place of "Aborted()".
  async tooLarge(page) {
    let list = '';
    for (let i = 0; i < 10000; i++) list += `ms0:/PSP/GAME;ms0:/PSP/GAME_${i}\n`;
    const state = await checkNames(page, {folders: ['seplugins', 'PSP', 'PSP/GAME'],
                                          files: {[LIST]: list}, next: 1, memoryLimit: 40 * 1024 * 1024});
    assert.equal(state.problem, 'Can\'t check this: This card is too large for the page: checking ' +
                 'it needs more memory than the browser gives a page. Check it on a computer with the ' +
                 'command line tool instead: pathrotator-sim check --ms0 followed by the Memory ' +
                 'Stick\'s folder.');
    assert.equal(state.report, null);
    // The same card where the memory is there.
    const again = await checkNames(page, {folders: ['seplugins', 'PSP', 'PSP/GAME'],
                                          files: {[LIST]: list}, next: 1});
    assert.equal(again.problem, null, again.problem);
  },

  // On a phone every control is 44 px high or more, the result is scrolled to and takes the
  // focus when a check ends, and the PSP's screen keeps its own size at 320 px; at 768 and
  // 1280 px the entries' table, notes under long paths and all, needs no sideways scroll.
  async layout(page) {
    await page.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true});
    await checkNames(page, {...fixtureNames(readFixture('clean')), next: 1});
    const focus = await page.evaluate(() => ({id: document.activeElement.id,
                                              top: document.getElementById('result').getBoundingClientRect().top}));
    assert.equal(focus.id, 'result');
    assert.ok(focus.top >= 0 && focus.top < 100, `the result starts at y=${focus.top}`);
    await page.click('#builder-start');
    const small = await page.evaluate(() => {
      document.querySelectorAll('details').forEach((d) => { d.open = true; });
      const controls = document.querySelectorAll('button, input, select, textarea, summary, [role=button]');
      return [...controls].filter((c) => c.getClientRects().length > 0)
        .map((c) => [c.id || c.outerHTML.slice(0, 60), c.getBoundingClientRect().height])
        .filter(([, height]) => height < 43.5);
    });
    assert.deepEqual(small, [], 'controls lower than 44 px');

    await page.setViewport({width: 320, height: 700, isMobile: true, hasTouch: true});
    const screen = await page.evaluate(() => ({
      canvas: document.querySelector('canvas.screen').getBoundingClientRect().width,
      document: document.documentElement.scrollWidth}));
    assert.ok(screen.canvas >= 480, `the PSP screen is ${screen.canvas} px wide`);
    assert.ok(screen.document <= 320, `the document is ${screen.document} px wide`);

    for (const width of [768, 1280]) {
      await page.setViewport({width, height: 800});
      await checkNames(page, {...fixtureNames(readFixture('long-names')), filesOnly: true});
      const table = await page.$eval('#entries .table-wrap', (wrap) => ({
        notes: wrap.querySelectorAll('.hidden-note').length, scroll: wrap.scrollWidth, shown: wrap.clientWidth}));
      assert.ok(table.notes > 0, `at ${width} px: no note under a path`);
      assert.ok(table.scroll <= table.shown, `at ${width} px the table is ${table.scroll} px in ${table.shown}`);
    }
  },

  // The drop zone is a button with a name, and Enter on it opens the picker; the focus ring
  // stands out at 3:1 or more; the result is announced in a live region. The roles, names
  // and the live region as Chromium's accessibility tree has them.
  async accessibility(page) {
    const tree = page.browser().protocol === 'cdp' ? await page.createCDPSession() : null;
    const axNode = async (selector) => {
      const {root} = await tree.send('DOM.getDocument');
      const {nodeId} = await tree.send('DOM.querySelector', {nodeId: root.nodeId, selector});
      const {node} = await tree.send('DOM.describeNode', {nodeId});
      const {nodes} = await tree.send('Accessibility.getPartialAXTree', {backendNodeId: node.backendNodeId,
                                                                          fetchRelatives: false});
      const found = nodes[0];
      return {role: found.role?.value, name: found.name?.value, ignored: found.ignored,
              live: found.properties?.find((p) => p.name === 'live')?.value.value};
    };
    if (tree) {
      assert.deepEqual(await axNode('#drop-zone'), {role: 'button', ignored: false, live: undefined,
                                                    name: 'Choose the Memory Stick\'s folder, or drop it here'});
    }
    // Enter opens the directory picker where there is one, else the folder input.
    await page.evaluate(() => {
      window.opened = [];
      window.showDirectoryPicker = async () => {
        window.opened.push('picker');
        throw new DOMException('The user aborted a request.', 'AbortError');
      };
      document.getElementById('folder-input').addEventListener('click', (event) => {
        event.preventDefault();
        window.opened.push('input');
      });
    });
    await page.focus('#drop-zone');
    await page.keyboard.press('Enter');
    await page.evaluate(() => { window.showDirectoryPicker = undefined; });
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => window.opened), ['picker', 'input']);

    // The ring, reached with the keyboard, against the page and the panels.
    const contrast = (a, b) => {
      const lum = ([r, g, b]) => {
        const c = [r, g, b].map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
        return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
      };
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    await page.focus('#presses');
    await page.keyboard.press('Tab');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    const ring = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      const rgb = (text) => text.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
      const panel = getComputedStyle(document.getElementById('drop-zone')).backgroundColor;
      return {id: document.activeElement.id, style: style.outlineStyle, width: parseFloat(style.outlineWidth),
              color: rgb(style.outlineColor), page: rgb(getComputedStyle(document.body).backgroundColor === 'rgba(0, 0, 0, 0)'
                ? getComputedStyle(document.documentElement).backgroundColor : getComputedStyle(document.body).backgroundColor),
              panel: rgb(panel)};
    });
    assert.equal(ring.id, 'presses');
    assert.equal(ring.style, 'solid');
    assert.ok(ring.width >= 2, `the ring is ${ring.width} px`);
    for (const behind of [ring.page, ring.panel]) {
      assert.ok(contrast(ring.color, behind) >= 3, `the ring ${ring.color} on ${behind}: ${contrast(ring.color, behind)}`);
    }

    await checkNames(page, fixtureNames(readFixture('clean')));
    const verdict = await page.$eval('#summary .label', (l) => l.textContent);
    assert.equal(await page.$eval('#announce', (a) => a.textContent), verdict);
    assert.equal(await page.$eval('#announce', (a) => a.getAttribute('aria-live')), 'polite');
    if (tree) {
      const announce = await axNode('#announce');
      assert.equal(announce.role, 'status');
      assert.equal(announce.live, 'polite');
      assert.equal(announce.ignored, false);
    }
  },

  // Words that say what is there: the box to paste into is above the message, and the
  // verdict counts the notes beside the warnings.
  async words(page) {
    const state = await checkNames(page, {folders: ['PSP', 'seplugins']});
    assert.match(state.problem, /paste it into the quick check above\.$/);
    assert.ok(await page.evaluate(() => document.getElementById('paste-input')
      .compareDocumentPosition(document.getElementById('problem')) & Node.DOCUMENT_POSITION_FOLLOWING));
    const many = await checkNames(page, fixtureNames(readFixture('many-warnings')));
    const notes = JSON.parse(many.report).warnings.filter((w) => w.severity === 'note').length;
    assert.ok(notes > 1, `${notes} notes`);
    assert.equal(await page.$eval('#summary .label', (l) => l.textContent),
                 `⚠ 1 warning, ${notes} notes. `);
  },
};

process.exit(await runGroups(groups, options.page, options.only, options.browser));
