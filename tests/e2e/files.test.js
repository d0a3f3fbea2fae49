// The file commands end to end: the page's explorer lists a real folder through the command
// client (read_dir), the editor opens a file (read_file) and Ctrl+S saves it (write_file).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { makeUserDirs, pollUntil, showIde, startIde } from './harness.js';

describe('files through the page', () => {
  let ide;
  let work;

  before(async () => {
    const dirs = makeUserDirs('varnolt-e2e-files-');
    work = path.join(dirs.root, 'work');
    fs.mkdirSync(path.join(work, 'Zeta'), { recursive: true });
    fs.mkdirSync(path.join(work, 'alpha'));
    fs.writeFileSync(path.join(work, 'b.txt'), 'bee\n');
    fs.writeFileSync(path.join(work, 'A.txt'), 'first\r\nsecond\n');
    fs.writeFileSync(path.join(work, 'é.txt'), 'accent\n');
    fs.mkdirSync(path.join(work, 'alpha', 'inner.txt'));
    ide = await startIde({ dirs, env: { VARNOLT_TEST_PICK_FOLDER: work, VARNOLT_WSL_ROOT: null } });
  });
  after(async () => {
    try {
      await ide?.stop();
    } catch (err) {
      // A web process of the stopped program may still be writing its shader cache.
      if (err?.code !== 'ENOTEMPTY') throw err;
      fs.rmSync(ide.dirs.root, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
    }
  });

  const labels = () =>
    ide.driver.executeScript(
      `return [...document.querySelectorAll('.tree-root:not(.tree-results) > .tree-item > .tree-row .tree-label')]
         .map((e) => e.textContent);`,
    );

  test('the explorer lists the picked folder, folders first, then by lower-case name', async () => {
    await pollUntil(() => ide.driver.executeScript(`return !!document.querySelector('#btn-open');`), {
      what: 'the welcome screen',
    });
    await showIde(ide);
    await ide.driver.executeScript(`document.querySelector('#btn-open').click();`);
    const shown = await pollUntil(async () => ((await labels()).length === 5 ? labels() : null), {
      what: 'the explorer listing',
    });
    assert.deepEqual(shown, ['alpha', 'Zeta', 'A.txt', 'b.txt', 'é.txt']);
  });

  test('a file opened in the editor and saved with Ctrl+S is written to disk', async () => {
    await ide.driver.executeScript(
      `document.querySelector('.tree-row[data-path$="/A.txt"]').dispatchEvent(new MouseEvent('click', { bubbles: true }));`,
    );
    const textarea = await pollUntil(
      () => ide.driver.executeScript(`return document.querySelector('.monaco-editor textarea');`),
      { what: 'the code editor' },
    );
    await pollUntil(
      () => ide.driver.executeScript(`return document.querySelector('.monaco-editor .view-lines')?.textContent.includes('first');`),
      { what: 'the file in the editor' },
    );
    await ide.driver.executeScript('arguments[0].focus();', textarea);
    await ide.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
    await ide.driver.actions().sendKeys('new ').perform();
    await ide.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    const saved = await pollUntil(
      () => {
        const text = fs.readFileSync(path.join(work, 'A.txt'), 'utf8');
        return text.startsWith('new ') ? text : null;
      },
      { what: 'the saved file' },
    );
    // Line endings as the editor holds them, the rest unchanged.
    assert.match(saved, /^new first\r?\nsecond\r?\n$/);
    assert.deepEqual(fs.readdirSync(work).sort(), ['A.txt', 'Zeta', 'alpha', 'b.txt', 'é.txt']);
  });
});
