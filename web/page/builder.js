'use strict';
// The checker page's list builder, "Make a list": the WebAssembly program offers the
// folders of the card that can take turns (builder.cpp), the owner picks the active path,
// ticks and orders the sets and names the one there now, and the program writes the list.
// The page then checks that list on the card with the plug-in's own code, like any other,
// and offers it only when the rotation is healthy. page.js calls pathrotatorBuilder once
// with the parts of the page that both use, and hands out what it returns.
function pathrotatorBuilder({Program, Problem, SWITCH_LIST, element, download, checkListBytes}) {
  const $ = (id) => document.getElementById(id);

  // The one test of a list's verdict.
  // check's verdict: no press goes wrong and every set takes its turn.
  const healthy = (report) => report.healthy;

  let card = null;    // the CardNames of the card last read
  let choices = [];   // the program's offers for that card
  let editor = null;  // {choice, rows: [{path, name, ticked, current}]}
  let offered = null;  // what build() gave for the list shown, while it is shown

  const lastPart = (path) => path.slice(path.lastIndexOf('/') + 1);
  const besideActive = (active, name) => active.slice(0, active.lastIndexOf('/') + 1) + name;
  // The name field's parked path: a name beside the active path, or a whole path as typed;
  // '' for an empty field.
  const typedPath = (active, typed) => {
    const text = typed.trim();
    if (text === '') return '';
    return /^ms0:\//i.test(text) ? text.replace(/\/+$/, '') : besideActive(active, text);
  };

  // The bytes of a text from the program: a name that is not UTF-8 comes as lone
  // surrogates, U+DC80 to U+DCFF, one a byte (see json_text.h), and goes back as those
  // bytes; the rest as UTF-8.
  function bytesOf(text) {
    const pieces = text.split(/([\udc80-\udcff])/).map((piece) => (/^[\udc80-\udcff]$/.test(piece)
      ? Uint8Array.of(piece.charCodeAt(0) - 0xdc00) : new TextEncoder().encode(piece)));
    const out = new Uint8Array(pieces.reduce((size, piece) => size + piece.length, 0));
    pieces.reduce((at, piece) => {
      out.set(piece, at);
      return at + piece.length;
    }, 0);
    return out;
  }

  // Calls the program's `name` with texts as C strings of their bytes (bytesOf), and gives
  // its answer as text.
  function textCall(program, name, texts) {
    const pointers = texts.map((text) => {
      const bytes = bytesOf(text);
      const pointer = program.m._malloc(bytes.length + 1);
      program.m.HEAPU8.set(bytes, pointer);
      program.m.HEAPU8[pointer + bytes.length] = 0;
      return pointer;
    });
    try {
      return program.text(name, texts.map(() => 'number'), pointers);
    } finally {
      pointers.forEach((pointer) => program.m._free(pointer));
    }
  }

  async function programFor(names) {
    const program = await Program.start();
    program.addNames(names);
    return program;
  }

  function choicesOf(program) {
    return JSON.parse(program.text('builder_choices'));
  }

  // A warning of check's as a change to make: the name of a folder on the card is changed
  // there, the name chosen for the set at the active path here.
  function reasonOf(warning, rows, active) {
    const row = warning.entry === null ? null : rows[warning.entry];
    const what = warning.text[0].toUpperCase() + warning.text.slice(1) + '. ';
    if (row && !row.current) {
      return what + 'What to change: rename the folder "' + row.path + '" on the card, or leave ' +
             'it out of the list.';
    }
    if (row) {
      return what + 'What to change: choose another name for the set at "' + active + '" now (' +
             warning.fix + ').';
    }
    return what + 'What to change: ' + warning.fix + '.';
  }

  // A warning that leaves the rotation healthy; check marks it so where it grades them.
  const isNote = (warning) => warning.severity === 'note';

  // One reason for each kind of warning about an entry, however many presses it spoils.
  function reasonsOf(warnings, rows, active) {
    const seen = new Set();
    // A rotation that is not healthy without a failing press: its notes say why.
    const grave = warnings.some((w) => !isNote(w)) ? warnings.filter((w) => !isNote(w)) : warnings;
    return grave.filter((w) => {
      const key = w.kind + ' ' + w.entry;
      return !seen.has(key) && seen.add(key);
    }).map((w) => reasonOf(w, rows, active));
  }

  // Writes the list for a choice on the card `names` and checks it there: {list, result,
  // report} when its rotation is healthy, else {reasons}.
  async function build(names, {active, sets, current}, rows = null) {
    const program = await programFor(names);
    const written = JSON.parse(textCall(program, 'builder_write',
                                        [active, sets.join('\n'), current || '']));
    if (written.reasons) return {reasons: written.reasons};
    const list = bytesOf(written.list);
    // Before the list goes in, which makes the folder on the program's card.
    const seplugins = program.kind('ms0:/seplugins') === 'folder';
    program.putList(list);
    const result = program.run('the new list', sets.length);
    const report = JSON.parse(result.jsonText);
    if (!healthy(report)) {
      const byEntry = rows || sets.map((path) => ({path, current: path === current}));
      return {reasons: reasonsOf(report.warnings, byEntry, active)};
    }
    return {list, result, report, seplugins};
  }

  // "3 presses bring each set of ms0:/PSP/GAME in turn: GAME_C → GAME_A → GAME_B → GAME_C"
  function rotationWords(report, occupied, current) {
    const names = report.next.map((press) => lastPart(report.entries[press.brought_in].parked));
    if (occupied) names.unshift(lastPart(current));
    const presses = report.next.length;
    return presses + (presses === 1 ? ' press brings' : ' presses bring') + ' each set of ' +
           report.now[0].active + ' in turn: ' + names.join(' → ');
  }

  // ---------------------------------------------------------------------------
  // The editor
  // ---------------------------------------------------------------------------

  function rowsFor(choice) {
    const rows = choice.folders.map((f) => ({path: f.path, name: f.name, ticked: f.proposed}));
    if (choice.occupied) {
      rows.push({path: choice.current, name: lastPart(choice.current), ticked: true, current: true});
    }
    const byName = (a, b) => a.name.toUpperCase().localeCompare(b.name.toUpperCase());
    return [...rows.filter((r) => r.ticked).sort(byName), ...rows.filter((r) => !r.ticked)];
  }

  function setRow(row, i, count) {
    const id = 'builder-set-' + i;
    const box = element('input', {type: 'checkbox', id});
    box.checked = row.ticked;
    box.disabled = Boolean(row.current);
    box.addEventListener('change', () => {
      row.ticked = box.checked;
      stale();
      renderRows();
      $(id).focus();
    });
    const label = element('label', {for: id, class: 'set-name'}, element('code', {}, row.name));
    if (row.current) {
      label.append(element('span', {class: 'mark'},
        'sits at ' + editor.choice.active + ' now; always in the list'));
    }
    const move = (by, words) => {
      const button = element('button', {type: 'button', 'aria-label': 'Move ' + row.name + ' ' + words,
                                        'data-move': words, 'data-row': i},
                             words === 'up' ? '↑' : '↓');
      const to = i + by;
      if (to < 0 || to >= count) button.disabled = true;
      button.addEventListener('click', () => {
        const rows = editor.rows;
        [rows[i], rows[to]] = [rows[to], rows[i]];
        stale();
        renderRows();
        $('builder-moved').textContent = row.name + ' is now number ' + (to + 1) + ' of ' + count + '.';
        const again = document.querySelector(`#builder-sets button[data-row="${to}"][data-move="${words}"]`);
        (again && !again.disabled ? again
          : document.querySelector(`#builder-sets button[data-row="${to}"]:not([disabled])`)).focus();
      });
      return button;
    };
    return element('li', {class: row.ticked ? 'ticked' : 'unticked'}, box, label,
                   element('span', {class: 'set-moves'}, move(-1, 'up'), move(1, 'down')));
  }

  function renderRows() {
    const rows = editor.rows;
    $('builder-sets').replaceChildren(...rows.map((row, i) => setRow(row, i, rows.length)));
  }

  function openEditor(choice, rows, loaded = null) {
    editor = {choice, rows};
    const select = $('builder-active');
    const actives = choices.map((c) => c.active);
    if (!actives.includes(choice.active)) actives.push(choice.active);
    select.replaceChildren(...actives.map((active) => {
      const option = element('option', {value: active}, active);
      option.selected = active === choice.active;
      return option;
    }));
    $('builder-now').textContent = choice.occupied
      ? 'A folder sits at ' + choice.active + ' now: it is one of the sets, and needs a name of ' +
        'its own for when a press parks it.'
      : 'Nothing sits at ' + choice.active + ' now, so the PSP shows none of these sets until ' +
        'you press R + Right: the first press brings in the first set below, and each press ' +
        'after it the next.';
    const current = rows.find((r) => r.current);
    $('builder-current-row').hidden = !current;
    $('builder-current-at').textContent = choice.active;
    $('builder-current').value = current ? current.name : '';
    $('builder-loaded').hidden = !loaded;
    $('builder-loaded').textContent = loaded || '';
    renderRows();
    stale();
    $('builder-editor').hidden = false;
  }

  function stale() {
    offered = null;
    $('builder-outcome').hidden = true;
    $('builder-outcome').replaceChildren();
  }

  function showOutcome(...children) {
    $('builder-outcome').replaceChildren(...children);
    $('builder-outcome').hidden = false;
  }

  function showReasons(reasons) {
    showOutcome(element('div', {class: 'box failure'},
      element('p', {}, element('span', {class: 'label'}, '✖ No list yet. '),
              reasons.length === 1 ? 'This must change before a list can work:'
                                   : 'These must change before a list can work:'),
      element('ul', {}, ...reasons.map((r) => element('li', {}, r)))));
  }

  // What check still says about a healthy list.
  function notesOf(report) {
    const notes = report.warnings.filter(isNote);
    if (notes.length === 0) return [];
    return [element('div', {class: 'box warning', role: 'note'},
      element('p', {}, element('span', {class: 'label'}, 'Worth knowing: '),
              'the list works, and check says this about it:'),
      element('ul', {}, ...notes.map((n) => element('li', {}, n.text + '. ' + n.fix + '.'))))];
  }

  function showList(built, occupied, current) {
    offered = built;
    const text = new TextDecoder().decode(built.list);
    const place = element('p', {id: 'builder-download-where'},
      'Put it on the Memory Stick as ', element('code', {}, SWITCH_LIST),
      built.seplugins ? ', in place of any list there.'
        : ': first make a folder seplugins beside PSP, then put the list in it.');
    showOutcome(element('div', {class: 'box fine'},
      element('p', {}, element('span', {class: 'label'}, '✔ ' + rotationWords(built.report, occupied, current) + '. '),
              'The plug-in\'s own code checked this list on your card.'),
      element('pre', {id: 'builder-list'}, text),
      element('p', {class: 'buttons'},
              element('button', {type: 'button', id: 'builder-download'}, 'Download pathrotator.txt')),
      place),
    ...notesOf(built.report),
    element('details', {}, element('summary', {}, 'The check of the new list'),
              element('pre', {}, built.result.text)));
    $('builder-download').addEventListener('click', () =>
      offered && download('pathrotator.txt', offered.list, 'text/plain'));
  }

  async function writeFromEditor() {
    const {choice, rows} = editor;
    const currentRow = rows.find((r) => r.current);
    if (currentRow) nameCurrent(currentRow, choice);
    // An empty name is no set: the program asks for one.
    const ticked = rows.filter((r) => r.ticked && r.path !== '');
    const built = await build(card, {active: choice.active, sets: ticked.map((r) => r.path),
                                     current: currentRow ? currentRow.path : ''}, ticked);
    if (built.reasons) showReasons(built.reasons); else showList(built, choice.occupied, currentRow?.path);
    return built;
  }

  // The card's own list, read by the plug-in's code, in the editor: its first active path
  // with its sets in the list's order, and the folders beside them unticked.
  async function loadCardList() {
    // The report's presses may move the folders of the program that runs them: the card's
    // names are asked of another.
    const reader = await programFor(card);
    const program = await programFor(card);
    const listPath = reader.listPath();
    const bytes = await card.files.get(listPath)();
    checkListBytes(bytes, SWITCH_LIST, reader);
    reader.putFile(listPath, bytes);
    let read = reader.run(SWITCH_LIST, 0);
    // The list as the page mends it: its bytes, never what a line means.
    const mended = read.fixes.file.length > 0 || read.fixes.lines.length > 0;
    if (mended) {
      const again = await programFor(card);
      again.putFile(listPath, read.fixed);
      read = again.run(SWITCH_LIST, 0);
    }
    const report = JSON.parse(read.jsonText);
    if (report.now.length === 0) {
      throw new Problem('The card\'s list names no active path: make a new list instead.');
    }
    const group = report.now[0];
    const spelled = (path) => textCall(program, 'builder_spelled', [path]);
    const choice = JSON.parse(textCall(program, 'builder_choice', [spelled(group.active)]));
    const rows = [];
    const seen = new Set();
    for (const index of group.entries) {
      const path = spelled(report.entries[index].parked);
      if (seen.has(path.toUpperCase())) continue;
      seen.add(path.toUpperCase());
      rows.push({path, name: lastPart(path), ticked: true,
                 current: choice.occupied && index === group.holder});
    }
    if (choice.occupied && !rows.some((r) => r.current)) {
      rows.push({path: choice.current, name: lastPart(choice.current), ticked: true, current: true});
    }
    for (const folder of choice.folders) {
      if (!seen.has(folder.path.toUpperCase())) rows.push({path: folder.path, name: folder.name, ticked: false});
    }
    const others = report.now.slice(1).map((p) => p.active);
    openEditor(choice, rows, 'Your list, loaded from the card' + (mended
      ? ', with the corrections the page makes to its bytes (see "A corrected list" above).'
      : '.') + (others.length
      ? ' It also names ' + others.join(', ') + ': the editor changes ' + choice.active +
        ' only, and the list it writes holds only that path.'
      : ''));
  }

  // Work started from a button: a problem shows where the outcome goes.
  async function guarded(work) {
    try {
      await work();
    } catch (error) {
      const text = error instanceof Problem ? error.message
        : 'Something went wrong inside the page (' + error + '). Please report it.';
      if (!(error instanceof Problem)) console.error(error);
      showReasons([text]);
    }
  }

  // The choice the editor opens on: the first whose folders look like sets.
  const firstChoice = () => choices.find((c) => c.folders.some((f) => f.proposed)) ?? choices[0];

  function start() {
    if (choices.length === 0) {
      $('builder-editor').hidden = true;
      showReasons(['The card has no sets to take turns: make a folder for each set in ' +
                   'ms0:/PSP, named GAME_ and a name of your own (such as GAME_ALPHA and ' +
                   'GAME_BRAVO), put a set\'s games in each, and read the card again.']);
      return false;
    }
    const choice = firstChoice();
    openEditor(choice, rowsFor(choice));
    return true;
  }
  $('builder-start').addEventListener('click', start);
  $('builder-load').addEventListener('click', () => guarded(loadCardList));
  $('builder-active').addEventListener('change', (event) => {
    const choice = choices.find((c) => c.active === event.target.value);
    if (choice) openEditor(choice, rowsFor(choice));
  });
  function nameCurrent(row, choice) {
    row.path = typedPath(choice.active, $('builder-current').value);
    row.name = lastPart(row.path);
  }
  $('builder-current').addEventListener('input', () => {
    nameCurrent(editor.rows.find((r) => r.current), editor.choice);
    stale();
    renderRows();
  });
  $('builder-write').addEventListener('click', () => guarded(writeFromEditor));

  return {
    // Called by page.js with each card it reads, on the program that holds its names.
    cardRead(names, program) {
      card = names;
      choices = choicesOf(program);
      editor = null;
      stale();
      $('builder-editor').hidden = true;
      $('builder-load').hidden = program.listPath() === '';
      $('builder').hidden = false;
    },
    // For a card without a list: the editor opened on the first choice, and its list
    // written and checked. Whether a list is offered.
    async propose() {
      if (choices.length === 0 || !start()) return false;
      let built = null;
      await guarded(async () => { built = await writeFromEditor(); });
      return Boolean(built && !built.reasons);
    },
    // For tests and scripts: see pathrotatorChecker in page.js.
    async listChoices(names) {
      return choicesOf(await programFor(names));
    },
    async buildList(names, choice) {
      const built = await build(names, choice);
      return built.reasons ? {reasons: built.reasons}
        : {list: [...built.list], report: built.result.jsonText};
    },
  };
}
