// The IDE page in the real program: restoring saved projects at boot, opening a folder with the
// picker, searching, editing and saving a file, an inert README preview, and the explorer
// following changes on disk.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { startIde, makeUserDirs, pollUntil, programPath, showIde } from './harness.js';

const CONFIG_SUB = 'com.tavrendel.ide';
const EDITED = '// edited\nexport const answer = 41;\n';

function writeTree(root, files) {
  for (const [rel, content] of Object.entries(files)) {
    const p = path.join(root, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    if (content !== null) fs.writeFileSync(p, content);
  }
}

// Stops the program; a web process of the stopped program may still be writing its shader cache
// into the temporary folder for a moment.
async function stopIde(ide) {
  try {
    await ide?.stop();
  } catch (err) {
    if (err?.code !== 'ENOTEMPTY') throw err;
    fs.rmSync(ide.dirs.root, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
  }
}

const inPane = (body) => `const pane = document.querySelector('.project-pane:not([hidden])'); if (!pane) return null; ${body}`;

async function paneValue(ide, body, what) {
  return pollUntil(() => ide.driver.executeScript(inPane(body)), { what });
}

async function clickRow(ide, p) {
  await paneValue(
    ide,
    `const row = [...pane.querySelectorAll('.tree-row')].find((r) => r.dataset.path === ${JSON.stringify(p)});
     if (!row) return false; row.click(); return true;`,
    `the tree row ${p}`,
  );
}

// Opens a file over unsaved edits and resolves with the title of the question it asks. About one
// run in twenty, a click on a row just after a dialog closed opened nothing and asked nothing (the
// row was out of the document for a few hundred milliseconds before it); the row is clicked again
// while no question shows.
async function questionOnOpening(ide, p) {
  let clickedAt = 0;
  return pollUntil(async () => {
    const title = await ide.driver.executeScript(
      `const t = document.querySelector('.modal-title'); return t && t.textContent;`);
    if (title) return title;
    if (Date.now() - clickedAt > 1000) {
      await clickRow(ide, p);
      clickedAt = Date.now();
    }
    return null;
  }, { what: 'the question' });
}

function screenshotDir() {
  const dir = process.env.VARNOLT_E2E_SHOTS || path.join(path.dirname(programPath()), 'e2e-shots');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

describe('boot restores the saved projects', () => {
  let ide;
  let projA;
  let projB;
  before(async () => {
    const dirs = makeUserDirs();
    projA = path.join(dirs.home, 'alpha');
    projB = path.join(dirs.home, 'beta');
    writeTree(projA, { 'a.txt': 'a' });
    writeTree(projB, { 'b.txt': 'b', 'lib/x.c': '' });
    const cfg = path.join(dirs.config, CONFIG_SUB);
    fs.mkdirSync(cfg, { recursive: true });
    fs.writeFileSync(
      path.join(cfg, 'open_projects.json'),
      JSON.stringify({ items: [{ path: projA, target: { kind: 'local' } }, { path: projB, target: { kind: 'local' } }], active: 1 }, null, 2),
    );
    ide = await startIde({ dirs });
    await showIde(ide);
  });
  after(async () => stopIde(ide));

  test('both projects are on the rail, the saved one active with its tree listed', async () => {
    const rail = await pollUntil(
      () => ide.driver.executeScript(`
        const items = [...document.querySelectorAll('.rail-item')];
        return items.length === 2 ? items.map((i) => [i.querySelector('.rail-badge').textContent, i.classList.contains('active')]) : null;`),
      { what: 'two rail items' },
    );
    assert.deepEqual(rail, [['ALP', false], ['BET', true]]);
    assert.equal(await paneValue(ide, `return pane.querySelector('.ws-name').textContent;`, 'the pane'), 'beta');
    const labels = await paneValue(
      ide,
      `const l = [...pane.querySelectorAll('.tree-root:not(.tree-results) .tree-label')].map((n) => n.textContent); return l.length ? l : null;`,
      'the listing',
    );
    assert.deepEqual(labels, ['lib', 'b.txt']);
    const saved = await ide.invoke('list_open_projects');
    assert.deepEqual(saved.value, {
      items: [{ path: projA, target: { kind: 'local' } }, { path: projB, target: { kind: 'local' } }],
      active: 1,
    });
  });
});

describe('a folder opened with the picker', () => {
  let ide;
  let proj;
  before(async () => {
    const dirs = makeUserDirs();
    proj = path.join(dirs.home, 'demo');
    writeTree(proj, {
      'src/main.js': 'export const answer = 41;\n',
      'src/deep/notes.txt': 'notes',
      'node_modules/pkg/main.js': '',
      'README.md': [
        '# Demo',
        '',
        '<script>window.__pwned = "script"</script>',
        '<img src="nothing.png" onerror="window.__pwned = \'onerror\'">',
        '<style>body { display: none !important; }</style>',
        '<div id="cover" style="position: fixed; inset: 0; z-index: 99999; background: red">cover</div>',
        '<form action="https://example.invalid/"><button id="send" type="submit">send</button></form>',
        '',
        '[click me](javascript:window.__pwned=\'link\') and [next](other.md) and [top](#demo-top)',
        '',
      ].join('\n'),
    });
    ide = await startIde({ dirs, env: { VARNOLT_TEST_PICK_FOLDER: proj } });
    await showIde(ide);
    await pollUntil(() => ide.driver.executeScript('return !!document.getElementById("btn-open")'), { what: 'the welcome screen' });
    await ide.driver.executeScript('document.getElementById("btn-open").click()');
    await paneValue(ide, `return pane.querySelector('.ws-name').textContent === 'demo';`, 'the opened project');
  });
  after(async () => stopIde(ide));

  test('opens as a project and joins the recent folders and the saved projects', async () => {
    const recents = await pollUntil(async () => {
      const r = await ide.invoke('list_recent_workspaces');
      return r.ok && r.value.length ? r.value : null;
    }, { what: 'the recent folder' });
    assert.equal(recents[0].path, proj);
    const open = await pollUntil(async () => {
      const r = await ide.invoke('list_open_projects');
      return r.ok && r.value.items.length ? r.value : null;
    }, { what: 'the saved project' });
    assert.deepEqual(open, { items: [{ path: proj, target: { kind: 'local' } }], active: 0 });
  });

  test('search finds a file, which opens, takes an edit and is saved with Ctrl+S', async () => {
    await ide.driver.executeScript(inPane(`
      const input = pane.querySelector('.tree-search-input');
      input.value = 'main';
      input.dispatchEvent(new Event('input'));`));
    const found = await paneValue(
      ide,
      `const r = [...pane.querySelectorAll('.tree-results .tree-row')].map((x) => x.dataset.path); return r.length ? r : null;`,
      'search results',
    );
    assert.deepEqual(found, [path.join(proj, 'src/main.js')]); // node_modules is never searched
    await ide.driver.executeScript(inPane(`pane.querySelector('.tree-results .tree-row').click();`));
    await paneValue(ide, `return !!pane.querySelector('#editor-monaco:not([hidden]) .view-lines')
      && pane.querySelector('#editor-monaco .view-lines').textContent.includes('answer');`, 'the editor');

    const textarea = await ide.driver.executeScript(inPane(`
      const ta = pane.querySelector('#editor-monaco textarea'); ta.focus(); return ta;`));
    await ide.driver.actions().sendKeys(textarea, '// edited', Key.ENTER).perform();
    await paneValue(ide, `return pane.querySelector('#editor-title').textContent === '● main.js';`, 'the unsaved mark');
    await ide.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    await pollUntil(() => fs.readFileSync(path.join(proj, 'src/main.js'), 'utf8').startsWith('// edited'), {
      what: 'the saved file',
    });
    assert.equal(fs.readFileSync(path.join(proj, 'src/main.js'), 'utf8'), EDITED);
    await paneValue(ide, `return pane.querySelector('#editor-title').textContent === 'main.js';`, 'the saved title');

    const shot = path.join(screenshotDir(), 'ide-editor.png');
    fs.writeFileSync(shot, Buffer.from(await ide.driver.takeScreenshot(), 'base64'));
  });

  test('opening another file over unsaved edits asks first', async () => {
    const textarea = await ide.driver.executeScript(inPane(`
      const ta = pane.querySelector('#editor-monaco textarea'); ta.focus(); return ta;`));
    await ide.driver.actions().sendKeys(textarea, 'x').perform();
    await paneValue(ide, `return pane.querySelector('#editor-title').textContent === '● main.js';`, 'the unsaved mark');
    await ide.driver.executeScript(inPane(`
      const input = pane.querySelector('.tree-search-input');
      input.value = ''; input.dispatchEvent(new Event('input'));`));
    const readme = path.join(proj, 'README.md');
    assert.equal(await questionOnOpening(ide, readme), 'Fermer sans enregistrer ?');
    await ide.driver.executeScript(`document.querySelector('.modal [data-act="cancel"]').click()`);
    assert.equal(await ide.driver.executeScript(inPane(`return pane.querySelector('#editor-title').textContent;`)), '● main.js');
    assert.equal(await questionOnOpening(ide, readme), 'Fermer sans enregistrer ?');
    await ide.driver.executeScript(`document.querySelector('.modal [data-act="ok"]').click()`);
    await paneValue(ide, `return pane.querySelector('#editor-title').textContent === 'README.md';`, 'the README');
    // The dropped edit never reached the disk.
    assert.equal(fs.readFileSync(path.join(proj, 'src/main.js'), 'utf8'), EDITED);
  });

  test('the README preview runs nothing and cannot take over the page', async () => {
    await paneValue(ide, `return !!pane.querySelector('#editor-preview:not([hidden]) .md-body h1');`, 'the preview');
    const state = await ide.driver.executeScript(inPane(`
      const body = pane.querySelector('.md-body');
      const preview = pane.querySelector('#editor-preview').getBoundingClientRect();
      const cover = body.querySelector('#cover');
      const c = cover ? cover.getBoundingClientRect() : null;
      return {
        pwned: window.__pwned ?? null,
        scripts: body.querySelectorAll('script, style, iframe, object, embed, base, link, meta').length,
        handlers: [...body.querySelectorAll('*')].some((e) => [...e.attributes].some((a) => a.name.startsWith('on'))),
        jsLinks: [...body.querySelectorAll('a')].filter((a) => /^\\s*javascript:/i.test(a.getAttribute('href') || '')).length,
        bodyDisplay: getComputedStyle(document.body).display,
        coverInside: !c || (c.left >= preview.left - 1 && c.top >= preview.top - 1 && c.right <= preview.right + 1 && c.bottom <= preview.bottom + 1),
        img: !!body.querySelector('img'),
      };`));
    assert.deepEqual(state, {
      pwned: null, scripts: 0, handlers: false, jsLinks: 0, bodyDisplay: 'flex', coverInside: true, img: true,
    });
    // Clicking the links and the form's button navigates nowhere and runs nothing.
    await ide.driver.executeScript(inPane(`
      for (const a of pane.querySelectorAll('.md-body a')) a.click();
      pane.querySelector('#send').click();`));
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await ide.driver.getCurrentUrl(), 'app://localhost/index.html');
    assert.equal(await ide.driver.executeScript('return window.__pwned ?? null'), null);
    assert.equal(await ide.driver.executeScript(inPane(`return !!pane.querySelector('.md-body h1')`)), true);
    const shot = path.join(screenshotDir(), 'ide-readme.png');
    fs.writeFileSync(shot, Buffer.from(await ide.driver.takeScreenshot(), 'base64'));
  });

  test('a file created on disk appears in the explorer', async () => {
    fs.writeFileSync(path.join(proj, 'fresh-from-agent.txt'), 'new');
    await paneValue(
      ide,
      `return [...pane.querySelectorAll('.tree-root:not(.tree-results) .tree-label')].some((n) => n.textContent === 'fresh-from-agent.txt');`,
      'the new file in the tree',
    );
  });
});

describe('the real folder dialog', () => {
  let ide;
  let proj;
  before(async () => {
    const dirs = makeUserDirs();
    proj = path.join(dirs.home, 'picked-by-hand');
    writeTree(proj, { 'hello.txt': 'hi' });
    ide = await startIde({ dirs, env: { VARNOLT_TEST_PICK_FOLDER: null } });
    await showIde(ide);
    await pollUntil(() => ide.driver.executeScript('return !!document.getElementById("btn-open")'), { what: 'the welcome screen' });
  });
  after(async () => stopIde(ide));

  test('typing a folder into the GTK dialog opens it as a project', async () => {
    await ide.driver.executeScript('setTimeout(() => document.getElementById("btn-open").click(), 0)');
    const dialog = await pollUntil(() => {
      try {
        const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Ouvrir un dossier$'], { encoding: 'utf8' });
        return ids.trim().split('\n').filter(Boolean)[0];
      } catch {
        return undefined;
      }
    }, { what: 'the folder dialog' });
    const xdo = (...args) => execFileSync('xdotool', args);
    // No window manager runs under the virtual display: focus the dialog directly and type.
    xdo('windowfocus', '--sync', dialog);
    xdo('key', 'ctrl+l');
    xdo('type', '--delay', '20', `${proj}/`);
    xdo('key', 'Return');
    await paneValue(ide, `return pane.querySelector('.ws-name').textContent === 'picked-by-hand';`, 'the picked project');
  });
});
