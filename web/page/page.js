'use strict';
// The checker page: reads the names on the user's Memory Stick (and the switch list's
// bytes, nothing else), hands them to the WebAssembly program, which runs the module's own
// code and check's report on an in-memory card, and shows what it found.
(function () {
  const SCREEN_WIDTH = 480;
  const SCREEN_HEIGHT = 272;
  // A switch list of 10,000 lines is about 500 KB; anything far larger is another file.
  const LIST_LIMIT = 2 * 1024 * 1024;
  const SWITCH_LIST = 'ms0:/seplugins/pathrotator.txt';

  const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

  // A problem the user can act on: shown as it stands, in place of a report.
  class Problem extends Error {}

  // ---------------------------------------------------------------------------
  // The card as the page reads it: the names of its folders and files, relative to the
  // card's top folder, and a way to read a file's bytes (used for the switch list only).
  // ---------------------------------------------------------------------------

  class CardNames {
    constructor(rootName, seesEmptyFolders) {
      this.rootName = rootName;
      this.seesEmptyFolders = seesEmptyFolders;
      this.lines = [];  // "d path" or "f path", as the program takes them
      this.files = new Map();  // path -> async () => Uint8Array
      this.count = 0;
      this.raw = false;  // names given as bytes, one a character, not as text
    }
    folder(path) {
      this.lines.push('d ' + path);
      this.count++;
    }
    file(path, read) {
      this.lines.push('f ' + path);
      this.files.set(path, read);
      this.count++;
    }
  }

  // The progress bar moves through a check's steps (showStep); until then it only says
  // that the page is at work.
  function showProgress(text) {
    $('progress').hidden = false;
    $('progress-text').textContent = text;
  }

  function progressEvery(names) {
    if (names.count % 500 === 0) {
      showProgress('Reading the names on the card: ' + names.count.toLocaleString('en') + ' so far…');
      return tick();
    }
    return null;
  }

  // Drag and drop: the entries API, which sees empty folders.
  async function readEntryTree(root) {
    const names = new CardNames(root.name, true);
    const readAll = (reader) => new Promise((resolve, reject) => {
      const all = [];
      const next = () => reader.readEntries((batch) => {
        if (batch.length === 0) return resolve(all);
        all.push(...batch);
        next();
      }, reject);
      next();
    });
    const walk = async (folder, prefix) => {
      for (const entry of await readAll(folder.createReader())) {
        const path = prefix + entry.name;
        if (entry.isDirectory) {
          names.folder(path);
          await progressEvery(names);
          await walk(entry, path + '/');
        } else {
          names.file(path, () => new Promise((resolve, reject) =>
            entry.file((file) => file.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject),
                       reject)));
          await progressEvery(names);
        }
      }
    };
    await walk(root, '');
    return names;
  }

  // The directory picker: handles, which see empty folders too.
  async function readHandleTree(root) {
    const names = new CardNames(root.name, true);
    const walk = async (folder, prefix) => {
      for await (const handle of folder.values()) {
        const path = prefix + handle.name;
        if (handle.kind === 'directory') {
          names.folder(path);
          await progressEvery(names);
          await walk(handle, path + '/');
        } else {
          names.file(path, async () => new Uint8Array(await (await handle.getFile()).arrayBuffer()));
          await progressEvery(names);
        }
      }
    };
    await walk(root, '');
    return names;
  }

  // <input webkitdirectory>: files only, each with its path below the chosen folder.
  function readFileList(files) {
    if (files.length === 0) {
      throw new Problem('The folder you chose holds no files, so the browser showed the page ' +
                        'nothing. Choose the Memory Stick\'s top folder, or drop it onto the page.');
    }
    return namesOfFiles(files[0].webkitRelativePath.split('/')[0], files.map((file) => ({
      path: file.webkitRelativePath.split('/').slice(1).join('/'),
      read: async () => new Uint8Array(await file.arrayBuffer()),
    })));
  }

  // A card known by its files alone, {path, read} each: its folders are those that hold a
  // file, so an empty folder is not among them.
  function namesOfFiles(rootName, files) {
    const names = new CardNames(rootName, false);
    const folders = new Set();
    for (const {path, read} of files) {
      const parts = path.split('/');
      for (let i = 1; i < parts.length; i++) {
        const folder = parts.slice(0, i).join('/');
        if (!folders.has(folder)) {
          folders.add(folder);
          names.folder(folder);
        }
      }
      names.file(path, read);
    }
    return names;
  }

  // Folders typed one a line, with or without "ms0:/" and a '/' at the end.
  function typedFolders(text) {
    const names = new CardNames('', true);
    const seen = new Set();
    for (let line of text.split(/\r\n|\r|\n/)) {
      line = line.trim().replace(/^ms0:\//i, '').replace(/^\/+|\/+$/g, '');
      const parts = line.split('/').filter((p) => p !== '');
      for (let i = 1; i <= parts.length; i++) {
        const folder = parts.slice(0, i).join('/');
        if (!seen.has(folder)) {
          seen.add(folder);
          names.folder(folder);
        }
      }
    }
    return names;
  }

  // ---------------------------------------------------------------------------
  // The WebAssembly program. A new one for every check: the module's variables start
  // afresh, as after the handheld is switched on.
  // ---------------------------------------------------------------------------

  class Program {
    static async start() {
      const program = new Program();
      program.m = await createCheckerProgram();
      return program;
    }
    call(name, returns, types, args) {
      try {
        return this.m.ccall(name, returns, types, args);
      } catch (thrown) {
        if (typeof thrown === 'number') {
          const text = this.m.UTF8ToString(this.m.ccall('checker_error_text', 'number', ['number'], [thrown]));
          throw new Problem(text);
        }
        throw thrown;
      }
    }
    text(name, types = [], args = []) {
      return this.m.UTF8ToString(this.call(name, 'number', types, args));
    }
    withBytes(bytes, use) {
      const pointer = this.m._malloc(Math.max(bytes.length, 1));
      try {
        this.m.HEAPU8.set(bytes, pointer);
        return use(pointer, bytes.length);
      } finally {
        this.m._free(pointer);
      }
    }
    addNames(names) {
      this.addNameBytes(namesBytes(names));
    }
    // The names as checker_add_names takes them: "d path" or "f path", one a line.
    addNameBytes(bytes) {
      this.withBytes(bytes, (p, n) =>
        this.call('checker_add_names', null, ['number', 'number'], [p, n]));
    }
    // Whether the bytes are a list saved as UTF-16, as check tells it.
    utf16(bytes) {
      return this.withBytes(bytes, (p, n) =>
        this.call('checker_utf16', 'number', ['number', 'number'], [p, n])) === 1;
    }
    // 'folder', 'file', 'other' or 'none', as the card's rules find the path.
    kind(cardPath) {
      return this.text('checker_kind', ['string'], [cardPath]);
    }
    // The stored path of the card's switch list, '' when the card has none.
    listPath() {
      return this.text('checker_list_path');
    }
    putFile(path, bytes) {
      this.withBytes(bytes, (p, n) => this.call('checker_put_file', null,
                                                ['string', 'number', 'number'], [path, p, n]));
    }
    putList(bytes) {
      this.withBytes(bytes, (p, n) => this.call('checker_put_list', null, ['number', 'number'], [p, n]));
    }
    // On the firmware chosen on the page, or on `firmware` (in a worker, which has no page).
    run(listName, presses, firmware) {
      firmware ??= document.getElementById('firmware').value;
      this.call('checker_run', null, ['string', 'number', 'string'], [listName, presses, firmware]);
      const screens = [];
      const count = this.call('checker_presses', 'number', [], []);
      for (let i = 0; i < count; i++) {
        const pointer = this.call('checker_screen', 'number', ['number'], [i]);
        screens.push(new Uint8ClampedArray(this.m.HEAPU8.subarray(pointer,
          pointer + SCREEN_WIDTH * SCREEN_HEIGHT * 4)));
      }
      return {
        text: this.text('checker_report', ['number'], [0]),
        jsonText: this.text('checker_report', ['number'], [1]),
        // The mends, with the mendable warnings that the mended list still gets.
        fixes: JSON.parse(this.text('checker_fixes')),
        fixed: this.fixedList(),
        screens,
      };
    }
    fixedList() {
      const pointer = this.call('checker_fixed_list', 'number', [], []);
      const size = this.call('checker_fixed_size', 'number', [], []);
      return new Uint8Array(this.m.HEAPU8.subarray(pointer, pointer + size));
    }
  }

  function namesBytes(names) {
    const text = names.lines.join('\n');
    return names.raw ? Uint8Array.from(text, (c) => c.charCodeAt(0)) : new TextEncoder().encode(text);
  }

  // ---------------------------------------------------------------------------
  // The check itself, away from the page: in a worker of its own, so that the page answers
  // while it runs, or, where the browser starts none, here.
  // ---------------------------------------------------------------------------

  // The steps of a check, for the progress bar: [value, words].
  const STEPS = {
    start: [1, 'Starting the plug-in…'],
    run: [2, 'Running the plug-in\'s code on a copy of the names…'],
    again: [3, 'Checking the corrected list again…'],
    show: [4, 'Showing what the plug-in will do…'],
  };
  const STEP_COUNT = 4;

  // The memory that the browser could not give the program: the check ran out of it.
  let memoryRefused = false;
  const grow = WebAssembly.Memory.prototype.grow;
  let memoryLimit = 0;  // bytes, for tests: a browser that gives no more than this; 0: no limit
  WebAssembly.Memory.prototype.grow = function (pages) {
    if (memoryLimit && this.buffer.byteLength + pages * 65536 > memoryLimit) {
      memoryRefused = true;
      throw new RangeError('the memory limit of ' + memoryLimit + ' bytes is reached');
    }
    try {
      return grow.call(this, pages);
    } catch (error) {
      memoryRefused = true;
      throw error;
    }
  };

  // A check of the list given as `work.list` ({path, bytes}: the card's file at that
  // path; {bytes} alone: the pasted list; null: none, and check's report says what the
  // card holds instead) on the names `work.names` (bytes, as checker_add_names takes
  // them), with the list as the page mends it checked again in the same program: the
  // result that render() shows. `step` is told of each step.
  async function checkInProgram(work, step) {
    memoryLimit = work.memoryLimit || 0;
    memoryRefused = false;
    try {
      step('start');
      const program = await Program.start();
      program.addNameBytes(work.names);
      if (work.list) {
        checkListBytes(work.list.bytes, work.label, program);
        if (work.list.path) {
          program.putFile(work.list.path, work.list.bytes);
        } else {
          program.putList(work.list.bytes);
        }
      }
      step('run');
      return {result: program.run(work.listName, work.presses, work.firmware)};
    } catch (error) {
      if (error instanceof Problem) return {problem: error.message};
      if (memoryRefused || error instanceof RangeError) return {tooLarge: true};
      return {failed: String(error)};
    }
  }

  function mended(result) {
    return result.fixes.file.length > 0 || result.fixes.lines.length > 0;
  }

  // In a worker: each message is a check's work, answered with its steps and its outcome.
  if (typeof document === 'undefined') {
    self.onmessage = async ({data}) => {
      const outcome = await checkInProgram(data, (step) => self.postMessage({step}));
      const screens = outcome.result ? outcome.result.screens.map((s) => s.buffer) : [];
      self.postMessage({outcome}, screens);
    };
    return;
  }

  const $ = (id) => document.getElementById(id);

  // The worker's script: the program's and this one's, from the page itself.
  let workerUrl = null;
  let testMemoryLimit = 0;  // see pathrotatorChecker.checkNames
  function startWorker() {
    if (typeof Worker === 'undefined') return null;
    try {
      if (!workerUrl) {
        const source = $('checker-program').textContent + '\n' + $('checker-page').textContent;
        workerUrl = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
      }
      return new Worker(workerUrl);
    } catch {
      return null;
    }
  }

  function showStep(step) {
    const [value, words] = STEPS[step];
    $('progress-bar').max = STEP_COUNT;
    $('progress-bar').value = value;
    showProgress(words);
  }

  // Runs the check of `work` (see checkInProgram) in a worker, else here, and gives the
  // result, or throws the problem that stopped it.
  async function runCheck(work) {
    work.memoryLimit = testMemoryLimit;
    work.firmware = $('firmware').value;
    const worker = startWorker();
    let outcome;
    if (worker) {
      let started = false;
      outcome = await new Promise((resolve) => {
        worker.onmessage = ({data}) => {
          started = true;
          if (data.step) showStep(data.step); else resolve(data.outcome);
        };
        worker.onerror = (event) => {
          event.preventDefault();
          const words = event.message || 'the worker stopped';
          // A worker that the browser would not run: the check runs here instead.
          resolve(!started ? {notStarted: true}
            : /memory/i.test(words) ? {tooLarge: true} : {failed: words});
        };
        worker.postMessage(work);
      });
      worker.terminate();
    }
    if (!worker || outcome.notStarted) {
      outcome = await checkInProgram(work, (step) => showStep(step));
    }
    if (outcome.problem) throw new Problem(outcome.problem);
    if (outcome.tooLarge) {
      throw new Problem('This card is too large for the page: checking it needs more memory ' +
                        'than the browser gives a page. Check it on a computer with the ' +
                        'command line tool instead: pathrotator-sim check --ms0 followed by ' +
                        'the Memory Stick\'s folder.');
    }
    if (outcome.failed) throw new Error(outcome.failed);
    const result = outcome.result;
    result.screens = result.screens.map((s) => new Uint8ClampedArray(s.buffer ?? s));
    showStep('show');
    await tick();
    return result;
  }

  // ---------------------------------------------------------------------------
  // Checks
  // ---------------------------------------------------------------------------

  function presses() {
    const value = parseInt($('presses').value, 10);
    if (!(value >= 0 && value <= 20)) {
      throw new Problem('"Presses of R + Right to show" must be a number from 0 to 20.');
    }
    return value;
  }

  function megabytes(size) {
    return (size / (1024 * 1024)).toFixed(1) + ' MB';
  }

  // Refuses what is plainly not a switch list, before the program reads it.
  function checkListBytes(bytes, name, program) {
    if (bytes.length > LIST_LIMIT) {
      throw new Problem(name + ' is ' + megabytes(bytes.length) + ' large. A switch list is a ' +
                        'short text file (10,000 lines are about half a megabyte), so this is ' +
                        'most likely another file saved under this name. Open it in a text ' +
                        'editor, or write the list again.');
    }
    // UTF-16 has a NUL in every other byte of plain text: check names it, and the corrected
    // list converts it.
    if (program.utf16(bytes)) return;
    let control = 0;
    for (const byte of bytes) {
      if (byte < 0x20 && byte !== 0x09 && byte !== 0x0a && byte !== 0x0d) control++;
    }
    if (bytes.length > 0 && control * 20 > bytes.length) {
      throw new Problem(name + ' is not a text file: many of its bytes are not letters, digits ' +
                        'or punctuation. Perhaps another file was saved under this name, or the ' +
                        'editor saved it in a word processor\'s format. Save the list as plain ' +
                        'text (in Notepad: File, Save as, encoding UTF-8).');
    }
  }

  function cardProblem(program, names) {
    const root = names.rootName ? '"' + names.rootName + '"' : 'The folder';
    // A card with PSP or seplugins is a Memory Stick: check's report says what its list lacks.
    if (program.kind('ms0:/seplugins') !== 'folder' && program.kind('ms0:/PSP') !== 'folder') {
      const hint = /^(psp|seplugins|game|iso)$/i.test(names.rootName)
        ? ' You dropped the ' + names.rootName + ' folder: drop the folder above it instead.' : '';
      return root + ' has no seplugins folder, so it is not the top folder of a Memory Stick ' +
             '(that one holds PSP and seplugins).' + hint + (names.seesEmptyFolders ? '' :
             ' If seplugins is there but empty, this way of choosing cannot see it: drop the ' +
             'folder onto the page instead.');
    }
    return null;
  }

  async function checkCard(names) {
    clearResult();
    const count = presses();
    showProgress('Read ' + names.count.toLocaleString('en') + ' names. Starting the plug-in…');
    await tick();
    const program = await Program.start();
    program.addNames(names);
    builder.cardRead(names, program);
    const problem = cardProblem(program, names);
    if (problem) {
      const proposed = program.kind('ms0:/PSP') === 'folder' && await builder.propose();
      throw new Problem(problem + (proposed ? ' Below, under "Make a list", the page proposes ' +
                                   'a list from your folders, already checked on your card.' : ''));
    }
    // Without a list, check's report says what the card holds instead, and the page
    // proposes one where the card's folders offer sets.
    const listPath = program.listPath();
    const proposed = !listPath && await builder.propose();
    const list = listPath ? {path: listPath, bytes: await names.files.get(listPath)()} : null;
    let result;
    try {
      result = await runCheck({names: namesBytes(names), list, label: SWITCH_LIST,
                               listName: SWITCH_LIST, presses: count});
    } catch (error) {
      if (listPath || !(error instanceof Problem)) throw error;
      throw new Problem(error.message + (proposed ? ' Below, under "Make a list", the page ' +
                        'proposes one from your folders, already checked on your card: ' +
                        'download it, or change it there.' : '') +
                        ' Or paste it into the quick check above.');
    }
    result.hidden = names.seesEmptyFolders ? [] : hiddenPaths(JSON.parse(result.jsonText));
    return result;
  }

  async function checkPasted(listText, foldersText) {
    clearResult();
    const count = presses();
    const bytes = new TextEncoder().encode(listText);
    const names = typedFolders(foldersText);
    const result = await runCheck({names: namesBytes(names), list: {bytes}, label: 'The pasted list',
                                   listName: 'the pasted list', presses: count});
    result.hidden = [];
    return result;
  }

  // The entries' paths that read as absent, which a way of reading the card that sees
  // files only may have missed: an empty folder, or a folder under a name that is not
  // UTF-8 (the browser passes on no files below such a name). In JSON such a byte is a lone
  // surrogate, U+DC80 to U+DCFF. The parked path of the set at its active path now reads
  // as absent by design: a folder there would be the card's fault whichever way the card
  // is read, so it is not among them.
  function hiddenPaths(report) {
    const inUse = new Set(report.now.map((group) => group.holder)
                                    .filter((holder) => holder !== null && holder !== undefined));
    const seen = new Map();
    for (const entry of report.entries) {
      const paths = [[entry.active, entry.active_is]];
      if (!inUse.has(entry.index)) paths.push([entry.parked, entry.parked_is]);
      for (const [path, is] of paths) {
        if (is !== 'absent' || !/^ms0:\//i.test(path)) continue;
        const key = path.toLowerCase();
        if (!seen.has(key)) seen.set(key, {path, notUtf8: /[\udc80-\udcff]/.test(path)});
      }
    }
    return [...seen.values()];
  }

  // ---------------------------------------------------------------------------
  // Showing the result
  // ---------------------------------------------------------------------------

  let lastResult = null;

  function element(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
      if (key === 'class') node.className = value; else node.setAttribute(key, value);
    }
    for (const child of children) {
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  function clearResult() {
    lastResult = null;
    $('result').hidden = true;
    $('problem').hidden = true;
    $('notice').hidden = true;
    $('fix').hidden = true;
    $('announce').textContent = '';
    $('progress-bar').removeAttribute('value');
    for (const id of ['summary', 'warnings', 'fix-lines', 'fix-left', 'screens', 'entries']) {
      $(id).replaceChildren();
    }
  }

  function showProblem(text) {
    $('progress').hidden = true;
    $('problem').replaceChildren(element('strong', {}, 'Can\'t check this: '), text);
    $('problem').hidden = false;
    $('problem').scrollIntoView({block: 'nearest'});
  }

  // The words for a path that this way of reading the card may not see.
  function hiddenWords({path, notUtf8}) {
    return notUtf8
      ? 'if ' + path + ' exists, this browser\'s folder button cannot see it: its name is ' +
        'not UTF-8, and the button passes on nothing under such a name'
      : 'if ' + path + ' exists but is empty, this browser\'s folder button cannot see it';
  }

  function renderHidden(result) {
    if (result.hidden.length === 0) return;
    $('notice').replaceChildren(
      element('p', {}, element('span', {class: 'label'}, 'What this browser may not show the page. '),
              'These paths read as absent here, and what follows depends on them:'),
      element('ul', {class: 'plain'}, ...result.hidden.map((hidden) =>
        element('li', {}, element('code', {}, hidden.path), ': ' + hiddenWords(hidden) + '.'))),
      element('p', {}, 'To check with everything on the card, drop the Memory Stick\'s folder ' +
              'onto the page. In a browser with a folder picker (Chrome or Edge on a computer), ' +
              'the "Choose the folder…" button sees everything too.'));
    $('notice').hidden = false;
  }

  // An entry as the report's words name it: its line in the file, counted from 1.
  function entryName(report, index) {
    const entry = report.entries[index];
    return entry ? 'line ' + entry.line : 'a line of the list';
  }

  function pressSummary(report, press) {
    const item = element('li');
    item.append(element('span', {class: 'label'}, 'Press ' + press.press + ': '));
    if (press.renames.length === 0) {
      item.append('no folder moves. ');
    } else {
      item.append(press.renames.map((r) => '"' + r.from + '" becomes "' + r.to + '"' +
                                            (r.ok ? '' : ' — this FAILS' + (r.why ? ': ' + r.why : '')))
                                   .join(', then ') + '. ');
    }
    if (press.brought_in !== null && press.brought_in !== undefined) {
      item.append('This brings in the set of ' + entryName(report, press.brought_in) + '. ');
    }
    item.append('The screen shows ' + screenWords(press) +
                (press.message && press.message.kind === 'error' ? ', the error message.' : '.'));
    return item;
  }

  function renderSummary(report) {
    const box = $('summary');
    const warnings = report.warnings.filter((w) => w.severity === 'fails').length;
    const notes = report.warnings.length - warnings;
    const noteWords = notes.toLocaleString('en') + (notes === 1 ? ' note' : ' notes');
    box.append(element('p', {class: 'box ' + (warnings ? 'warning' : 'fine')},
      element('span', {class: 'label'}, warnings
        ? '⚠ ' + warnings.toLocaleString('en') + (warnings === 1 ? ' warning' : ' warnings') +
          (notes ? ', ' + noteWords : '') + '. '
        : '✔ ' + (report.rotation.length ? report.rotation.join('. ') + '. ' : 'No warnings. ') +
          (notes ? noteWords + '. ' : '')),
      report.entries.length.toLocaleString('en') + (report.entries.length === 1 ? ' entry' : ' entries') +
      ' in ' + report.list + '.'));
    const now = (report.now || []).map((path) => element('li', {}, path.text + '.'));
    if (now.length) {
      box.append(element('h3', {}, 'On the card now'), element('ul', {class: 'plain'}, ...now));
    }
    if (report.next.length) {
      box.append(element('h3', {}, 'The next presses'),
                 element('ul', {class: 'plain'}, ...report.next.map((p) => pressSummary(report, p))));
    }
  }

  function renderWarnings(report) {
    const box = $('warnings');
    if (report.warnings.length === 0) {
      box.append(element('p', {class: 'box fine'}, element('span', {class: 'label'}, '✔ None. '),
                         'The list reads as you would expect.'));
      return;
    }
    // Of each kind, the first few; the rest as a count, with their lines.
    const kinds = new Map();
    for (const warning of report.warnings) {
      const kind = kinds.get(warning.kind) ?? kinds.set(warning.kind, {shown: 0, more: []}).get(warning.kind);
      if (kind.shown < WARNINGS_SHOWN) {
        kind.shown++;
        box.append(warningBox(warning));
      } else {
        kind.more.push(warning);
      }
    }
    for (const [, {more}] of kinds) {
      if (more.length === 0) continue;
      const lines = [...new Set(more.map((w) => w.line).filter((line) => line !== null && line !== undefined))];
      const fails = more.some((w) => w.severity === 'fails');
      box.append(element('p', {class: 'box more-warnings' + (fails ? '' : ' note')},
        element('span', {class: 'label'}, (fails ? '⚠ ' : 'ℹ ') + more.length.toLocaleString('en') +
                (more.length === 1 ? ' more like this: ' : ' more like these: ')),
        '"' + more[0].text + '"' +
        (lines.length ? ', at ' + (lines.length === 1 ? 'line ' : 'lines ') +
         lines.slice(0, 10).join(', ') + (lines.length > 10 ? ' and ' +
         (lines.length - 10).toLocaleString('en') + ' more' : '') : '') +
        '. The whole report, below, holds them all.'));
    }
  }

  function warningBox(warning) {
    const fails = warning.severity === 'fails';
    const label = fails ? '⚠ Warning' : 'ℹ Note';
    const where = warning.line === null || warning.line === undefined
      ? label + ': ' : label + ', line ' + warning.line + ': ';
    const note = element('div', {class: 'box warning' + (fails ? '' : ' note'), role: 'note'},
                         element('span', {class: 'label'}, where), warning.text);
    if (warning.fix) {
      note.append(element('br'), element('span', {class: 'label'}, 'What to change: '), warning.fix);
    }
    // What follows from it, which its fix mends too.
    if (warning.consequences && warning.consequences.length) {
      note.append(element('br'), element('span', {class: 'label'}, 'Because of this:'),
                  element('ul', {}, ...warning.consequences.map((c) =>
                    element('li', {}, (c.line ? 'line ' + c.line + ': ' : '') + c.text))));
    }
    return note;
  }

  // Spaces, tabs and invisible bytes made visible.
  function visible(bytesText) {
    return bytesText.replace(/\uFEFF/g, '[byte-order mark]').replace(/ /g, '␣').replace(/\t/g, '⇥');
  }

  function renderFixes(result) {
    if (!mended(result)) return;
    for (const what of result.fixes.file) {
      $('fix-lines').append(element('li', {}, element('span', {class: 'label'}, 'The whole file: '),
                                    what + '.'));
    }
    for (const change of result.fixes.lines) {
      const item = element('li', {},
        element('span', {class: 'label'}, 'Line ' + change.line + ': '), change.what.join('; ') + '.');
      if (change.before !== '') {
        item.append(element('br'), 'before: ', element('del', {}, element('code', {}, visible(change.before))));
      }
      if (!change.deleted) {
        item.append(element('br'), 'after: ', element('ins', {}, element('code', {}, visible(change.after))));
      }
      $('fix-lines').append(item);
    }
    const left = $('fix-left');
    if (result.fixes.left_over.length === 0) {
      left.append(element('p', {class: 'box fine'}, element('span', {class: 'label'}, '✔ Checked again: '),
        'the corrected list gets no warning about its bytes.'));
    } else {
      left.append(element('p', {}, 'Checked again, the corrected list still gets ' +
        (result.fixes.left_over.length === 1 ? 'this warning, which the page cannot mend' :
         'these warnings, which the page cannot mend') + ': change ' +
        (result.fixes.left_over.length === 1 ? 'it' : 'them') + ' yourself.'));
      left.append(element('ul', {class: 'plain'}, ...result.fixes.left_over.map((warning) =>
        element('li', {class: 'left-over'}, (warning.line ? 'Line ' + warning.line + ' of the corrected list: ' : '') +
                warning.text + '. What to change: ' + warning.fix + '.'))));
    }
    $('fix').hidden = false;
  }

  function screenWords(press) {
    if (!press.message) return 'no message';
    if (press.message.text === '') return 'nothing (the status message is empty)';
    return '"' + press.message.text + '"';
  }

  function renderScreens(result, report) {
    if (result.screens.length === 0) {
      $('screens').append(element('p', {}, 'No presses were asked for.'));
      return;
    }
    result.screens.forEach((pixels, i) => {
      const press = report.next[i];
      const canvas = element('canvas', {class: 'screen', width: SCREEN_WIDTH, height: SCREEN_HEIGHT,
                                        'data-press': i + 1, role: 'img',
                                        'aria-label': 'The PSP screen after press ' + (i + 1) +
                                          ': ' + screenWords(press)});
      canvas.getContext('2d').putImageData(new ImageData(pixels, SCREEN_WIDTH, SCREEN_HEIGHT), 0, 0);
      $('screens').append(element('figure', {}, element('div', {class: 'screen-frame'}, canvas),
        element('figcaption', {}, 'After press ' + (i + 1) + ' (frame ' + press.frame + '): ' +
                        (press.message ? '"' + press.message.text + '"' : 'no message'))));
    });
  }

  // More rows than this make the page slow to lay out; the report download holds them all.
  const ENTRIES_SHOWN = 500;
  // Of each kind of warning, as many boxes as this; the others are counted.
  const WARNINGS_SHOWN = 10;

  function renderEntries(result, report) {
    const hidden = new Map(result.hidden.map((h) => [h.path.toLowerCase(), h]));
    const pathCell = (label, path) => {
      const cell = element('td', {'data-label': label}, element('code', {}, path));
      const note = hidden.get(path.toLowerCase());
      if (note) cell.append(element('span', {class: 'hidden-note'}, '⚠ ' + hiddenWords(note)));
      return cell;
    };
    const rows = report.entries.slice(0, ENTRIES_SHOWN).map((e) => element('tr', {},
      element('td', {'data-label': 'Line'}, e.line),
      pathCell('Active path', e.active), pathCell('Parked path', e.parked),
      element('td', {'data-label': 'Now'}, e.state + ': ' + e.reason)));
    $('entries').append(element('div', {class: 'table-wrap'}, element('table', {},
      element('thead', {}, element('tr', {},
        element('th', {scope: 'col'}, 'Line'), element('th', {scope: 'col'}, 'Active path'),
        element('th', {scope: 'col'}, 'Parked path'), element('th', {scope: 'col'}, 'Now'))),
      element('tbody', {}, ...rows))));
    if (report.entries.length > ENTRIES_SHOWN) {
      $('entries').append(element('p', {}, 'The first ' + ENTRIES_SHOWN + ' of ' +
        report.entries.length.toLocaleString('en') + ' entries; the report (below) holds them all.'));
    }
  }

  function render(result) {
    const report = JSON.parse(result.jsonText);
    lastResult = {...result, report};
    renderSummary(report);
    renderWarnings(report);
    renderFixes(result);
    renderScreens(result, report);
    renderEntries(result, report);
    renderHidden(result);
    $('report-text').textContent = result.text;
    $('progress').hidden = true;
    $('result').hidden = false;
    $('announce').textContent = $('summary').querySelector('.label').textContent;
    // The result takes the focus, and with it the screen: the reader starts at its heading.
    $('result').focus({preventScroll: true});
    $('result').scrollIntoView({block: 'start'});
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], {type}));
    const link = element('a', {href: url, download: name});
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  async function guarded(work) {
    try {
      render(await work());
    } catch (error) {
      if (error instanceof Problem) {
        showProblem(error.message);
      } else {
        showProblem('Something went wrong inside the page (' + error + '). Please report it, ' +
                    'with the list you checked.');
        console.error(error);
      }
    }
  }

  // ---------------------------------------------------------------------------
  // Wiring
  // ---------------------------------------------------------------------------

  const builder = pathrotatorBuilder({Program, Problem, SWITCH_LIST, element, download, checkListBytes});

  const zone = $('drop-zone');
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    const items = [...event.dataTransfer.items].filter((item) => item.kind === 'file');
    guarded(async () => {
      clearResult();
      if (items.length !== 1) {
        throw new Problem(items.length === 0
          ? 'That was not a folder. Drop the Memory Stick\'s top folder (the one that holds PSP and seplugins).'
          : 'You dropped ' + items.length + ' items. Drop one folder: the Memory Stick\'s top folder.');
      }
      const entry = items[0].webkitGetAsEntry ? items[0].webkitGetAsEntry() : null;
      if (!entry || !entry.isDirectory) {
        const name = entry ? entry.name : items[0].getAsFile().name;
        throw new Problem('"' + name + '" is a file, not a folder. Drop the Memory Stick\'s top ' +
                          'folder (the one that holds PSP and seplugins), not the list itself. ' +
                          'To check only a list, paste it into the quick check above.');
      }
      return checkCard(await readEntryTree(entry));
    });
  });

  const pickFolder = () => {
    if (!window.showDirectoryPicker) {
      $('folder-input').click();
      return;
    }
    guarded(async () => {
      let root;
      try {
        root = await window.showDirectoryPicker({mode: 'read'});
      } catch (error) {
        if (error.name === 'AbortError') throw new Problem('No folder was chosen.');
        throw error;
      }
      clearResult();
      return checkCard(await readHandleTree(root));
    });
  };
  zone.addEventListener('click', pickFolder);
  zone.addEventListener('keydown', (event) => {
    if (event.target !== zone || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    pickFolder();
  });

  $('folder-input').addEventListener('change', (event) => {
    const files = [...event.target.files];
    event.target.value = '';
    guarded(async () => {
      clearResult();
      return checkCard(readFileList(files));
    });
  });

  $('paste-check').addEventListener('click', () =>
    guarded(() => checkPasted($('paste-list').value, $('paste-folders').value)));

  $('fix-download').addEventListener('click', () =>
    lastResult && download('pathrotator.txt', lastResult.fixed, 'text/plain'));
  $('report-download').addEventListener('click', () =>
    lastResult && download('pathrotator-report.json', lastResult.jsonText, 'application/json'));

  function builderCard({rootName = 'MEMSTICK', folders = [], files = {}, raw = false}) {
    const names = new CardNames(rootName, true);
    names.raw = raw;
    folders.forEach((folder) => names.folder(folder));
    Object.entries(files).forEach(([path, bytes]) => names.file(path, async () => Uint8Array.from(bytes)));
    return names;
  }

  // For the page's tests and for scripts: check a card given as names, with the list's
  // bytes, and read back the report. `folders` and `files` are paths below the card's top
  // folder; `files` maps each to its bytes: an array of numbers, or a string of which each
  // character is one byte. With `raw`, each
  // character of a name is one byte of it, for names that are not UTF-8. With `filesOnly`,
  // the card is read as the folder button reads it: `folders` is ignored, and the folders
  // are those that hold a file. With `memoryLimit`, the check is run as in a browser that
  // gives it no more memory than that many bytes.
  window.pathrotatorChecker = {
    async checkNames({rootName = 'MEMSTICK', folders = [], files = {}, next = 3, raw = false,
                      filesOnly = false, memoryLimit = 0}) {
      $('presses').value = String(next);
      testMemoryLimit = memoryLimit;
      const given = Object.entries(files).map(([path, bytes]) => {
        const data = typeof bytes === 'string' ? Uint8Array.from(bytes, (c) => c.charCodeAt(0))
                                               : Uint8Array.from(bytes);
        return {path, read: async () => data};
      });
      let names;
      if (filesOnly) {
        names = namesOfFiles(rootName, given);
      } else {
        names = new CardNames(rootName, true);
        for (const folder of folders) names.folder(folder);
        for (const {path, read} of given) names.file(path, read);
      }
      names.raw = raw;
      await guarded(() => checkCard(names));
      return this.state();
    },
    // The list builder (builder.js) on a card given as names, {folders, files}:
    // listChoices gives the active paths and sets it offers for the card, buildList with
    // {active, sets, current} the list for that choice, {list, report} (its bytes and
    // check's report), or {reasons} when the card must change first.
    listChoices: (card) => builder.listChoices(builderCard(card)),
    buildList: ({active, sets, current, ...card}) =>
      builder.buildList(builderCard(card), {active, sets, current}),
    state() {
      return {
        problem: $('problem').hidden ? null : $('problem').textContent,
        notice: $('notice').hidden ? null : $('notice').textContent,
        report: lastResult ? lastResult.jsonText : null,
        text: lastResult ? lastResult.text : null,
        fixed: lastResult && !$('fix').hidden ? [...lastResult.fixed] : null,
        leftOver: lastResult && !$('fix').hidden ? lastResult.fixes.left_over : null,
        warnings: [...document.querySelectorAll('#warnings .warning')].map((w) => w.textContent),
        moreWarnings: [...document.querySelectorAll('#warnings .more-warnings')].map((w) => w.textContent),
      };
    },
  };
})();
