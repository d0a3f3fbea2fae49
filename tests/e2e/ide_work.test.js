// The IDE page keeps the user's work and its place, in the real program on an X server of its
// own (its clipboard and right clicks are this file's alone): an open file follows the disk and
// a save over another program's change asks; renames and deletes of the open file in the
// explorer are followed; the view never slides; the editor pastes plain UTF-8 text; imports are
// not marked unresolved; the web view's own menu has no navigation entries; and closing the
// window with unsaved edits asks first.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { isAlive, makeUserDirs, pollUntil, programPath, showIde, startIde } from './harness.js';
import { startPrivateDisplay } from './private_display.js';

let display; // this file's own X server, with the xclip runs on it
let ide;
let proj;

const onDisplay = () => ({ ...process.env, DISPLAY: display.name });
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', env: onDisplay() });
const visibleWindows = () => {
  try {
    return xdotool('search', '--onlyvisible', '--name', '').trim().split('\n').filter(Boolean).length;
  } catch {
    return 0;
  }
};
const mainWindow = () => xdotool('search', '--onlyvisible', '--name', '^Varnolt IDE$').trim().split('\n')[0];
const closeWindowTool = () =>
  process.env.VARNOLT_CLOSE_WINDOW || path.join(path.dirname(programPath()), 'tests', 'e2e_close_window');

const page = (body, ...args) => ide.driver.executeScript(body, ...args);
const until = (body, what) => pollUntil(() => page(body), { what });
const title = () => page(`return document.querySelector('#editor-title').textContent;`);
const modalTitle = () => until(`const t = document.querySelector('.modal-title'); return t && t.textContent;`, 'a question');
const answer = async (act) => {
  await page(`window.__answered = document.querySelector('.modal-overlay');
    window.__answered.querySelector('[data-act="${act}"]').click();`);
  await until(`return !window.__answered.isConnected;`, 'the question to close');
};
const file = (rel) => path.join(proj, rel);
const read = (rel) => (fs.existsSync(file(rel)) ? fs.readFileSync(file(rel), 'utf8') : null);
const editorText = () => page(`return document.querySelector('#editor-monaco .view-lines').textContent;`);

async function openInTree(rel) {
  // What an earlier failing test may have left open would cover the page.
  await page(`for (const el of document.querySelectorAll('.modal-overlay, .ctx-menu')) el.remove();`);
  await until(
    `const row = [...document.querySelectorAll('.tree-root:not(.tree-results) .tree-row')]
       .find((r) => r.dataset.path === ${JSON.stringify(file(rel))});
     if (!row) { const src = [...document.querySelectorAll('.tree-row')].find((r) => r.dataset.path === ${JSON.stringify(file('src'))});
       if (src && src.querySelector('.tree-tw').textContent === '▸') src.click(); return false; }
     row.click(); return true;`,
    `the row of ${rel}`,
  );
  await until(`return document.querySelector('#editor-title').textContent === ${JSON.stringify(path.basename(rel))};`, `${rel} open`);
  if (!rel.endsWith('.md')) await until(`return !!document.querySelector('#editor-monaco:not([hidden]) .view-lines');`, 'the editor');
}

const editorArea = () => page(`const ta = document.querySelector('#editor-monaco textarea'); ta.focus(); return ta;`);

async function typeInEditor(...keys) {
  await ide.driver.actions().sendKeys(await editorArea(), ...keys).perform();
}

// A Ctrl shortcut typed into the editor.
async function pressCtrl(key) {
  await editorArea();
  await ide.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
}

// The explorer's own context menu on a row (the row may be rebuilt meanwhile by a refresh).
async function treeMenu(rel, entry) {
  await until(
    `const row = [...document.querySelectorAll('.tree-row')].find((r) => r.dataset.path === ${JSON.stringify(file(rel))});
     if (!row) return false;
     const box = row.getBoundingClientRect();
     row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5 }));
     const item = [...document.querySelectorAll('.ctx-item')].find((i) => i.textContent === ${JSON.stringify(entry)});
     if (!item) return false;
     item.click();
     return true;`,
    `the menu of ${rel}`,
  );
}

before(async () => {
  display = await startPrivateDisplay();
  const dirs = makeUserDirs();
  proj = path.join(dirs.home, 'work');
  const tall = Array.from({ length: 200 }, (_, i) => `Ligne ${i}.`).join('\n\n');
  const files = {
    'src/app.js': 'export const v = 1;\n',
    'src/types.ts': "import { a } from './missing';\nimport b from 'no-such-package';\nlet q = ;\n",
    'src/notes.txt': 'notes\n',
    'README.md': `# Haut\n\n[aller à la fin](#fin)\n\n${tall}\n\n<h2 id="fin">Fin</h2>\n\nfin.\n`,
  };
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(proj, rel)), { recursive: true });
    fs.writeFileSync(path.join(proj, rel), text);
  }
  const cfg = path.join(dirs.config, 'com.tavrendel.ide');
  fs.mkdirSync(cfg, { recursive: true });
  fs.writeFileSync(path.join(cfg, 'open_projects.json'), JSON.stringify({ items: [{ path: proj, target: { kind: 'local' } }], active: 0 }));
  ide = await startIde({ dirs, env: { DISPLAY: display.name } });
  await showIde(ide);
  await until(`return !!document.querySelector('.ws-topbar');`, 'the workspace');
});

after(async () => {
  await ide?.stop();
  display?.stop();
});

describe('the open file and the disk', () => {
  test('a file without edits follows an outside change; over unsaved edits it is flagged and the save asks', async () => {
    await openInTree('src/app.js');
    fs.writeFileSync(file('src/app.js'), 'export const v = 2; // agent\n');
    await pollUntil(async () => (await editorText()).includes('agent'), { what: 'the reloaded text' });
    assert.equal(await title(), 'app.js');

    await typeInEditor(Key.END, ' // mine');
    await until(`return document.querySelector('#editor-title').textContent === '● app.js';`, 'the unsaved mark');
    fs.writeFileSync(file('src/app.js'), 'export const v = 3; // agent again\n');
    await until(`return !document.querySelector('#editor-disk-changed').hidden;`, 'the changed-on-disk flag');
    assert.match(await editorText(), /mine/);

    await pressCtrl('s');
    assert.equal(await modalTitle(), 'Fichier modifié sur le disque');
    await answer('cancel');
    assert.equal(read('src/app.js'), 'export const v = 3; // agent again\n');
    assert.equal(await title(), '● app.js');

    await pressCtrl('s');
    await modalTitle();
    await answer('ok');
    await pollUntil(() => read('src/app.js').includes('mine'), { what: 'the overwrite' });
    await until(`return document.querySelector('#editor-title').textContent === 'app.js';`, 'the saved title');
    assert.equal(await page(`return document.querySelector('#editor-disk-changed').hidden;`), true);
  });

  test('undoing back to the saved text clears the unsaved mark', async () => {
    await typeInEditor('x');
    await until(`return document.querySelector('#editor-title').textContent === '● app.js';`, 'the unsaved mark');
    await pressCtrl('z');
    await until(`return document.querySelector('#editor-title').textContent === 'app.js';`, 'the clean title');
  });

  test('renaming the open file in the explorer moves its saves; deleting it closes it after the question', async () => {
    await openInTree('src/notes.txt');
    await typeInEditor('edited ');
    await treeMenu('src/notes.txt', 'Renommer');
    await page(`const i = document.querySelector('.modal-input'); i.value = 'renamed.txt';
      i.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));`);
    await until(`return document.querySelector('#editor-title').textContent === '● renamed.txt';`, 'the new name');
    await pressCtrl('s');
    await pollUntil(() => read('src/renamed.txt')?.startsWith('edited '), { what: 'the save under the new name' });
    assert.equal(read('src/notes.txt'), null);

    await typeInEditor('again ');
    await treeMenu('src/renamed.txt', 'Supprimer');
    assert.equal(await modalTitle(), 'Supprimer « renamed.txt » ?');
    await answer('ok');
    assert.equal(await modalTitle(), 'Fermer sans enregistrer ?');
    await answer('ok');
    await until(`return document.querySelector('#editor-title').textContent === 'Aucun fichier ouvert';`, 'the closed file');
    await pressCtrl('s');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(read('src/renamed.txt'), null);
  });
});

describe('the page holds its place', () => {
  const frameScrolled = () => page(`
    const moved = [];
    for (const el of document.querySelectorAll('*')) {
      if (el.closest('.md-scroll, .panel-fill, .monaco-editor')) continue;
      if (el.scrollTop || el.scrollLeft) moved.push(el.id || el.className || el.tagName);
    }
    return { top: document.querySelector('.ws-topbar').getBoundingClientRect().top, moved, y: window.scrollY };`);

  test('an anchor in the README and a tall agent column scroll their panes, never the view', async () => {
    const start = await frameScrolled();
    assert.deepEqual(start.moved, []);
    await openInTree('README.md');
    await until(`return !!document.querySelector('#editor-preview .md-body h2');`, 'the preview');
    await page(`[...document.querySelectorAll('.md-body a')].find((a) => a.getAttribute('href') === '#fin').click();`);
    await until(`return document.querySelector('#editor-preview').scrollTop > 0;`, 'the preview scrolled to the anchor');
    await page(`
      const column = document.createElement('div');
      column.style.height = '3000px';
      column.innerHTML = '<button id="deep-in-agents" style="margin-top: 2950px">bas</button>';
      document.querySelector('#agent-panel').appendChild(column);
      document.getElementById('deep-in-agents').scrollIntoView();
      document.getElementById('deep-in-agents').focus();`);
    assert.deepEqual(await frameScrolled(), start);
    await page(`document.getElementById('deep-in-agents').parentElement.remove();`);
  });
});

describe('the editor', () => {
  test('pastes text offered only as plain UTF-8, by Ctrl+V and by its menu', async () => {
    const source = path.join(ide.dirs.root, 'clip.txt');
    fs.writeFileSync(source, 'collé-ici');
    display.offer(source);
    await pollUntil(async () => (await ide.invoke('clipboard_get_text')).value === 'collé-ici', { what: 'the clipboard' });
    await openInTree('src/app.js');
    await typeInEditor(Key.END);
    await pressCtrl('v');
    await pollUntil(async () => (await editorText()).includes('collé-ici'), { what: 'the Ctrl+V paste' });

    const lines = await page(`return document.querySelector('#editor-monaco .view-lines');`);
    await ide.driver.actions().contextClick(lines).perform();
    const paste = await until(
      `for (const root of [document, ...[...document.querySelectorAll('*')].filter((e) => e.shadowRoot).map((e) => e.shadowRoot)]) {
         const item = [...root.querySelectorAll('.action-label')].find((l) => l.textContent.trim() === 'Paste');
         if (item) return item;
       }
       return null;`,
      "the editor menu's Paste",
    );
    await ide.driver.actions().move({ origin: paste }).press().release().perform();
    await pollUntil(async () => (await editorText()).split('collé-ici').length === 3, { what: 'the menu paste' });
    await pressCtrl('z');
    await pressCtrl('z');
    await until(`return document.querySelector('#editor-title').textContent === 'app.js';`, 'the undone pastes');
  });

  test('marks syntax errors but not imports it cannot resolve', async () => {
    await openInTree('src/types.ts');
    const marked = await until(
      `const lines = [...document.querySelectorAll('#editor-monaco .view-line')];
       const marks = [...document.querySelectorAll('#editor-monaco .squiggly-error')];
       if (!marks.length) return null;
       return marks.map((m) => {
         const y = m.getBoundingClientRect().top + 2;
         const line = lines.find((l) => { const b = l.getBoundingClientRect(); return y >= b.top && y < b.bottom; });
         return line ? line.textContent : '?';
       });`,
      'the syntax error mark',
    );
    // Diagnostics arrive together; a moment more lets any late one show.
    await new Promise((r) => setTimeout(r, 1500));
    const again = await page(`return document.querySelectorAll('#editor-monaco .squiggly-error').length;`);
    assert.deepEqual(marked.map((t) => t.replace(/\u00a0/g, ' ')), ['let q = ;']);
    assert.equal(again, 1);
  });
});

describe('the web view', () => {
  test("a right click shows the view's editing menu in a text field and no menu elsewhere", async () => {
    const win = mainWindow();
    const clickAt = async (selector) => {
      const [x, y] = await page(`const b = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return [Math.round(b.left + 8), Math.round(b.top + 6)];`);
      xdotool('mousemove', '--window', win, String(x), String(y), 'click', '3');
      await new Promise((r) => setTimeout(r, 600));
    };
    await page(`window.__sameLoad = true;`);
    const before = visibleWindows();
    await clickAt('.tree-search-input');
    assert.ok(visibleWindows() > before, 'the text field gets its copy and paste menu');
    xdotool('key', 'Escape');
    await pollUntil(() => visibleWindows() === before, { what: 'the menu to close' });
    await clickAt('.ws-topbar .ws-spacer');
    await clickAt('#editor-empty, #editor-preview, #editor-monaco');
    assert.equal(visibleWindows(), before, 'no menu of back, forward, stop and reload');
    assert.equal(await page(`return window.__sameLoad === true;`), true);
  });

  test('closing the window with unsaved edits asks; the program ends once the user agrees', async () => {
    await openInTree('src/app.js');
    await typeInEditor('z');
    await until(`return document.querySelector('#editor-title').textContent === '● app.js';`, 'the unsaved mark');
    const before = read('src/app.js');
    execFileSync(closeWindowTool(), [mainWindow()], { env: onDisplay() });
    assert.equal(await modalTitle(), 'Fermer sans enregistrer ?');
    await answer('cancel');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await title(), '● app.js');

    const [pid] = ide.programPids;
    execFileSync(closeWindowTool(), [mainWindow()], { env: onDisplay() });
    await modalTitle();
    // The window goes with the click: the driver may lose the call that made it.
    await page(`setTimeout(() => document.querySelector('.modal [data-act="ok"]').click(), 0);`).catch(() => {});
    await pollUntil(() => !isAlive(pid) || fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z'), {
      what: 'the end of the program',
    });
    assert.equal(read('src/app.js'), before);
  });
});
