// Opening a 2 MB file and a 5,000-entry folder in the real program, measured in the page: the
// time from the user's click to the rendered view, against the time of the underlying command
// (read_file, read_dir) alone, and the longest stall of the page's script thread meanwhile. The
// folder opens first in each of several fresh programs (the first open of a program is what a
// user meets after every start), then again in the same program; its time runs to the end of the
// frame that paints its rows. Then scrolling the open folder to its end, frame by frame, beside
// panes of static content scrolled in the same run, and, where the program paints the page
// directly (no GPU), the same scrolls with WebKit's compositing in another program of the run.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startIde, makeUserDirs, paintsDirectly, pollUntil, showIde } from '../tests/e2e/harness.js';
import { runBench } from './lib/run.js';

const RUNS = 5;
const PROGRAMS = 5; // fresh programs, each with its first open of the folder
const LATER_OPENS = 2; // opens of the folder after the first, in each program
const FOLDER_ENTRIES = 5000;
const FILE_BYTES = 2_000_000;

function makeProject(root) {
  fs.mkdirSync(path.join(root, 'many'), { recursive: true });
  for (let i = 0; i < FOLDER_ENTRIES; i++) fs.writeFileSync(path.join(root, 'many', `file-${i}.txt`), '');
  const line = 'const value = compute(alpha, beta, gamma); // a line of ordinary code\n';
  fs.writeFileSync(path.join(root, 'big.js'), line.repeat(Math.ceil(FILE_BYTES / line.length)).slice(0, FILE_BYTES));
}

// Runs in the page: clicks a tree row, waits until what it opens shows, and reports the elapsed
// time and the longest gap between 10 ms ticks of a page timer. `what` is 'folder' (its list shows
// its first rows over the height of all its `count` entries; the time runs to the first task
// after the frame that paints them) or 'file' (the editor, shown empty before the click, shows
// the file's text). The page's policy allows no script made from a string, so both are spelled
// out here.
const MEASURE = `
  const [rowPath, what, count] = arguments;
  const done = arguments[arguments.length - 1];
  const pane = document.querySelector('.project-pane:not([hidden])');
  if (what === 'file') {
    pane.querySelector('#editor-empty').hidden = false;
    pane.querySelector('#editor-monaco').hidden = true;
  }
  const shown = () => {
    if (what === 'file') {
      const m = pane.querySelector('#editor-monaco');
      return !m.hidden && m.querySelector('.view-line') && m.querySelector('.view-lines').textContent.includes('compute');
    }
    const li = [...pane.querySelectorAll('.tree-row')].find((r) => r.dataset.path === rowPath)?.parentElement;
    const list = li && li.lastElementChild;
    const first = list && !list.hidden && list.querySelector('.tree-row');
    return Boolean(first) && list.offsetHeight >= count * first.offsetHeight;
  };
  let last = performance.now(); let worst = 0;
  const tick = setInterval(() => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; }, 10);
  const row = [...pane.querySelectorAll('.tree-row')].find((r) => r.dataset.path === rowPath);
  const t0 = performance.now();
  const finish = () => { const t = performance.now() - t0; clearInterval(tick); done({ ms: t, stallMs: worst }); };
  if (what === 'folder') {
    // Checked at each change of the tree, as the page makes it; then the frame that shows it.
    let seen = false;
    const watch = new MutationObserver(() => {
      if (seen || !shown()) return;
      seen = true;
      watch.disconnect();
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = finish;
        after.port2.postMessage(0);
      });
    });
    watch.observe(pane, { childList: true, subtree: true, attributes: true });
    row.click();
    return;
  }
  row.click();
  (function poll() {
    if (shown()) finish();
    else setTimeout(poll, 5);
  })();`;

// Runs in the page, with the big folder open: scrolls a pane to its end by SCROLL_STEP px a frame
// (a quick fling) and reports the frames as the page sees them come, from one frame's
// requestAnimationFrame to the next (a frame over 16 ms is a gap over 16 ms), and the time its
// own scroll listeners take in each frame. (The time from the scroll event to the task after the
// frame is no frame time: tasks queue behind frames, and on a busy machine that wait grows past
// 300 ms for an empty pane whose frames come every 55 ms.) The pane is the tree, or a reference
// laid over it at the same place and size: `rows`, a copy holding all its rows as static markup,
// so that scrolling it builds nothing; `empty`, one tall empty block, what any scroll costs the
// page and the web view here.
const SCROLL_STEP = 400;
const SCROLL_ROUNDS = 3;
const SCROLL = `
  const [kind, count] = arguments;
  const done = arguments[arguments.length - 1];
  const tree = document.querySelector('.project-pane:not([hidden]) .tree');
  let pane = tree;
  if (kind !== 'tree') {
    const r = tree.getBoundingClientRect();
    pane = document.createElement('div');
    pane.className = 'tree';
    pane.style.cssText = 'position:fixed;z-index:50;overflow:auto;background:#252526;left:' + r.left + 'px;top:' + r.top +
      'px;width:' + r.width + 'px;height:' + r.height + 'px';
    if (kind === 'rows') {
      const rows = [];
      for (let i = 0; i < count; i++) {
        rows.push('<li class="tree-item"><div class="tree-row tree-file" data-path="/ref/file-' + i + '.txt"><span class="tree-tw"></span>' +
          '<span class="tree-ico">📄</span><span class="tree-label">file-' + i + '.txt</span></div></li>');
      }
      pane.innerHTML = '<ul class="tree-root">' + rows.join('') + '</ul>';
    } else {
      pane.innerHTML = '<div style="height:' + count * tree.querySelector('.tree-row').offsetHeight + 'px"></div>';
    }
    document.body.append(pane);
    void pane.offsetHeight;
  }
  const handlers = [];
  const intervals = [];
  let t0 = 0;
  const onScroll = (e) => {
    if (e.target === pane) t0 = performance.now();
  };
  // After the page's own scroll listeners: the time they took.
  const afterHandlers = () => handlers.push(performance.now() - t0);
  document.addEventListener('scroll', onScroll, true);
  pane.addEventListener('scroll', afterHandlers);
  pane.scrollTop = 0;
  const end = () => pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1;
  let previous = 0;
  requestAnimationFrame(function step(now) {
    if (previous && pane.scrollTop > ${SCROLL_STEP}) intervals.push(now - previous);
    previous = now;
    if (end()) {
      setTimeout(() => {
        document.removeEventListener('scroll', onScroll, true);
        pane.removeEventListener('scroll', afterHandlers);
        const last = [...pane.querySelectorAll('.tree-row')].at(-1)?.dataset.path ?? '';
        if (kind !== 'tree') pane.remove();
        const sorted = (xs) => [...xs].sort((a, b) => a - b);
        const p95 = (xs) => sorted(xs)[Math.floor(xs.length * 0.95)];
        const mid = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
        done({ frames: intervals.length, worst: Math.max(...intervals), p95: p95(intervals), median: mid(intervals), last,
               scriptP95: handlers.length ? p95(handlers) : 0, scriptWorst: handlers.length ? Math.max(...handlers) : 0 });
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

// Where the program paints a user's page directly (no GPU), the bench asks for the same through
// WebKit's own variable, since under WebDriver the program keeps WebKit's compositing (its
// screenshots need it); the reference keeps compositing.
const DIRECT = { WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
const COMPOSITED = { WEBKIT_FORCE_COMPOSITING_MODE: '1' };

async function openIde(dirs, proj, env = {}) {
  const ide = await startIde({ dirs, env: { VARNOLT_TEST_PICK_FOLDER: proj, ...env } });
  const d = ide.driver;
  await pollUntil(() => d.executeScript('return !!document.getElementById("btn-open")'), { what: 'welcome' });
  await showIde(ide);
  await d.executeScript('document.getElementById("btn-open").click()');
  await pollUntil(() => d.executeScript(`return !!document.querySelector('.project-pane:not([hidden]) .tree-row')`), { what: 'tree' });
  return ide;
}

// The tree and its references in turns, so that a busy spell of the machine meets all.
async function scrollRounds(d) {
  await d.manage().setTimeouts({ script: 180000 });
  const scroll = { tree: [], rows: [], empty: [] };
  for (let round = 0; round < SCROLL_ROUNDS; round++) {
    for (const kind of Object.keys(scroll)) scroll[kind].push(await d.executeAsyncScript(SCROLL, kind, FOLDER_ENTRIES + 2));
  }
  return scroll;
}

// The same scrolls with the page composited, in a second program of the same run.
async function compositedScrolls(proj, manyPath) {
  const ide = await openIde(makeUserDirs('varnolt-bench-'), proj, COMPOSITED);
  try {
    const d = ide.driver;
    await d.executeAsyncScript(MEASURE, manyPath, 'folder', FOLDER_ENTRIES);
    return await scrollRounds(d);
  } finally {
    await ide.stop();
  }
}

async function main() {
  // The project outlives each program's folders (a second program opens it too).
  const proj = fs.mkdtempSync(path.join(os.tmpdir(), 'varnolt-bench-project-'));
  makeProject(proj);
  try {
    await measure(proj);
  } finally {
    fs.rmSync(proj, { recursive: true, force: true });
  }
}

// Opens the big folder once (its list closed and never listed in this tree), then closes it and
// rebuilds the tree, so that the next open lists it anew; `whileOpen` runs before the close.
async function openFolder(d, manyPath, whileOpen = async () => {}) {
  const g = await d.executeAsyncScript(MEASURE, manyPath, 'folder', FOLDER_ENTRIES);
  await whileOpen();
  await d.executeScript(`
    const pane = document.querySelector('.project-pane:not([hidden])');
    [...pane.querySelectorAll('.tree-row')].find((r) => r.dataset.path === ${JSON.stringify(manyPath)}).click();
    pane.querySelector('#tree-refresh').click();`);
  await pollUntil(() => d.executeScript(`
    const pane = document.querySelector('.project-pane:not([hidden])');
    const row = [...pane.querySelectorAll('.tree-row')].find((r) => r.dataset.path === ${JSON.stringify(manyPath)});
    return row && row.parentElement.querySelector('.tree-children').hidden;`), { what: 'tree rebuilt' });
  return g;
}

const spread = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
};
const mmm = (xs, digits = 1) => {
  const { min, median: m, max } = spread(xs);
  return `${min.toFixed(digits)} / ${m.toFixed(digits)} / ${max.toFixed(digits)}`;
};
const loadNow = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');

async function measure(proj) {
  const direct = paintsDirectly();
  const bigPath = path.join(proj, 'big.js');
  const manyPath = path.join(proj, 'many');
  const dirCommand = (d) => d.executeAsyncScript(COMMAND, 'read_dir', { path: manyPath, target: { kind: 'local' } });
  // Each open with the command alone measured in the same program just before it (after it for
  // a first open, which must meet a program that never listed the folder).
  const results = { first: [], later: [], file: [], fileCmd: [], fileStall: [], loads: [] };
  for (let program = 0; program < PROGRAMS; program++) {
    const ide = await openIde(makeUserDirs('varnolt-bench-'), proj, direct ? DIRECT : {});
    try {
      const d = ide.driver;
      const first = await openFolder(d, manyPath);
      results.first.push({ ...first, cmd: await dirCommand(d), program });
      for (let i = 0; i < LATER_OPENS; i++) {
        const cmd = await dirCommand(d);
        const lastOfRun = program === PROGRAMS - 1 && i === LATER_OPENS - 1;
        const g = await openFolder(d, manyPath, async () => {
          if (lastOfRun) results.scroll = await scrollRounds(d);
        });
        results.later.push({ ...g, cmd, program });
      }
      results.loads.push(loadNow());
      if (program !== PROGRAMS - 1) continue;
      // The file last: once a 2 MB file is open, the editor colours it in the background.
      for (let i = 0; i < RUNS; i++) {
        results.fileCmd.push(await d.executeAsyncScript(COMMAND, 'read_file', { path: bigPath, target: { kind: 'local' } }));
        const f = await d.executeAsyncScript(MEASURE, bigPath, 'file', 0);
        results.file.push(f.ms);
        results.fileStall.push(f.stallMs);
      }
    } finally {
      await ide.stop();
    }
  }
  if (direct) results.composited = await compositedScrolls(proj, manyPath);

  const ratio = (o) => o.ms / o.cmd;
  const opens = (name, list) => {
    const worst = list.reduce((a, b) => (ratio(b) > ratio(a) ? b : a));
    const held = spread(list.map(ratio)).median <= 2;
    console.log(
      `  ${name.padEnd(34)} ${mmm(list.map((o) => o.ms))} ms to the painted rows, read_dir alone ${mmm(list.map((o) => o.cmd))} ms, ` +
        `ratio ${mmm(list.map(ratio), 2)} (goal <= 2x: ${held ? 'holds' : 'MISSED'} at the median; worst ${ratio(worst).toFixed(2)}x ` +
        `in program ${worst.program + 1}), longest page stall ${mmm(list.map((o) => o.stallMs))} ms`,
    );
  };
  console.log(
    `open a ${FOLDER_ENTRIES}-entry folder, min / median / max (${direct ? 'painted directly' : 'composited'}; ` +
      `load after each program ${results.loads.join(', ')}; ${os.cpus().length} cores):`,
  );
  opens(`first open, ${PROGRAMS} fresh programs`, results.first);
  opens(`later opens, ${LATER_OPENS} in each program`, results.later);
  const f = median(results.file);
  const fc = median(results.fileCmd);
  console.log(
    `open a ${(FILE_BYTES / 1e6).toFixed(0)} MB file: rendered in ${f.toFixed(1)} ms, command alone ${fc.toFixed(1)} ms, ` +
      `ratio ${(f / fc).toFixed(2)}, longest page stall ${median(results.fileStall).toFixed(1)} ms (median of ${RUNS})`,
  );
  // Each figure is the median over the rounds.
  const of = (scroll, kind, key) => median(scroll[kind].map((r) => r[key]));
  const ms = (x) => `${x.toFixed(1)} ms`;
  const line = (scroll, kind) =>
    `longest frame ${ms(of(scroll, kind, 'worst'))}, p95 ${ms(of(scroll, kind, 'p95'))}, median ${ms(of(scroll, kind, 'median'))}`;
  const { scroll } = results;
  console.log(
    direct
      ? `page painting: direct (WEBKIT_DISABLE_COMPOSITING_MODE=1), as the program paints a user's page here: this ` +
          `machine has no GPU render node, so WebKit's compositing would run on a software rasteriser`
      : 'page painting: composited by WebKit (a GPU render node is present, or one of its compositing variables is set)',
  );
  console.log(
    `scroll the ${FOLDER_ENTRIES}-entry folder to its end (${SCROLL_STEP} px a frame, ${scroll.tree[0].frames} frames, medians of ` +
      `${SCROLL_ROUNDS} rounds): ${line(scroll, 'tree')} (goal <= 16 ms), of which the explorer's scroll handler ` +
      `${ms(of(scroll, 'tree', 'scriptWorst'))} at most, p95 ${ms(of(scroll, 'tree', 'scriptP95'))}; last row ` +
      `${path.basename(scroll.tree.at(-1).last)}`,
  );
  console.log(
    `  same run, same place: the pane with every row already in the page ${line(scroll, 'rows')}; ` +
      `one empty block ${line(scroll, 'empty')}`,
  );
  if (results.composited) {
    const c = results.composited;
    console.log(
      `  same run, composited on the software rasteriser (WEBKIT_FORCE_COMPOSITING_MODE=1): the explorer ${line(c, 'tree')}; ` +
        `every row in the page ${line(c, 'rows')}; one empty block ${line(c, 'empty')}`,
    );
  }
  const worst = of(scroll, 'tree', 'worst');
  const floor = of(scroll, 'empty', 'worst');
  console.log(
    worst <= 16
      ? '  scroll goal met'
      : floor > 16
        ? `  scroll goal not shown on this machine: scrolling an empty block already takes frames of up to ${ms(floor)}, ` +
          `the explorer's longest is ${(worst / floor).toFixed(2)}x that`
        : `  scroll goal not met: the explorer's longest frame is ${ms(worst)} where an empty block's is ${ms(floor)}`,
  );
}

runBench(main);
