// The checker page's list builder ("Make a list") in a real browser, against the real
// pathrotator-sim: the list it offers, downloaded or taken from its entry point, checks
// healthy with the CLI on the card it was made for; where the card must change first it
// offers no list and says what to change; the editor works at a phone's width and with the
// keyboard alone.
//
// node builder_test.mjs --page pathrotator-check.html --sim pathrotator-sim [--only GROUP]
//                       [--seed N]
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {parseArgs} from 'node:util';

import {runGroups} from './browser.mjs';
import {LIST, tempFolder} from './cards.mjs';

const {values: options} = parseArgs({options: {
  page: {type: 'string'}, sim: {type: 'string'}, only: {type: 'string'}, seed: {type: 'string'},
  browser: {type: 'string'},
}});

// A card given as names ({folders, files}) laid out in a folder, with `list` as its
// switch list when given.
function layOutNames(root, card, list = null) {
  for (const folder of card.folders) fs.mkdirSync(path.join(root, folder), {recursive: true});
  for (const [file, bytes] of Object.entries(card.files ?? {})) {
    fs.mkdirSync(path.dirname(path.join(root, file)), {recursive: true});
    fs.writeFileSync(path.join(root, file), Buffer.from(bytes));
  }
  if (list !== null) {
    fs.mkdirSync(path.join(root, 'seplugins'), {recursive: true});
    fs.writeFileSync(path.join(root, LIST), list);
  }
}

// pathrotator-sim check on the card, predicting `next` presses: its exit status and output.
function cliCheck(root, next) {
  const run = spawnSync(options.sim, ['check', '--ms0', root, '--next', String(next)],
                        {encoding: 'utf8'});
  return {status: run.status, output: run.stdout + run.stderr};
}

const threeSets = {folders: ['PSP', 'PSP/GAME', 'PSP/GAME/EBOOT', 'PSP/GAME_ALPHA',
                             'PSP/GAME_BRAVO', 'PSP/SAVEDATA', 'PSP/THEME', 'seplugins']};

// The page's rows of sets: the name shown, ticked or not, and the mark of the one at the
// active path now.
function rowsShown(page) {
  return page.$$eval('#builder-sets li', (items) => items.map((li) =>
    (li.querySelector('input').checked ? '[x] ' : '[ ] ') + li.querySelector('code').textContent +
    (li.querySelector('.mark') ? ' (now)' : '')));
}

async function readCard(page, card) {
  const state = await page.evaluate((c) => window.pathrotatorChecker.checkNames(c), card);
  assert.deepEqual(page.errors, [], 'the page threw');
  assert.equal(await page.$eval('#builder', (b) => b.hidden), false, 'no Make a list');
  return state;
}

async function writeList(page) {
  await page.click('#builder-write');
  await page.waitForSelector('#builder-outcome:not([hidden])');
  return page.$eval('#builder-outcome', (o) => o.textContent);
}

// The name field emptied and `text` typed into it.
async function typeName(page, text) {
  await page.$eval('#builder-current', (i) => {
    i.value = '';
    i.dispatchEvent(new Event('input'));
  });
  if (text) await page.type('#builder-current', text);
}

const reasonsShown = (page) => page.$$eval('#builder-outcome li', (all) => all.map((li) => li.textContent));

// Catches the page's downloads: in Chromium as files in `folder`, elsewhere as the bytes
// the page hands the browser to save. Returns a function that waits for one by name.
async function downloadsTo(page, folder) {
  if (page.browser().protocol !== 'cdp') {
    await page.evaluate(() => {
      window.savedFiles = {};
      const blobs = new Map();
      const objectUrl = URL.createObjectURL;
      URL.createObjectURL = (blob) => {
        const url = objectUrl(blob);
        blobs.set(url, blob);
        return url;
      };
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function () {
        if (!this.download || !blobs.has(this.href)) return click.call(this);
        blobs.get(this.href).arrayBuffer()
          .then((b) => { window.savedFiles[this.download] = [...new Uint8Array(b)]; });
      };
    });
    return async (name) => {
      await page.waitForFunction((n) => window.savedFiles[n] !== undefined, {}, name);
      return Buffer.from(await page.evaluate((n) => window.savedFiles[n], name));
    };
  }
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
  return async (name) => {
    const file = path.join(folder, name);
    for (let i = 0; i < 200 && !fs.existsSync(file); i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(fs.existsSync(file), `no ${name} was downloaded`);
    return fs.readFileSync(file);
  };
}

// A seeded random source (mulberry32), so that a failing card can be made again.
function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  next.pick = (items) => items[Math.floor(next() * items.length)];
  next.shuffled = (items) => {
    const out = [...items];
    for (let i = out.length - 1; i > 0; i--) {
      const j = Math.floor(next() * (i + 1));
      [out[i], out[j]] = [out[j], out[i]];
    }
    return out;
  };
  return next;
}

const SUFFIXES = ['ALPHA', 'BRAVO', 'CHARLIE', 'delta', 'Echo', 'A', 'B', '2', 'SPARE', 'X Y',
                  'END.', 'END ', 'ÉTÉ', 'SEMI;COLON', 'FAVOURITE_RPGS_AND_STRATEGY_2009',
                  'LONG'.repeat(16)];

// A card of sets beside ms0:/PSP/GAME, ms0:/PSP/THEME and ms0:/ISO, with files at some of
// their names, folders inside sets, odd names and lists of its own.
function randomCard(rand) {
  const folders = new Set(['PSP']);
  const files = {};
  if (rand() < 0.9) folders.add('seplugins');
  for (const [place, stem] of [['PSP/', 'GAME'], ['PSP/', 'GAME'], ['PSP/', 'THEME'], ['', 'ISO']]) {
    if (rand() < 0.3) continue;
    if (rand() < 0.7) folders.add(place + (rand() < 0.8 ? stem : stem.toLowerCase()));
    const sets = Math.floor(rand() * 5);
    for (let i = 0; i < sets; i++) {
      const name = place + stem + '_' + rand.pick(SUFFIXES);
      if (rand() < 0.15) files[name] = []; else folders.add(name);
      if (rand() < 0.2) folders.add(name + '/EBOOT');
    }
  }
  if (rand() < 0.3) files['PSP/GAME_' + rand.pick(['ALPHA', 'BRAVO', 'CHARLIE', 'DELTA'])] = [];
  for (const needed of ['PSP/SAVEDATA', 'PSP/SYSTEM', 'PSP/COMMON']) if (rand() < 0.4) folders.add(needed);
  for (const name of Object.keys(files)) folders.delete(name);
  const card = {folders: [...folders].filter((f) => !Object.keys(files).some((n) => f.startsWith(n + '/'))),
                files};
  if (folders.has('seplugins') && rand() < 0.3) {
    files[LIST] = [...Buffer.from('ms0:/PSP/GAME;ms0:/PSP/GAME_OLD\r\n')];
  }
  return card;
}

// The choices that the builder offers for one active path, as the editor makes them: the
// proposed sets by name with the one there now, any other selection and order of its
// folders, and other names for the one there now.
function variants(choice, rand) {
  const current = choice.occupied ? [choice.current] : [];
  const proposed = [...choice.folders.filter((f) => f.proposed).map((f) => f.path), ...current]
    .sort((a, b) => a.toUpperCase().localeCompare(b.toUpperCase()));
  const out = [{sets: proposed, current: choice.current}];
  const some = rand.shuffled(choice.folders.map((f) => f.path)).slice(0, 1 + Math.floor(rand() * 4));
  out.push({sets: rand.shuffled([...some, ...current]), current: choice.current});
  if (choice.occupied) {
    const folder = choice.active.slice(0, choice.active.lastIndexOf('/') + 1);
    const renamed = folder + path.basename(choice.active) + '_' + rand.pick(SUFFIXES);
    out.push({sets: rand.shuffled([...proposed.filter((p) => p !== choice.current), renamed]),
              current: renamed});
  }
  return out;
}

const groups = {
  // The three-set rotation made on the page, downloaded, and healthy for the CLI.
  async threeSets(page) {
    const state = await readCard(page, threeSets);
    assert.match(state.problem, /ms0:\/seplugins\/pathrotator.txt: there is no switch list there. Put the switch list there/);
    await page.click('#builder-start');
    assert.equal(await page.$eval('#builder-active', (s) => s.value), 'ms0:/PSP/GAME');
    assert.deepEqual(await rowsShown(page), ['[x] GAME_ALPHA', '[x] GAME_BRAVO',
                                             '[x] GAME_CHARLIE (now)', '[ ] THEME']);
    assert.equal(await page.$eval('#builder-current', (i) => i.value), 'GAME_CHARLIE');
    const outcome = await writeList(page);
    assert.match(outcome, /✔ 3 presses bring each set of ms0:\/PSP\/GAME in turn: GAME_CHARLIE → GAME_ALPHA → GAME_BRAVO → GAME_CHARLIE\./);
    assert.match(outcome, /Put it on the Memory Stick as ms0:\/seplugins\/pathrotator\.txt/);
    const downloads = tempFolder('downloads');
    const downloaded = await downloadsTo(page, downloads);
    await page.click('#builder-download');
    const list = await downloaded('pathrotator.txt');
    assert.equal(list.toString('latin1'), 'ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\n' +
                                          'ms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n' +
                                          'ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n');
    const root = tempFolder('three-sets');
    layOutNames(root, threeSets, list);
    const check = cliCheck(root, 8);
    assert.equal(check.status, 0, check.output);
    // Pressing as the page predicts: GAME's own folder is parked as GAME_CHARLIE, ALPHA's
    // comes in first.
    const run = spawnSync(options.sim, ['run', '--ms0', root, '--frames', '4', '--input', '1:R+RIGHT 2:-']);
    assert.equal(run.status, 0, String(run.stderr));
    assert.ok(fs.existsSync(path.join(root, 'PSP/GAME_CHARLIE/EBOOT')));
    assert.ok(!fs.existsSync(path.join(root, 'PSP/GAME_ALPHA')));
    fs.rmSync(root, {recursive: true, force: true});
    fs.rmSync(downloads, {recursive: true, force: true});
  },

  // A file takes the parked name chosen for the set at the active path: no list, and the
  // page says what to rename.
  async takenName(page) {
    const card = {folders: ['PSP', 'PSP/GAME', 'PSP/GAME_ALPHA', 'PSP/GAME_BRAVO', 'seplugins'],
                  files: {'PSP/GAME_CHARLIE': []}};
    await readCard(page, card);
    await page.click('#builder-start');
    // The page proposes a free name, never the file's.
    assert.equal(await page.$eval('#builder-current', (i) => i.value), 'GAME_DELTA');
    await page.$eval('#builder-current', (i) => { i.value = ''; });
    await page.type('#builder-current', 'GAME_CHARLIE');
    const outcome = await writeList(page);
    assert.match(outcome, /✖ No list yet\. This must change before a list can work:/);
    assert.match(outcome, /A file takes the name "ms0:\/PSP\/GAME_CHARLIE": rename or remove that file on the card, or choose another name for the set at "ms0:\/PSP\/GAME" now/);
    assert.equal(await page.$('#builder-download'), null, 'a failing list is offered');
    assert.equal(await page.$('#builder-list'), null, 'a failing list is shown');
    const built = await page.evaluate((c) => window.pathrotatorChecker.buildList({...c,
      active: 'ms0:/PSP/GAME', sets: ['ms0:/PSP/GAME_ALPHA', 'ms0:/PSP/GAME_CHARLIE'],
      current: 'ms0:/PSP/GAME_CHARLIE'}), card);
    assert.deepEqual(built, {reasons: [
      'A file takes the name "ms0:/PSP/GAME_CHARLIE": rename or remove that file on the card, ' +
      'or choose another name for the set at "ms0:/PSP/GAME" now']});
    // A name longer than the card holds: choose a shorter one.
    await page.$eval('#builder-current', (i) => { i.value = ''; });
    await page.type('#builder-current', 'GAME_' + 'X'.repeat(251));
    assert.match(await writeList(page), /The name "GAME_XXXXXXXXXXXXXXX"\.\.\. has 256 characters: a name on the Memory Stick has at most 255: choose a shorter name for the set at "ms0:\/PSP\/GAME" now/);
    assert.equal(await page.$('#builder-download'), null);
    // A press that the card's folders make fail (the copy holds a folder and a file whose
    // names differ in case alone): rename the folder on the card.
    const clash = await page.evaluate((c) => window.pathrotatorChecker.buildList(c), {
      folders: [...card.folders, 'PSP/GAME_delta'], files: {'PSP/GAME_DELTA': []},
      active: 'ms0:/PSP/GAME', sets: ['ms0:/PSP/GAME_ALPHA', 'ms0:/PSP/GAME_CHARLIE_2', 'ms0:/PSP/GAME_delta'],
      current: 'ms0:/PSP/GAME_CHARLIE_2'});
    assert.equal(clash.list, undefined);
    assert.ok(clash.reasons.some((r) => r.endsWith('What to change: rename the folder ' +
      '"ms0:/PSP/GAME_delta" on the card, or leave it out of the list.')), clash.reasons.join('\n'));
  },

  // At 390 px: the card's list loaded into the editor, a set moved, the one there now
  // renamed, and the list written from it; nothing of the builder wider than the screen,
  // at 320 px too.
  async phone(page) {
    await page.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true});
    const card = {folders: ['PSP', 'PSP/GAME', 'PSP/GAME_ALPHA', 'PSP/GAME_BRAVO',
                            'PSP/GAME_FAVOURITE_RPGS_AND_STRAT', 'seplugins'],
                  files: {[LIST]: [...Buffer.from('ms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\r\n' +
                                                  'ms0:/psp/game;ms0:/PSP/GAME_ALPHA/\r\n' +
                                                  'ms0:/PSP/GAME;ms0:/PSP/GAME_OLD\r\n' +
                                                  'ms0:/ISO;ms0:/ISO_OFF\r\n')]}};
    await readCard(page, card);
    await page.tap('#builder-load');
    await page.waitForSelector('#builder-editor:not([hidden])');
    assert.match(await page.$eval('#builder-loaded', (p) => p.textContent),
                 /It also names ms0:\/ISO: the editor changes ms0:\/PSP\/GAME only/);
    assert.deepEqual(await rowsShown(page), ['[x] GAME_BRAVO', '[x] GAME_ALPHA',
                                             '[x] GAME_OLD (now)', '[ ] GAME_FAVOURITE_RPGS_AND_STRAT']);
    assert.equal(await page.$eval('#builder-current', (i) => i.value), 'GAME_OLD');
    // ALPHA up, to first place; the long name ticked.
    await page.tap('button[aria-label="Move GAME_ALPHA up"]');
    assert.match(await page.$eval('#builder-moved', (p) => p.textContent), /GAME_ALPHA is now number 1 of 4/);
    await page.tap('#builder-sets li:nth-child(4) input');
    await page.$eval('#builder-current', (i) => { i.value = ''; });
    await page.type('#builder-current', 'GAME_CHARLIE');
    assert.deepEqual(await rowsShown(page), ['[x] GAME_ALPHA', '[x] GAME_BRAVO',
                                             '[x] GAME_CHARLIE (now)', '[x] GAME_FAVOURITE_RPGS_AND_STRAT']);
    assert.notEqual(await page.$('button[aria-label="Move GAME_CHARLIE up"]'), null);
    await page.tap('#builder-write');
    await page.waitForSelector('#builder-list');
    assert.equal(await page.$eval('#builder-list', (p) => p.textContent),
                 'ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n' +
                 'ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n' +
                 'ms0:/PSP/GAME;ms0:/PSP/GAME_FAVOURITE_RPGS_AND_STRAT\n');
    // The builder's part of the page; the check's report above it has a table of its own.
    await page.$eval('#builder-outcome details', (d) => { d.open = true; });
    for (const width of [390, 320]) {
      await page.setViewport({width, height: 844, isMobile: true, hasTouch: true});
      const wide = await page.$$eval('#builder, #builder *', (all) => all.map((e) =>
        [e.tagName + (e.id ? '#' + e.id : ''), Math.ceil(e.getBoundingClientRect().right)]));
      assert.deepEqual(wide.filter(([, right]) => right > width), [], `at ${width} px`);
    }
  },

  // The name field: a name that the card cannot hold gets no list, an empty one the one
  // reason that applies, a whole path the set beside the active path, and a name that is
  // not UTF-8 its own bytes, on a line of its own.
  async names(page) {
    await readCard(page, {...threeSets, files: {[LIST]: []}});
    await page.click('#builder-start');
    await typeName(page, 'GAME_X.');
    let outcome = await writeList(page);
    assert.doesNotMatch(outcome, /✔/);
    assert.deepEqual(await reasonsShown(page), [
      'The Memory Stick cannot hold the name "GAME_X.": a name has no control character, none ' +
      'of " * / : < > ? \\ |, and no dot or space at its end: choose another name for the set at "ms0:/PSP/GAME" now']);
    assert.equal(await page.$('#builder-download'), null, 'a list the card refuses is offered');

    await typeName(page, '');
    outcome = await writeList(page);
    assert.match(outcome, /✖ No list yet\. This must change before a list can work:/);
    assert.deepEqual(await reasonsShown(page), [
      'Name the set that sits at "ms0:/PSP/GAME" now: it needs a parked name of its own in the list']);

    await typeName(page, 'ms0:/PSP/GAME_NEW');
    assert.deepEqual(await rowsShown(page), ['[x] GAME_ALPHA', '[x] GAME_BRAVO', '[x] GAME_NEW (now)',
                                             '[ ] THEME']);
    outcome = await writeList(page);
    assert.match(outcome, /✔ 3 presses bring each set of ms0:\/PSP\/GAME in turn: GAME_NEW → GAME_ALPHA → GAME_BRAVO → GAME_NEW\./);
    assert.equal(await page.$eval('#builder-list', (p) => p.textContent),
                 'ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n' +
                 'ms0:/PSP/GAME;ms0:/PSP/GAME_NEW\n');

    // A set named in Latin-1, as an old PC wrote it: each byte as one character.
    const latin1 = {folders: ['PSP', 'PSP/GAME', 'PSP/GAME_BRAVO', 'PSP/GAME_CAF\xC9', 'seplugins'],
                    raw: true};
    await readCard(page, latin1);
    await page.click('#builder-start');
    assert.deepEqual(await rowsShown(page), ['[x] GAME_ALPHA (now)', '[x] GAME_BRAVO', '[x] GAME_CAF\udcc9']);
    await writeList(page);
    const downloads = tempFolder('latin1-downloads');
    const downloaded = await downloadsTo(page, downloads);
    await page.click('#builder-download');
    const list = await downloaded('pathrotator.txt');
    assert.equal(list.toString('latin1'), 'ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\n' +
                                          'ms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n' +
                                          'ms0:/PSP/GAME;ms0:/PSP/GAME_CAF\xC9\n');
    const root = tempFolder('latin1');
    for (const folder of latin1.folders) fs.mkdirSync(Buffer.from(path.join(root, folder), 'latin1'), {recursive: true});
    fs.writeFileSync(path.join(root, LIST), list);
    const check = cliCheck(root, 4);
    assert.equal(check.status, 0, check.output);
    fs.rmSync(root, {recursive: true, force: true});
    fs.rmSync(downloads, {recursive: true, force: true});
  },

  // "Change the card's list here" loads the list as the page mends it: a byte-order mark
  // and spaces around ';' change nothing that a line means.
  async loadMended(page) {
    const folders = ['PSP', 'PSP/GAME', 'PSP/GAME_ALPHA', 'PSP/GAME_BRAVO', 'seplugins'];
    const lists = {
      'a byte-order mark': '\ufeffms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\r\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\r\n' +
                           'ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\r\n',
      'spaces around ;': 'ms0:/PSP/GAME ; ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME ; ms0:/PSP/GAME_BRAVO\n' +
                         'ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n',
    };
    for (const [what, list] of Object.entries(lists)) {
      await readCard(page, {folders, files: {[LIST]: [...Buffer.from(list)]}});
      await page.click('#builder-load');
      await page.waitForSelector('#builder-editor:not([hidden])');
      assert.match(await page.$eval('#builder-loaded', (p) => p.textContent),
                   /^Your list, loaded from the card, with the corrections the page makes to its bytes/, what);
      assert.deepEqual(await page.$$eval('#builder-active option', (all) => all.map((o) => o.value)),
                       ['ms0:/PSP/GAME'], what);
      assert.deepEqual(await rowsShown(page), ['[x] GAME_ALPHA', '[x] GAME_BRAVO', '[x] GAME_CHARLIE (now)'], what);
      const outcome = await writeList(page);
      assert.match(outcome, /✔ 3 presses bring each set of ms0:\/PSP\/GAME in turn/, `${what}: ${outcome}`);
      assert.equal(await page.$eval('#builder-list', (p) => p.textContent),
                   'ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n' +
                   'ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n', what);
    }
  },

  // The editor opens on the path that has sets; the handheld's own folders, and the sets
  // of its saves, are never sets of GAME; nothing at ms0:/PSP/GAME gets words that say
  // what that means.
  async defaultPath(page) {
    await readCard(page, {folders: ['PSP', 'PSP/GAME', 'ISO', 'ISO_RPG', 'ISO_RACING', 'seplugins']});
    await page.click('#builder-start');
    assert.equal(await page.$eval('#builder-active', (s) => s.value), 'ms0:/ISO');
    assert.deepEqual(await rowsShown(page), ['[x] ISO_ALPHA (now)', '[x] ISO_RACING', '[x] ISO_RPG']);

    await readCard(page, {folders: ['PSP', 'PSP/GAME', 'PSP/GAME_ALPHA', 'PSP/GAME150', 'PSP/GAME500',
                                    'PSP/SAVEDATA', 'PSP/SAVEDATA_OLD', 'PSP/savedata_new', 'seplugins']});
    await page.click('#builder-start');
    assert.deepEqual(await page.$$eval('#builder-active option', (all) => all.map((o) => o.value)),
                     ['ms0:/PSP/GAME']);
    assert.deepEqual(await rowsShown(page), ['[x] GAME_ALPHA', '[x] GAME_BRAVO (now)']);

    await readCard(page, {folders: ['PSP', 'PSP/GAME_ALPHA', 'PSP/GAME_BRAVO', 'seplugins']});
    await page.click('#builder-start');
    assert.equal(await page.$eval('#builder-now', (p) => p.textContent),
                 'Nothing sits at ms0:/PSP/GAME now, so the PSP shows none of these sets until you ' +
                 'press R + Right: the first press brings in the first set below, and each press ' +
                 'after it the next.');
    assert.match(await writeList(page), /✔ 2 presses bring each set of ms0:\/PSP\/GAME in turn: GAME_ALPHA → GAME_BRAVO/);
  },

  // A card without a list: the proposed list, already checked, is on the page at once, and
  // the message about the missing list points to it.
  async noList(page) {
    const state = await readCard(page, threeSets);
    // check's own words for a card without its list, then the page's pointer to its proposal.
    assert.match(state.problem, /there is no switch list there\..* Below, under "Make a list", the page proposes one from your folders, already checked on your card: download it, or change it there\. Or paste it into the quick check above\.$/);
    assert.match(await page.$eval('#builder-outcome', (o) => o.textContent),
                 /✔ 3 presses bring each set of ms0:\/PSP\/GAME in turn: GAME_CHARLIE → GAME_ALPHA → GAME_BRAVO → GAME_CHARLIE\./);
    const list = await page.$eval('#builder-list', (p) => p.textContent);
    assert.equal(list, 'ms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\nms0:/PSP/GAME;ms0:/PSP/GAME_BRAVO\n' +
                       'ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\n');
    const root = tempFolder('no-list');
    layOutNames(root, threeSets, list);
    const check = cliCheck(root, 4);
    assert.equal(check.status, 0, check.output);
    fs.rmSync(root, {recursive: true, force: true});
    // Without sets there is nothing to propose, and the message does not promise one.
    const bare = await readCard(page, {folders: ['PSP', 'PSP/GAME', 'seplugins']});
    assert.match(bare.problem, /there is no switch list there\./);
    assert.doesNotMatch(bare.problem, /Make a list/);
  },

  // Every control of the editor has a name that a screen reader announces, and the whole
  // list can be made with the keyboard alone.
  async keyboard(page) {
    // A card without seplugins: the page's check asks for the folder, and the builder
    // says to make it before the list goes in.
    const state = await readCard(page, {folders: threeSets.folders.filter((f) => f !== 'seplugins')});
    assert.match(state.problem, /no folder ms0:\/seplugins. Make a folder "seplugins" beside PSP/);
    await page.focus('#builder-start');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#builder-editor:not([hidden])');
    const unnamed = await page.$$eval('#builder input, #builder select, #builder button',
      (controls) => controls.filter((c) => !c.closest('[hidden]')).filter((c) =>
        !(c.labels && c.labels.length && c.labels[0].textContent.trim()) &&
        !c.getAttribute('aria-label') && !c.textContent.trim()).map((c) => c.outerHTML));
    assert.deepEqual(unnamed, []);
    // Tab reaches the path, each set's box and buttons, the name and the button to write.
    const expected = ['builder-active', 'builder-set-0', 'Move GAME_ALPHA down', 'builder-set-1',
                      'Move GAME_BRAVO up', 'Move GAME_BRAVO down', 'Move GAME_CHARLIE up',
                      'Move GAME_CHARLIE down', 'builder-set-3', 'Move THEME up', 'builder-current',
                      'builder-write'];
    const reached = [];
    for (let i = 0; i < expected.length; i++) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => {
        const f = document.activeElement;
        return f.id || f.getAttribute('aria-label') || f.tagName;
      }));
    }
    assert.deepEqual(reached, expected);
    // GAME_ALPHA down with Enter, twice: the focus follows it.
    await page.focus('button[aria-label="Move GAME_ALPHA down"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
                 'Move GAME_ALPHA down');
    await page.keyboard.press('Enter');
    // BRAVO unticked with Space: it stays unticked and out of the list.
    await page.focus('#builder-set-0');
    await page.keyboard.press(' ');
    assert.deepEqual(await rowsShown(page), ['[ ] GAME_BRAVO', '[x] GAME_CHARLIE (now)',
                                             '[x] GAME_ALPHA', '[ ] THEME']);
    await page.focus('#builder-write');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#builder-list');
    assert.equal(await page.$eval('#builder-list', (p) => p.textContent),
                 'ms0:/PSP/GAME;ms0:/PSP/GAME_CHARLIE\nms0:/PSP/GAME;ms0:/PSP/GAME_ALPHA\n');
    assert.equal(await page.$eval('#builder-download-where', (p) => p.textContent),
                 'Put it on the Memory Stick as ms0:/seplugins/pathrotator.txt: first make a ' +
                 'folder seplugins beside PSP, then put the list in it.');
  },

  // Over random cards: every list that the builder offers, for every choice it offers,
  // checks with exit status 0 in pathrotator-sim check on that card; where it offers none
  // it gives its reasons.
  async property(page) {
    const seed = Number(options.seed ?? 23);
    const rand = random(seed);
    let offered = 0;
    let refused = 0;
    for (let n = 0; n < 40; n++) {
      const card = randomCard(rand);
      const choices = await page.evaluate((c) => window.pathrotatorChecker.listChoices(c), card);
      const root = tempFolder('property');
      layOutNames(root, card);
      for (const choice of choices) {
        for (const {sets, current} of variants(choice, rand)) {
          const asked = {active: choice.active, sets, current};
          const what = `seed ${seed}, card ${n}: ${JSON.stringify(card)}\nchoice ${JSON.stringify(asked)}`;
          const built = await page.evaluate((c) => window.pathrotatorChecker.buildList(c), {...card, ...asked});
          assert.deepEqual(page.errors, [], what);
          if (built.reasons) {
            assert.ok(built.reasons.length > 0 && built.reasons.every((r) => r.length > 0), what);
            refused++;
            continue;
          }
          const list = Buffer.from(built.list);
          assert.match(list.toString('utf8'), /^(ms0:\/[^\r\n;]+;ms0:\/[^\r\n]+\n)+$/u, what);
          assert.equal(list.toString('utf8').split('\n').length - 1, sets.length, what);
          layOutNames(root, {folders: []}, list);
          const check = cliCheck(root, 2 * sets.length + 2);
          assert.equal(check.status, 0, `${what}\n${list}\n${check.output}`);
          offered++;
        }
      }
      fs.rmSync(root, {recursive: true, force: true});
    }
    console.log(`seed ${seed}: ${offered} lists offered and healthy, ${refused} refused with reasons`);
    assert.ok(offered > 20 && refused > 20, 'the random cards miss one of the two outcomes');
  },
};

process.exit(await runGroups(groups, options.page, options.only, options.browser));
