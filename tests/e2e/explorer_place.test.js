// The explorer holds its place in the real program: a change on disk (an agent writing a file)
// refreshes the tree without moving its scroll position, closing its open folders or losing the
// selected row.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startIde, makeUserDirs, pollUntil, showIde } from './harness.js';

const FILES = 400;
const name = (i) => `file-${String(i).padStart(3, '0')}.txt`;

const inPane = (body) => `const pane = document.querySelector('.project-pane:not([hidden])'); if (!pane) return null; ${body}`;

describe('the explorer across an outside change', () => {
  let ide;
  let proj;
  before(async () => {
    const dirs = makeUserDirs();
    proj = path.join(dirs.home, 'busy');
    fs.mkdirSync(path.join(proj, 'many'), { recursive: true });
    fs.mkdirSync(path.join(proj, 'src'), { recursive: true });
    for (let i = 0; i < FILES; i++) fs.writeFileSync(path.join(proj, 'many', name(i)), '');
    fs.writeFileSync(path.join(proj, 'src', 'main.c'), 'int main(void) { return 0; }\n');
    ide = await startIde({ dirs, env: { VARNOLT_TEST_PICK_FOLDER: proj } });
    await showIde(ide);
    await pollUntil(() => ide.driver.executeScript('return !!document.getElementById("btn-open")'), { what: 'the welcome screen' });
    await ide.driver.executeScript('document.getElementById("btn-open").click()');
    await pollUntil(() => ide.driver.executeScript(inPane(`return !!pane.querySelector('.tree-row[data-path$="/src"]')`)), {
      what: 'the tree',
    });
  });
  after(async () => ide?.stop());

  test('keeps the scroll position, the open folders and the selected row', async () => {
    const d = ide.driver;
    // Open both folders, scroll into the middle of the long one and select the row in the middle
    // of the view.
    await d.executeScript(inPane(`pane.querySelector('.tree-row[data-path$="/src"]').click();
      pane.querySelector('.tree-row[data-path$="/many"]').click();`));
    await pollUntil(() => d.executeScript(inPane(`return !!pane.querySelector('.tree-row[data-path$="/many/${name(0)}"]')`)), {
      what: 'the long folder listed',
    });
    const before = await d.executeScript(inPane(`
      const tree = pane.querySelector('.tree');
      tree.scrollTop = 3000;
      tree.dispatchEvent(new Event('scroll'));
      const box = tree.getBoundingClientRect();
      const row = document.elementFromPoint(box.left + 40, box.top + box.height / 2).closest('.tree-row');
      row.click();
      return { scrollTop: tree.scrollTop, selected: row.dataset.path };`));
    assert.ok(before.scrollTop > 2000, `scrolled to ${before.scrollTop}`);
    assert.match(before.selected, /\/many\/file-\d+\.txt$/);

    // An agent writes a file that sorts right after the selected one: the refresh shows it.
    const added = before.selected.replace(/\.txt$/, '-b.txt');
    fs.writeFileSync(added, 'from an agent');
    await pollUntil(
      () => d.executeScript(inPane(`return !!pane.querySelector(${JSON.stringify(`.tree-row[data-path="${added}"]`)})`)),
      { what: 'the new file in the tree' },
    );

    const afterChange = await d.executeScript(inPane(`
      const tree = pane.querySelector('.tree');
      const active = [...pane.querySelectorAll('.tree-row.active')].map((r) => r.dataset.path);
      const many = pane.querySelector('.tree-row[data-path$="/many"]');
      return { scrollTop: tree.scrollTop, active, manyOpen: many?.querySelector('.tree-tw').textContent };`));
    assert.equal(afterChange.scrollTop, before.scrollTop);
    assert.deepEqual(afterChange.active, [before.selected]);
    assert.equal(afterChange.manyOpen, '▾');

    const end = await d.executeScript(inPane(`
      const tree = pane.querySelector('.tree');
      tree.scrollTop = tree.scrollHeight;
      tree.dispatchEvent(new Event('scroll'));
      const src = pane.querySelector('.tree-row[data-path$="/src"]');
      return [src?.querySelector('.tree-tw').textContent, !!pane.querySelector('.tree-row[data-path$="/src/main.c"]')];`));
    assert.deepEqual(end, ['▾', true]);
  });
});
