// The release zip as a PSP owner gets it: its members, the PRX that the tests ran, its
// checksum, and the checker page opened from the unpacked zip with no network, checking
// the sample list with the same report as pathrotator-sim check.
//
// node release_test.mjs --zip dist/pathrotator-V.zip --prx build/ci/psp/pathrotator.prx
//                       --sim build/ci/pathrotator-sim
import assert from 'node:assert/strict';
import {createHash} from 'node:crypto';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';

import {checkNames, openBrowser, openPage} from './browser.mjs';
import {LIST, checkJson, tempFolder} from './cards.mjs';

const {values: options} = parseArgs({options: {
  zip: {type: 'string'}, prx: {type: 'string'}, sim: {type: 'string'},
}});

const members = execFileSync('unzip', ['-Z1', options.zip], {encoding: 'utf8'}).trim().split('\n');
assert.deepEqual(members.sort(), [
  'CHANGELOG.txt', 'INSTALL.txt', 'LICENSE.txt', 'pathrotator-check.html',
  'seplugins/pathrotator-example-notes.txt', 'seplugins/pathrotator.prx',
  'seplugins/pathrotator.txt.example',
]);

const digest = createHash('sha256').update(fs.readFileSync(options.zip)).digest('hex');
assert.equal(fs.readFileSync(options.zip + '.sha256', 'utf8'),
             `${digest}  ${path.basename(options.zip)}\n`);

const unpacked = tempFolder('zip');
execFileSync('unzip', ['-q', options.zip, '-d', unpacked]);
assert.ok(fs.readFileSync(path.join(unpacked, 'seplugins/pathrotator.prx'))
            .equals(fs.readFileSync(options.prx)),
          'the zip\'s PRX differs from the one the tests ran');

// The install guide's plug-in list lines (PRO's, ME's and LME's vsh.txt, and ARK's
// PLUGINS.TXT) name the PRX where the zip puts it, on the Memory Stick: the card's names
// match in any case.
const guide = fs.readFileSync(path.join(unpacked, 'INSTALL.txt'), 'utf8');
const pluginLines = guide.split('\n').map((line) => line.trim())
  .filter((line) => /pathrotator\.prx/.test(line) && /^(ms0:\S+ 1|vsh, ms0:\S+, on)$/.test(line));
assert.deepEqual([...new Set(pluginLines)].sort(),
                 ['ms0:/seplugins/pathrotator.prx 1', 'vsh, ms0:/SEPLUGINS/pathrotator.prx, on']);
for (const line of pluginLines) {
  assert.ok(members.includes(line.match(/ms0:\/(\S+\.prx)/)[1].toLowerCase()), line);
}
// One line in one list: on a PSP Go, PRO reads the internal storage's list as well as the
// Memory Stick's, and a line in both loads two copies. The guide gives the line once and
// says so; the PRX carries the single-load bit that the guide names (0x0800, a module of
// the system menu, with 0x0002), in its record at the file offset of p_paddr.
assert.equal(guide.match(/^ {4}ms0:\/seplugins\/pathrotator\.prx 1$/gm).length, 1,
             'the guide gives PRO\'s line once');
assert.match(guide, /Put the line in exactly one plug-in list\./);
assert.match(guide, /ef0:\/seplugins\/vsh\.txt\)/);
assert.match(guide, /marked as a module to be loaded only once/);
const prxBytes = fs.readFileSync(options.prx);
const record = prxBytes.readUInt32LE(prxBytes.readUInt32LE(28) + 12);
assert.equal(prxBytes.readUInt16LE(record), 0x0802, 'the PRX\'s module attribute');
// The PSP Go: the plug-in reads the Memory Stick Micro only, never the internal storage.
const prxText = fs.readFileSync(options.prx).toString('latin1');
assert.ok(prxText.includes('ms0:/seplugins/pathrotator.txt'), 'the PRX reads its list elsewhere');
assert.ok(prxText.includes('ms0:/pathrotator.log'), 'the PRX writes its log elsewhere');
assert.ok(!/ef0:/i.test(prxText), 'the PRX names the internal storage');

// The sample list on the card its notes describe: no warnings, and the page agrees.
const card = tempFolder('sample');
for (const folder of ['PSP/GAME', 'PSP/GAME_BRAVO', 'PSP/GAME_CHARLIE', 'seplugins']) {
  fs.mkdirSync(path.join(card, folder), {recursive: true});
}
const sample = fs.readFileSync(path.join(unpacked, 'seplugins/pathrotator.txt.example'));
fs.writeFileSync(path.join(card, LIST), sample);
const expected = checkJson(options.sim, card, 3);
assert.deepEqual(expected.warnings, [], 'the sample list gets warnings');

const {browser, close} = await openBrowser();
try {
  const page = await openPage(browser, path.join(unpacked, 'pathrotator-check.html'));
  const state = await checkNames(page, {
    folders: ['PSP', 'PSP/GAME', 'PSP/GAME_BRAVO', 'PSP/GAME_CHARLIE', 'seplugins'],
    files: {[LIST]: [...sample]}, next: 3,
  });
  assert.equal(state.problem, null, state.problem);
  assert.deepEqual(JSON.parse(state.report), expected);
  assert.deepEqual(page.offline, [], 'the page asked for something beyond the file');
  const version = path.basename(options.zip).match(/^pathrotator-(.+)\.zip$/)[1];
  assert.equal(await page.$eval('#version', (shown) => shown.textContent), version);
} finally {
  await close();
  fs.rmSync(unpacked, {recursive: true, force: true});
  fs.rmSync(card, {recursive: true, force: true});
}
console.log(`ok ${path.basename(options.zip)}`);
