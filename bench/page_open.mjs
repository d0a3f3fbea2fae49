// Opening a 2 MB file and a 5,000-entry folder in the real program, measured in the page: the
// time from the user's click to the rendered view, against the time of the underlying command
// (read_file, read_dir) alone, and the longest stall of the page's script thread meanwhile; then
// scrolling the open folder to its end, with the work of each frame (the scroll handler, style,
// layout and paint) measured from its scroll event to the task after the frame.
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

// Runs in the page, with the big folder open: scrolls a pane to its end by SCROLL_STEP px a frame
// (a quick fling) and reports the frames' work, from the scroll event (seen first, in the capture
// phase, during the frame's rendering update) to the task that follows that update. The pane is
// the tree, or (the reference) a copy of the pane over it holding all its rows as static markup,
// so that scrolling it builds nothing: what the page costs to scroll anyway.
const SCROLL_STEP = 400;
const SCROLL = `
  const [reference, count] = arguments;
  const done = arguments[arguments.length - 1];
  const tree = document.querySelector('.project-pane:not([hidden]) .tree');
  let pane = tree;
  if (reference) {
    const r = tree.getBoundingClientRect();
    pane = document.createElement('div');
    pane.className = 'tree';
    pane.style.cssText = 'position:fixed;z-index:50;overflow:auto;background:#252526;left:' + r.left + 'px;top:' + r.top +
      'px;width:' + r.width + 'px;height:' + r.height + 'px';
    const rows = [];
    for (let i = 0; i < count; i++) {
      rows.push('<li class="tree-item"><div class="tree-row tree-file" data-path="/ref/file-' + i + '.txt"><span class="tree-tw"></span>' +
        '<span class="tree-ico">📄</span><span class="tree-label">file-' + i + '.txt</span></div></li>');
    }
    pane.innerHTML = '<ul class="tree-root">' + rows.join('') + '</ul>';
    document.body.append(pane);
    void pane.offsetHeight;
  }
  const works = [];
  const handlers = [];
  let t0 = 0;
  const onScroll = (e) => {
    if (e.target !== pane) return;
    t0 = performance.now();
    const start = t0;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => works.push(performance.now() - start);
    channel.port2.postMessage(0);
  };
  // After the page's own scroll listeners: the time they took.
  const afterHandlers = () => handlers.push(performance.now() - t0);
  document.addEventListener('scroll', onScroll, true);
  pane.addEventListener('scroll', afterHandlers);
  pane.scrollTop = 0;
  const end = () => pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1;
  requestAnimationFrame(function step() {
    if (end()) {
      setTimeout(() => {
        document.removeEventListener('scroll', onScroll, true);
        pane.removeEventListener('scroll', afterHandlers);
        const last = [...pane.querySelectorAll('.tree-row')].at(-1)?.dataset.path ?? '';
        if (reference) pane.remove();
        const sorted = [...works].sort((a, b) => a - b);
        const script = [...handlers].sort((a, b) => a - b);
        done({ frames: works.length, worst: sorted.at(-1), p95: sorted[Math.floor(sorted.length * 0.95)], last,
               scriptP95: script[Math.floor(script.length * 0.95)], scriptWorst: script.at(-1) });
      }, 100);
      return;
    }
    pane.scrollTop += ${SCROLL_STEP};
    requestAnimationFrame(step);
  });`;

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
        // Painted: the folder's list shows its first rows over the height of all its entries.
        `const li = pane.querySelector('.tree-row[data-path=${JSON.stringify(JSON.stringify(manyPath)).slice(1, -1)}]')?.parentElement;
         const list = li && li.lastElementChild;
         const first = list && !list.hidden && list.querySelector('.tree-row');
         return Boolean(first) && list.offsetHeight >= ${FOLDER_ENTRIES} * first.offsetHeight;`,
      );
      results.dir.push(g.ms);
      results.dirStall.push(g.stallMs);
      if (i === RUNS - 1) {
        await d.manage().setTimeouts({ script: 180000 });
        results.scroll = await d.executeAsyncScript(SCROLL, false, 0);
        results.scrollRef = await d.executeAsyncScript(SCROLL, true, FOLDER_ENTRIES + 2);
      }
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
    const report = (name, ui, cmd, stall, goal) => {
      const u = median(ui);
      const c = median(cmd);
      console.log(
        `${name}: rendered in ${u.toFixed(1)} ms, command alone ${c.toFixed(1)} ms, ratio ${(u / c).toFixed(2)}` +
          `${goal ? ` (goal <= ${goal}x)` : ''}, ` +
          `longest page stall ${median(stall).toFixed(1)} ms (median of ${RUNS})`,
      );
    };
    report(`open a ${(FILE_BYTES / 1e6).toFixed(0)} MB file`, results.file, results.fileCmd, results.fileStall);
    report(`open a ${FOLDER_ENTRIES}-entry folder`, results.dir, results.dirCmd, results.dirStall, 2);
    const sc = results.scroll;
    const ref = results.scrollRef;
    console.log(
      `scroll the ${FOLDER_ENTRIES}-entry folder to its end (${SCROLL_STEP} px a frame, ${sc.frames} frames): ` +
        `longest frame ${sc.worst.toFixed(1)} ms, p95 ${sc.p95.toFixed(1)} ms (goal <= 16 ms), of which the explorer's ` +
        `scroll handler ${sc.scriptWorst.toFixed(1)} ms at most, p95 ${sc.scriptP95.toFixed(1)} ms; the same pane with every ` +
        `row already in the page: longest ${ref.worst.toFixed(1)} ms, p95 ${ref.p95.toFixed(1)} ms; last row ${path.basename(sc.last)}`,
    );
  } finally {
    await ide.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
