// Opening a 2 MB file and a 5,000-entry folder in the real program, measured in the page: the
// time from the user's click to the rendered view, against the time of the underlying command
// (read_file, read_dir) alone, and the longest stall of the page's script thread meanwhile.
import fs from 'node:fs';
import path from 'node:path';
import { startIde, makeUserDirs, pollUntil, showIde } from '../tests/e2e/harness.js';

const RUNS = 5;
const FOLDER_ENTRIES = 5000;
const FILE_BYTES = 2_000_000;

function makeProject(root) {
  fs.mkdirSync(path.join(root, 'many'), { recursive: true });
  for (let i = 0; i < FOLDER_ENTRIES; i++) fs.writeFileSync(path.join(root, 'many', `file-${i}.txt`), '');
  const line = 'const value = compute(alpha, beta, gamma); // a line of ordinary code\n';
  fs.writeFileSync(path.join(root, 'big.js'), line.repeat(Math.ceil(FILE_BYTES / line.length)).slice(0, FILE_BYTES));
}

// Runs in the page: clicks a tree row (after `prepare`), waits until `ready` holds, and
// reports the elapsed time and the longest gap between 10 ms ticks of a page timer.
const MEASURE = `
  const [rowPath, prepare, ready] = arguments;
  const done = arguments[arguments.length - 1];
  const pane = document.querySelector('.project-pane:not([hidden])');
  new Function('pane', prepare)(pane);
  let last = performance.now(); let worst = 0;
  const tick = setInterval(() => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; }, 10);
  const check = new Function('pane', ready);
  const row = [...pane.querySelectorAll('.tree-row')].find((r) => r.dataset.path === rowPath);
  const t0 = performance.now();
  row.click();
  (function poll() {
    if (check(pane)) { const t = performance.now() - t0; clearInterval(tick); done({ ms: t, stallMs: worst }); }
    else setTimeout(poll, 5);
  })();`;

const COMMAND = `
  const [cmd, args] = arguments;
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  window.__host.invoke(cmd, args).then(() => done(performance.now() - t0), (e) => done(-1));`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const dirs = makeUserDirs('varnolt-bench-');
  const proj = path.join(dirs.home, 'bench');
  makeProject(proj);
  const ide = await startIde({ dirs, env: { VARNOLT_TEST_PICK_FOLDER: proj } });
  try {
    const d = ide.driver;
    await pollUntil(() => d.executeScript('return !!document.getElementById("btn-open")'), { what: 'welcome' });
    await showIde(ide);
    await d.executeScript('document.getElementById("btn-open").click()');
    await pollUntil(() => d.executeScript(`return !!document.querySelector('.project-pane:not([hidden]) .tree-row')`), { what: 'tree' });

    const bigPath = path.join(proj, 'big.js');
    const manyPath = path.join(proj, 'many');
    const results = { file: [], fileCmd: [], dir: [], dirCmd: [], fileStall: [], dirStall: [] };
    // The folder first: once a 2 MB file is open, the editor colours it in the background.
    for (let i = 0; i < RUNS; i++) {
      results.dirCmd.push(await d.executeAsyncScript(COMMAND, 'read_dir', { path: manyPath, target: { kind: 'local' } }));
      const g = await d.executeAsyncScript(
        MEASURE, manyPath,
        // Closed and never listed: each run rebuilds the tree so the folder lists anew.
        `window.__benchRows = null;`,
        `const li = pane.querySelector('.tree-row[data-path=${JSON.stringify(JSON.stringify(manyPath)).slice(1, -1)}]')?.parentElement;
         return li && li.lastElementChild.childElementCount === ${FOLDER_ENTRIES};`,
      );
      results.dir.push(g.ms);
      results.dirStall.push(g.stallMs);
      // Close the folder again and rebuild the tree, so the next run lists it anew.
      await d.executeScript(`
        const pane = document.querySelector('.project-pane:not([hidden])');
        [...pane.querySelectorAll('.tree-row')].find((r) => r.dataset.path === ${JSON.stringify(manyPath)}).click();
        pane.querySelector('#tree-refresh').click();`);
      await pollUntil(() => d.executeScript(`
        const pane = document.querySelector('.project-pane:not([hidden])');
        const row = [...pane.querySelectorAll('.tree-row')].find((r) => r.dataset.path === ${JSON.stringify(manyPath)});
        return row && row.parentElement.querySelector('.tree-children').hidden;`), { what: 'tree rebuilt' });
    }
    for (let i = 0; i < RUNS; i++) {
      results.fileCmd.push(await d.executeAsyncScript(COMMAND, 'read_file', { path: bigPath, target: { kind: 'local' } }));
      const f = await d.executeAsyncScript(
        MEASURE, bigPath,
        `pane.querySelector('#editor-empty').hidden = false; pane.querySelector('#editor-monaco').hidden = true;`,
        `const m = pane.querySelector('#editor-monaco'); return !m.hidden && m.querySelector('.view-line') && m.querySelector('.view-lines').textContent.includes('compute');`,
      );
      results.file.push(f.ms);
      results.fileStall.push(f.stallMs);

    }
    const report = (name, ui, cmd, stall) => {
      const u = median(ui);
      const c = median(cmd);
      console.log(
        `${name}: rendered in ${u.toFixed(1)} ms, command alone ${c.toFixed(1)} ms, ratio ${(u / c).toFixed(2)}, ` +
          `longest page stall ${median(stall).toFixed(1)} ms (median of ${RUNS})`,
      );
    };
    report(`open a ${(FILE_BYTES / 1e6).toFixed(0)} MB file`, results.file, results.fileCmd, results.fileStall);
    report(`open a ${FOLDER_ENTRIES}-entry folder`, results.dir, results.dirCmd, results.dirStall);
  } finally {
    await ide.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
