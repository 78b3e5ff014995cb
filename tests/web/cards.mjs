// Fixture cards for the checker page's tests: check's fixtures (tests/check/fixtures) and
// the page's own (tests/web/fixtures: long names, many warnings, an empty folder, a name
// that is not UTF-8, lists that need every mend), laid out on disk for the real
// pathrotator-sim, and the same cards as names for the page.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

export const LIST = 'seplugins/pathrotator.txt';
export const WEB_FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures');

// Every fixture of the folders given, as {folder, name}, by name.
export function fixturesIn(...folders) {
  return folders.flatMap((folder) => fs.readdirSync(folder)
    .filter((name) => fs.statSync(path.join(folder, name)).isDirectory())
    .map((name) => ({folder, name})))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

export function tempFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `pathrotator-web-${name}-`));
}

// A fixture's tree (card.txt: a folder ends with '/', anything else is an empty file, '#'
// starts a comment) and its list, as bytes: names are kept byte for byte.
export function readFixture(fixtures, name) {
  const folder = path.join(fixtures, name);
  const tree = fs.readFileSync(path.join(folder, 'card.txt'));
  const items = [];
  let start = 0;
  for (let i = 0; i <= tree.length; i++) {
    if (i < tree.length && tree[i] !== 0x0a) continue;
    const line = tree.subarray(start, i);
    start = i + 1;
    if (line.length === 0 || line[0] === 0x23) continue;
    const isFolder = line[line.length - 1] === 0x2f;
    items.push({name: isFolder ? line.subarray(0, line.length - 1) : line, isFolder});
  }
  const argsFile = path.join(folder, 'args.txt');
  const args = fs.existsSync(argsFile) ? fs.readFileSync(argsFile, 'utf8').trim().split(/\s+/) : [];
  const at = args.indexOf('--next');
  return {name, items, list: fs.readFileSync(path.join(folder, 'list.txt')),
          next: at >= 0 ? Number(args[at + 1]) : 1};
}

// With `keepFiles`, each folder gets a file, so that the folder button sees it.
export function layOut(fixture, root, keepFiles = false) {
  const join = (name) => Buffer.concat([Buffer.from(root + '/'), name]);
  for (const item of fixture.items) {
    if (item.isFolder) {
      fs.mkdirSync(join(item.name), {recursive: true});
      if (keepFiles) fs.writeFileSync(Buffer.concat([join(item.name), Buffer.from('/keep.txt')]), '');
    } else {
      const file = join(item.name);
      fs.mkdirSync(file.subarray(0, file.lastIndexOf(0x2f)), {recursive: true});
      fs.writeFileSync(file, '');
    }
  }
  fs.mkdirSync(path.join(root, 'seplugins'), {recursive: true});
  fs.writeFileSync(path.join(root, LIST), fixture.list);
}

export function checkJson(sim, root, next, more = []) {
  const result = spawnSync(sim, ['check', '--ms0', root, '--json', '--next', String(next),
                                         ...more], {encoding: 'utf8'});
  assert.ok(result.status === 0 || result.status === 1,
            `pathrotator-sim check failed (${result.status}): ${result.stderr}`);
  return JSON.parse(result.stdout);
}

// The names the page gets for a fixture: each character one byte of a name.
export function fixtureNames(fixture) {
  const folders = new Set(['seplugins']);
  const files = {[LIST]: [...fixture.list]};
  for (const item of fixture.items) {
    const parts = item.name.toString('latin1').split('/');
    for (let i = 1; i < parts.length; i++) folders.add(parts.slice(0, i).join('/'));
    if (item.isFolder) folders.add(parts.join('/')); else files[parts.join('/')] = [];
  }
  return {folders: [...folders], files, raw: true, next: fixture.next};
}

