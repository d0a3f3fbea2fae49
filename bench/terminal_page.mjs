// Terminal output in the real program, measured in the page.
// 1. Throughput: a recorded flood printed by an agent program reaches the visible agent tab's
//    screen through the whole road (pty, core, event, terminal widget), against xterm.js itself
//    rendering the same bytes written directly into a terminal of the same size in the same page.
// 2. Responsiveness: while five agent tabs flood at once (four of them hidden), the time from a
//    key typed into a shell tab to its echo on screen, beside the same keys with nothing flooding,
//    and the web process's memory meanwhile.
// 3. `cat` of 100 MB in the visible shell tab against urxvt (Debian's rxvt-unicode) showing the
//    same file at the same size on the same display, in turns, and the web process's memory;
//    beside them xterm.js alone given the same bytes in a bare WebKitGTK page (the ceiling of a
//    page terminal here) and laid over the program's page, and the CPU the web process and the
//    program take during the shell tab's turns.
// 4. The program's page taken apart around the shell tab, step by step from xterm.js alone in a
//    bare page to the shell tab with pieces of the page switched off, each step's cost printed.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { rssMb, webProcessPid } from './lib/processes.js';
import { makeUserDirs, paintsDirectly, pollUntil, programPath, startIde } from '../tests/e2e/harness.js';
import { agentBin, openProjectAtBoot, pageOf, sleep } from '../tests/e2e/terminal_page.js';
import { loadXterm, startBarePage } from './lib/bare_page.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const RUNS = 3;
const CAT_MB = Number(process.env.VARNOLT_BENCH_CAT_MB ?? 100);
const CAT_RUNS = 5;
// The parts to run, by name (all by default): VARNOLT_BENCH_PARTS=cat runs only the race with urxvt,
// VARNOLT_BENCH_PARTS=apart only the taking apart.
const PARTS = new Set((process.env.VARNOLT_BENCH_PARTS ?? 'flood,echo,cat,apart').split(','));
// Progress on standard error, for a run that seems to hang: VARNOLT_BENCH_TRACE=1.
const trace = (...what) => process.env.VARNOLT_BENCH_TRACE && console.error(new Date().toISOString(), ...what);
const GOALS = { catMedian: 1.6, catWorst: 2, catCpu: 1.5, catToBare: 1.15, echoP95: 50 };
const FLOOD_LINES = 40000;
const KEYS = 40;

// An `ls -l --color` kind of listing, ending with a marker line.
function recordFlood(file, marker) {
  const lines = [];
  for (let i = 0; i < FLOOD_LINES; i++) {
    const size = String((i * 7919) % 1000000).padStart(7);
    lines.push(`\x1b[0m-rw-r--r-- 1 user staff ${size} Dec 16 13:${String(i % 60).padStart(2, '0')} \x1b[01;34mfile-${i}.txt\x1b[0m`);
  }
  lines.push(marker);
  fs.writeFileSync(file, `${lines.join('\n')}\n`);
}

// Runs in the page: resolves once `marker` shows in the rows of `rowsOf()`, with the elapsed ms.
const UNTIL_SHOWN = `
  const until = (rowsOf, marker, t0, done) => {
    const check = () => {
      const rows = rowsOf();
      if (rows && rows.textContent.includes(marker)) done(performance.now() - t0);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  };`;

const visibleAgentRows = `() => {
  const pane = document.querySelector('.project-pane:not([hidden])');
  const h = [...pane.querySelectorAll('.agent-termhost')].find((x) => x.style.display === 'block');
  return h && h.querySelector('.xterm-rows');
}`;

async function throughput(ide, page, floodFile, marker, floodText) {
  const d = ide.driver;
  const id = await page.run(`return pane.querySelector('.agent-tab.active').dataset.id;`);
  const real = () =>
    d.executeAsyncScript(`${UNTIL_SHOWN}
      const [id, file, marker] = arguments; const done = arguments[arguments.length - 1];
      const rowsOf = ${visibleAgentRows};
      const t0 = performance.now();
      window.__host.invoke('pty_write', { id, data: 'screen ' + file + '\\n' });
      until(rowsOf, marker, t0, done);`, id, floodFile, marker);
  // xterm.js alone: the same bytes, as the terminal turns the program's line feeds into CR LF,
  // written in reads of 8 KiB into a terminal laid over the agent's, with the same size.
  const reference = () =>
    d.executeAsyncScript(`${UNTIL_SHOWN}
      const [text, marker] = arguments; const done = arguments[arguments.length - 1];
      const rowsOf = ${visibleAgentRows};
      const agentHost = rowsOf().closest('.agent-termhost');
      const r = agentHost.getBoundingClientRect();
      const box = document.createElement('div');
      const cs = getComputedStyle(agentHost);
      Object.assign(box.style, { position: 'fixed', left: r.left + 'px', top: r.top + 'px', width: cs.width, height: cs.height,
        padding: cs.padding, boxSizing: 'content-box', zIndex: 1000, background: '#1e1e1e' });
      document.body.appendChild(box);
      const term = new Terminal({ fontFamily: '"Cascadia Code", "Consolas", monospace', fontSize: 13, cursorBlink: true,
        theme: { background: '#1e1e1e', foreground: '#d4d4d4' } });
      const fit = new FitAddon.FitAddon();
      term.loadAddon(fit);
      term.open(box);
      fit.fit();
      const t0 = performance.now();
      for (let i = 0; i < text.length; i += 8192) term.write(text.slice(i, i + 8192));
      until(() => box.querySelector('.xterm-rows'), marker, t0, (ms) => { term.dispose(); box.remove(); done(ms); });`,
    floodText, marker);

  await loadXterm(d);
  const bytes = Buffer.byteLength(floodText);
  const results = { real: [], ref: [] };
  for (let i = 0; i < RUNS; i++) {
    results.ref.push(await reference());
    // Each run prints the listing again: clear the marker off the screen first.
    await ide.invoke('pty_write', { id, data: 'print \\e[2J\n' });
    await sleep(200);
    results.real.push(await real());
    await ide.invoke('pty_write', { id, data: 'print \\e[2J\n' });
    await sleep(200);
  }
  const rate = (ms) => bytes / 1e6 / (ms / 1000);
  const realRate = rate(median(results.real));
  const refRate = rate(median(results.ref));
  console.log(`flood of ${(bytes / 1e6).toFixed(2)} MB into a visible agent tab:`);
  console.log(`  pty -> core -> event -> terminal widget  ${realRate.toFixed(2)} MB/s  (median of ${RUNS}: ${results.real.map((x) => x.toFixed(0)).join(', ')} ms)`);
  console.log(`  xterm.js written directly              ${refRate.toFixed(2)} MB/s  (median of ${RUNS}: ${results.ref.map((x) => x.toFixed(0)).join(', ')} ms)`);
  console.log(`  ratio ${(realRate / refRate).toFixed(2)}x  (goal >= 0.5x: ${realRate / refRate >= 0.5 ? 'met' : 'NOT met'})`);
}

// In the page: the time from each keydown of "q" to the frame that shows one more "q" in the
// visible shell tab. Each phase starts from the count on screen.
const ECHO_PROBE = `
  const pane = document.querySelector('.project-pane:not([hidden])');
  const rows = () => [...pane.querySelectorAll('.term-termhost')].find((x) => x.style.display === 'block').querySelector('.xterm-rows');
  const count = () => (rows().textContent.match(/q/g) || []).length;
  const state = { pressed: [], shown: count(), latencies: [] };
  window.__echo = state;
  window.addEventListener('keydown', (e) => { if (e.key === 'q' && !state.stop) state.pressed.push(performance.now()); }, true);
  const check = () => {
    const n = count();
    while (n > state.shown && state.latencies.length < state.pressed.length) {
      state.latencies.push(performance.now() - state.pressed[state.latencies.length]);
      state.shown += 1;
    }
    if (!state.stop) requestAnimationFrame(check);
  };
  requestAnimationFrame(check);`;

// Types `keys` q's, 120 ms apart, calling each() after each; resolves with the echo latencies.
async function echoes(d, page, keys, each = () => {}) {
  await d.executeScript(ECHO_PROBE);
  await d.actions().click(await page.screenElement('term')).perform();
  for (let i = 0; i < keys; i++) {
    await d.actions().sendKeys('q').perform();
    await sleep(120);
    each(i);
  }
  await pollUntil(() => d.executeScript('return window.__echo.latencies.length >= window.__echo.pressed.length'), {
    what: 'every echo', timeoutMs: 10000,
  }).catch(() => {});
  const { latencies, pressed } = await d.executeScript('window.__echo.stop = true; return window.__echo;');
  const sorted = [...latencies].sort((a, b) => a - b);
  const pct = (p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
  return { pressed: pressed.length, echoed: latencies.length, p50: pct(50), p95: pct(95), max: sorted[sorted.length - 1] };
}

// Shows the shell panel (its first tab starts a shell) and waits for the prompt.
async function openShell(page) {
  await page.run(`pane.querySelector('#toggle-term').click();`);
  await pollUntil(async () => /[#$]$/.test((await page.screen('term')).trim()), { what: 'the shell prompt' });
}

async function responsiveness(ide, page) {
  const d = ide.driver;
  for (let i = 0; i < 4; i++) await page.launch('claude');
  await pollUntil(async () => (await page.tabIds('agent')).length === 5, { what: 'five agent tabs' });
  await sleep(1500);
  const ids = await page.tabIds('agent');
  await openShell(page);
  const web = webProcessPid(ide.driverPid);
  // The reference: the same keys with nothing flooding, on this machine in this run.
  const idle = await echoes(d, page, KEYS / 2);
  const before = rssMb(web);

  for (const id of ids) await ide.invoke('pty_write', { id, data: 'flood 100000000\n' });
  await sleep(1000);
  const samples = [];
  const flooded = await echoes(d, page, KEYS, (i) => {
    if (i % 4 === 3) samples.push(rssMb(web));
  });
  for (const id of ids) await ide.invoke('pty_kill', { id });
  await sleep(1500);
  const afterKill = rssMb(web);

  const ms = (x) => `${x.toFixed(1)} ms`;
  console.log(`key echo in a shell tab while five agent tabs flood (four hidden), ${flooded.pressed} keys, ${flooded.echoed} echoed:`);
  console.log(`  p50 ${ms(flooded.p50)}, p95 ${ms(flooded.p95)}, max ${ms(flooded.max)}  (goal p95 <= ${GOALS.echoP95} ms: ${flooded.p95 <= GOALS.echoP95 ? 'met' : 'NOT met'})`);
  console.log(`  with nothing flooding, same run: p50 ${ms(idle.p50)}, p95 ${ms(idle.p95)}, max ${ms(idle.max)}; p95 flooded / idle ${(flooded.p95 / idle.p95).toFixed(2)}x`);
  // Bounded: what the floods add in their first half levels off, instead of growing on.
  const half = Math.floor(samples.length / 2);
  const early = Math.max(...samples.slice(0, half));
  const late = Math.max(...samples.slice(half));
  const lateGrowth = late - early;
  const bounded = lateGrowth <= 0.1 * before;
  console.log(`web process memory: ${before.toFixed(0)} MB before the floods, peak ${Math.max(...samples).toFixed(0)} MB during them, ${afterKill.toFixed(0)} MB once they are killed`);
  console.log(`  samples during the floods, in order: ${samples.map((x) => x.toFixed(0)).join(', ')} MB`);
  console.log(`  growth over the second half of the floods ${lateGrowth >= 0 ? '+' : ''}${lateGrowth.toFixed(0)} MB  (goal bounded, at most +${(0.1 * before).toFixed(0)} MB, a tenth of the level before: ${bounded ? 'met' : 'NOT met'})`);
}

// A coloured listing of about `mb` MB, ending with the marker line.
function writeListing(file, mb, marker) {
  const lines = [];
  for (let i = 0; i < 10000; i++) {
    const size = String((i * 7919) % 1000000).padStart(7);
    lines.push(`\x1b[0m-rw-r--r-- 1 user staff ${size} Dec 16 13:${String(i % 60).padStart(2, '0')} \x1b[01;34mfile-${i}.txt\x1b[0m\n`);
  }
  const block = Buffer.from(lines.join(''));
  const fd = fs.openSync(file, 'w');
  for (let written = 0; written < mb * 1e6; written += block.length) fs.writeSync(fd, block);
  fs.writeSync(fd, `${marker}\n`);
  fs.closeSync(fd);
  return fs.statSync(file).size;
}

// The CPU seconds a process has taken so far (user and system).
function cpuSeconds(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  } catch {
    return NaN;
  }
}

// The program, whatever its file is named (a process's name is its file's, cut to 15 bytes).
function programPid(ide) {
  const name = path.basename(programPath()).slice(0, 15);
  return ide.programPids.find((pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === name;
    } catch {
      return false;
    }
  });
}

// In a page: a terminal with the page terminal's options (its font, size, blinking cursor, theme
// and Unicode 11 widths) and the shell tab's size. `where` 'over' lays it over the page at the
// shell tab's place, `rect`; 'inside' puts it in the shell tab's own place in its panel, with the
// tab's classes, the tab's host hidden meanwhile. `focus` gives it the keyboard focus.
const MOUNT = `
  const mount = ({ where, cols, rows, rect, focus }) => {
    const box = document.createElement('div');
    let restore = () => {};
    if (where === 'inside') {
      const pane = document.querySelector('.project-pane:not([hidden])');
      const under = [...pane.querySelectorAll('.term-termhost')].find((x) => x.style.display === 'block');
      box.className = under.className;
      box.style.display = 'block';
      under.style.display = 'none';
      under.after(box);
      restore = () => { under.style.display = 'block'; };
    } else {
      Object.assign(box.style, { position: 'fixed', left: rect.left + 'px', top: rect.top + 'px', width: rect.width + 'px',
        height: rect.height + 'px', padding: rect.padding, boxSizing: 'border-box', zIndex: 1000, background: '#1e1e1e' });
      document.body.appendChild(box);
    }
    const term = new Terminal({ cols, rows, fontFamily: '"Cascadia Code", "Consolas", monospace', fontSize: 13, cursorBlink: true,
      theme: { background: '#1e1e1e', foreground: '#d4d4d4' }, allowProposedApi: true });
    term.loadAddon(new Unicode11Addon.Unicode11Addon());
    term.unicode.activeVersion = '11';
    term.open(box);
    if (focus) term.focus();
    return { term, box, end() { term.dispose(); box.remove(); restore(); } };
  };`;

// In a page: xterm.js alone, mounted as `placement` says, given `total` bytes of the listing (line
// feeds as the pty's CR LF) in 8 KiB writes, at most 4 MiB unparsed at a time, then the marker;
// resolves once the marker shows, with the elapsed ms. With `placement.events` the writes are
// the size of the page's output events, each a text of its own as the bridge delivers them.
const XTERM_ALONE = `${UNTIL_SHOWN}${MOUNT}
  const [block, total, marker, placement] = arguments; const done = arguments[arguments.length - 1];
  const { term, box, end } = mount(placement);
  const text = block.replaceAll('\\n', '\\r\\n');
  const size = placement.events ? 256 * 1024 : 8192;
  // A rope made flat again: a new text, where a slice alone would share the block's characters.
  const own = (piece) => placement.events ? (piece + ' ').slice(0, -1) : piece;
  const t0 = performance.now();
  let sent = 0, unparsed = 0, ended = false;
  const pump = () => {
    while (sent < total && unparsed < 4 * 1024 * 1024) {
      const from = sent % text.length;
      const piece = own(from + size <= text.length ? text.slice(from, from + size) : text.slice(from) + text.slice(0, from + size - text.length));
      sent += piece.length;
      unparsed += piece.length;
      term.write(piece, () => { unparsed -= piece.length; if (unparsed < 2 * 1024 * 1024) pump(); });
    }
    if (sent >= total && !ended) {
      ended = true;
      // The last write may end inside an escape sequence: CAN ends it, so that the marker shows.
      term.write('\\x18\\r\\n' + marker + '\\r\\n');
      until(() => box.querySelector('.xterm-rows'), marker, t0, (ms) => { end(); done(ms); });
    }
  };
  pump();`;

// Runs urxvt on the display until `cat file` ends; resolves with the elapsed ms and the CPU
// seconds urxvt and cat took (their user and system times, as the shell that waited for them
// counts its children).
function urxvtCat(file, cols, rows) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const script = 'urxvt -geometry "$1" -e cat "$2" || exit 1; times';
    const child = spawn('bash', ['-c', script, 'urxvt-cat', `${cols}x${rows}`, file], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (b) => (out += b));
    child.on('error', reject);
    child.on('close', (code) => {
      const ms = performance.now() - t0;
      if (code !== 0) return reject(new Error(`urxvt ended with ${code}`));
      // The second line of `times`: the children's user and system times, as 0m1.234s.
      const seconds = (t) => {
        const m = t.match(/(\d+)m([\d.]+)s/);
        return m ? Number(m[1]) * 60 + Number(m[2]) : NaN;
      };
      const [user, sys] = (out.trim().split('\n')[1] ?? '').trim().split(/\s+/);
      resolve({ ms, cpu: seconds(user) + seconds(sys) });
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs, f) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return `${f(sorted[0])} / ${f(median(xs))} / ${f(sorted[sorted.length - 1])}`;
};
const secs = (ms) => `${(ms / 1000).toFixed(2)} s`;
const times = (r) => `${r.toFixed(2)}x`;
const cpuText = (c) => `${c.toFixed(1)} s`;
const loadNow = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const ratiosOf = (xs, refs) => xs.map((x, i) => x / refs[i]);

// The shell tab of the visible project, the listing to cat and the page's references to race it:
// `tabCat()` and `alone(placement)` resolve with the ms until the marker shows; `measured(turn)`
// runs one and adds the CPU the web process and the program took meanwhile.
async function catRig(ide, page, dir) {
  const d = ide.driver;
  const marker = `END-OF-CAT-${process.pid}`;
  const file = path.join(dir, 'listing.txt');
  const bytes = writeListing(file, CAT_MB, marker);
  const id = await page.run(`return pane.querySelector('.term-tab.active').dataset.id;`);
  const sizeFile = path.join(dir, 'size');
  // The keys of the echo probe may still be on the shell's line: cleared first (Ctrl+U).
  await ide.invoke('pty_write', { id, data: `\x15stty size > ${sizeFile}\n` });
  await pollUntil(() => fs.existsSync(sizeFile) && fs.readFileSync(sizeFile, 'utf8').trim() !== '', { what: 'the shell tab size' });
  const [rows, cols] = fs.readFileSync(sizeFile, 'utf8').trim().split(/\s+/).map(Number);
  const rect = await page.run(`
    const h = [...pane.querySelectorAll('.term-termhost')].find((x) => x.style.display === 'block');
    const r = h.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, padding: getComputedStyle(h).padding };`);
  const shellRows = `() => {
    const pane = document.querySelector('.project-pane:not([hidden])');
    const h = [...pane.querySelectorAll('.term-termhost')].find((x) => x.style.display === 'block');
    return h && h.querySelector('.xterm-rows');
  }`;
  const block = fs.readFileSync(file, 'utf8').slice(0, 1e6).replace(/[^\n]*$/, '');
  const web = webProcessPid(ide.driverPid);
  const program = programPid(ide);
  await loadXterm(d);
  await d.manage().setTimeouts({ script: 600000 });
  const clear = async () => {
    await ide.invoke('pty_write', { id, data: 'clear\n' });
    await sleep(500);
  };
  const rig = {
    bytes,
    file,
    marker,
    cols,
    rows,
    rect,
    web,
    program,
    tabCat: () =>
      d.executeAsyncScript(`${UNTIL_SHOWN}
        const [id, file, marker] = arguments; const done = arguments[arguments.length - 1];
        const t0 = performance.now();
        window.__host.invoke('pty_write', { id, data: 'cat ' + file + '\\n' });
        until(${shellRows}, marker, t0, done);`, id, file, marker),
    alone: (placement, driver = d) => driver.executeAsyncScript(XTERM_ALONE, block, bytes, marker, { cols, rows, rect, ...placement }),
    // One turn, with the CPU that the web process `webPid` and the program `programPid` took.
    async measured(turn, { webPid = web, programPid: other = program } = {}) {
      const cpu0 = [cpuSeconds(webPid), cpuSeconds(other)];
      const ms = await turn();
      return { ms, webCpu: cpuSeconds(webPid) - cpu0[0], programCpu: cpuSeconds(other) - cpu0[1] };
    },
    clear,
    dispose: () => fs.rmSync(file, { force: true }),
  };
  // A warm-up turn, not counted: the page's code is compiled, the file is in the cache.
  trace('warm-up tab');
  await rig.tabCat();
  await clear();
  trace('warm-up tab done');
  return rig;
}

// The bare page, beside the program on the same display, with the program's painting.
function startBare(ide, direct) {
  return startBarePage({ dirs: ide.dirs, env: direct ? { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } : {} });
}

async function catVersusUrxvt(ide, page, dir, direct) {
  const rig = await catRig(ide, page, dir);
  const { bytes, cols, rows, file, web } = rig;
  const bare = await startBare(ide, direct);
  const before = rssMb(web);
  let peak = before;
  const results = { page: [], urxvt: [], xterm: [], bare: [], webCpu: [], programCpu: [], urxvtCpu: [] };
  try {
    await urxvtCat(file, cols, rows);
    await rig.alone({ where: 'over' }, bare.driver);
    for (let i = 0; i < CAT_RUNS; i++) {
      const urxvt = await urxvtCat(file, cols, rows);
      results.urxvt.push(urxvt.ms);
      results.urxvtCpu.push(urxvt.cpu);
      results.bare.push(await rig.alone({ where: 'over' }, bare.driver));
      results.xterm.push(await rig.alone({ where: 'over' }));
      const sampler = setInterval(() => {
        peak = Math.max(peak, rssMb(web));
      }, 250);
      const turn = await rig.measured(rig.tabCat);
      clearInterval(sampler);
      results.page.push(turn.ms);
      results.webCpu.push(turn.webCpu);
      results.programCpu.push(turn.programCpu);
      await rig.clear();
    }
  } finally {
    await bare.stop();
    rig.dispose();
  }
  await ide.driver.manage().setTimeouts({ script: 20000 });
  const rate = (xs) => `${(bytes / 1e6 / (median(xs) / 1000)).toFixed(1)} MB/s`;
  const ratios = ratiosOf(results.page, results.urxvt);
  const toBare = ratiosOf(results.page, results.bare);
  const pageCpu = results.webCpu.map((c, i) => c + results.programCpu[i]);
  const cpuRatios = ratiosOf(pageCpu, results.urxvtCpu);
  const worst = ratios.indexOf(Math.max(...ratios));
  const met = (ok) => (ok ? 'met' : 'NOT met');
  console.log(`cat of ${(bytes / 1e6).toFixed(0)} MB at ${cols}x${rows}, ${CAT_RUNS} turns after a warm-up on the same display (load ${loadNow()}); min / median / max:`);
  console.log(`  visible shell tab  ${spread(results.page, secs)}  (${rate(results.page)})`);
  console.log(`  urxvt              ${spread(results.urxvt, secs)}  (${rate(results.urxvt)})`);
  console.log(`  xterm.js alone in a bare page  ${spread(results.bare, secs)}  (${rate(results.bare)}), the same bytes in 8 KiB writes into a terminal of the same options and size in WebKitGTK's MiniBrowser`);
  console.log(`  xterm.js alone over the page   ${spread(results.xterm, secs)}  (${rate(results.xterm)}), the same, laid over the program's page`);
  console.log(`  ratio of xterm.js alone in a bare page to urxvt ${spread(ratiosOf(results.bare, results.urxvt), times)}; over the program's page to the bare page ${spread(ratiosOf(results.xterm, results.bare), times)}`);
  console.log(`  time of the shell tab to xterm.js alone in a bare page, turn by turn ${toBare.map(times).join(', ')}`);
  console.log(`    median ${times(median(toBare))}  (goal <= ${GOALS.catToBare}x: ${met(median(toBare) <= GOALS.catToBare)}); worst ${times(Math.max(...toBare))}`);
  console.log(`  time of the shell tab to urxvt's, turn by turn ${ratios.map(times).join(', ')}`);
  console.log(`    median ${times(median(ratios))}  (goal <= ${GOALS.catMedian}x: ${met(median(ratios) <= GOALS.catMedian)}); worst pair ${times(ratios[worst])}, turn ${worst + 1}  (goal <= ${GOALS.catWorst}x: ${met(ratios[worst] <= GOALS.catWorst)})`);
  console.log(`  CPU per turn: web process ${spread(results.webCpu, cpuText)}, program ${spread(results.programCpu, cpuText)}, together ${spread(pageCpu, cpuText)}; urxvt and cat ${spread(results.urxvtCpu, cpuText)}`);
  console.log(`    ratio to urxvt's, median ${times(median(cpuRatios))}  (goal <= ${GOALS.catCpu}x: ${met(median(cpuRatios) <= GOALS.catCpu)}), worst ${times(Math.max(...cpuRatios))}`);
  console.log(`  web process ${before.toFixed(0)} MB before, peak ${peak.toFixed(0)} MB during the page's turns (+${(peak - before).toFixed(0)} MB)`);
}

// In the program's page: the road alone, from the pty to the page without a terminal. A shell
// session of its own, of the shell tab's size and shown, whose output the page only receives and
// acknowledges at once (a terminal that would parse in no time), `cat`s the listing; resolves with
// the ms from the command to the event that holds the marker.
const ROAD_ALONE = `
  const [id, cwd, file, marker, cols, rows] = arguments; const done = arguments[arguments.length - 1];
  const host = window.__host;
  let tail = '', t0 = 0, prompt = false, eventId = null;
  const finish = (result) => {
    host.unregisterListener('pty:data', eventId);
    host.invoke('plugin:event|unlisten', { event: 'pty:data', eventId }).catch(() => {});
    host.invoke('pty_kill', { id }).catch(() => {});
    done(result);
  };
  const handler = host.transformCallback((e) => {
    if (e.payload.id !== id) return;
    host.invoke('pty_ack', { acks: [{ id, events: 1 }] }).catch(() => {});
    tail = (tail + e.payload.data).slice(-4096);
    if (!prompt && /[#$] (\\x1b\\[\\?2004h)?$/.test(tail)) {
      prompt = true;
      tail = '';
      t0 = performance.now();
      host.invoke('pty_write', { id, data: 'cat ' + file + '\\n' });
    } else if (prompt && tail.includes(marker)) finish(performance.now() - t0);
  });
  host.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler })
    .then((listening) => { eventId = listening; return host.invoke('shell_start', { id, cwd, target: { kind: 'local' }, cols, rows }); })
    .then(() => host.invoke('pty_show', { id, shown: true }))
    .catch((err) => finish('error: ' + err));`;

// In the program's page: the shell tab and the elements shown around it (every element that
// neither holds it nor is inside it).
const TAB_HOST = `const tabHost = () => [...document.querySelector('.project-pane:not([hidden])').querySelectorAll('.term-termhost')]
  .find((x) => x.style.display === 'block');`;

// Pieces of the program's page around the shell tab, switched off one after the other for the
// tab's turns of the taking apart (each `off` in turn, all `on` again after the turn, last first).
const PIECES = [
  {
    name: 'keyboard focus',
    off: `${TAB_HOST} document.activeElement?.blur();`,
    on: `${TAB_HOST} tabHost().querySelector('textarea')?.focus();`,
  },
  {
    name: 'agent terminal',
    off: `for (const h of document.querySelectorAll('.agent-termhost')) { h.dataset.apart = h.style.display; h.style.display = 'none'; }`,
    on: `for (const h of document.querySelectorAll('.agent-termhost[data-apart]')) { h.style.display = h.dataset.apart; delete h.dataset.apart; }`,
  },
  {
    name: 'rest of the page painted',
    off: `${TAB_HOST} const host = tabHost();
      for (const e of document.body.querySelectorAll('*'))
        if (!e.contains(host) && !host.contains(e) && !e.style.visibility) { e.style.visibility = 'hidden'; e.dataset.apartHidden = '1'; }`,
    on: `for (const e of document.querySelectorAll('[data-apart-hidden]')) { e.style.visibility = ''; delete e.dataset.apartHidden; }`,
  },
];

// The program's page taken apart around its terminal, in turns on the same display: xterm.js alone
// in a bare page; in the program's page laid over it; in the shell tab's own place (the page's
// styles and layout around it); focused there as the tab is; the shell tab itself (the road from
// the pty and the page's terminal widget); then the shell tab with the pieces of the page around it
// switched off one after the other. Each step's time, its CPU and its ratio to the bare page.
async function takenApart(ide, page, dir, direct) {
  const rig = await catRig(ide, page, dir);
  trace('bare page');
  const bare = await startBare(ide, direct);
  trace('bare page started');
  const d = ide.driver;
  const tabWith = (off) => async () => {
    for (const piece of off) await d.executeScript(piece.off);
    try {
      return await rig.tabCat();
    } finally {
      for (const piece of [...off].reverse()) await d.executeScript(piece.on);
    }
  };
  let roads = 0;
  const roadAlone = async () => {
    const ms = await d.executeAsyncScript(ROAD_ALONE, `bench-road-${++roads}`, dir, rig.file, rig.marker, rig.cols, rig.rows);
    if (typeof ms !== 'number') throw new Error(`the road alone: ${ms}`);
    return ms;
  };
  const steps = [
    { name: 'xterm.js alone in a bare page', turn: () => rig.alone({ where: 'over' }, bare.driver), pids: { webPid: bare.webPid, programPid: bare.browserPid } },
    { name: "over the program's page", turn: () => rig.alone({ where: 'over' }) },
    { name: "in the shell tab's place", turn: () => rig.alone({ where: 'inside' }) },
    { name: '  and focused', turn: () => rig.alone({ where: 'inside', focus: true }) },
    { name: "  and in writes of the tab's events (256 KiB texts of their own)", turn: () => rig.alone({ where: 'inside', focus: true, events: true }) },
    { name: 'the road alone: pty, core and bridge to the page, no terminal', turn: roadAlone },
    { name: 'the shell tab', turn: tabWith([]), tab: true },
    ...PIECES.map((piece, k) => ({ name: `  without ${PIECES.slice(0, k + 1).map((p) => p.name).join(', ')}`, turn: tabWith(PIECES.slice(0, k + 1)), tab: true })),
  ];
  const results = steps.map(() => []);
  try {
    await rig.alone({ where: 'over' }, bare.driver);
    for (let i = 0; i < CAT_RUNS; i++) {
      for (const [k, step] of steps.entries()) {
        results[k].push(await rig.measured(step.turn, step.pids));
        trace(step.name, results[k].at(-1));
        if (step.tab) await rig.clear();
      }
    }
  } finally {
    await bare.stop();
    rig.dispose();
  }
  await d.manage().setTimeouts({ script: 20000 });
  const ms = (k) => results[k].map((r) => r.ms);
  console.log(`the page taken apart around the shell tab: cat of ${(rig.bytes / 1e6).toFixed(0)} MB at ${rig.cols}x${rig.rows}, ${CAT_RUNS} rounds of every step (load ${loadNow()}); time min / median / max, its ratio to the bare page turn by turn (median), the CPU of the web process and of the program (or MiniBrowser) per turn (medians):`);
  for (const [k, step] of steps.entries()) {
    const toBare = median(ratiosOf(ms(k), ms(0)));
    const cpu = (key) => median(results[k].map((r) => r[key])).toFixed(2);
    console.log(`  ${step.name.padEnd(72)} ${spread(ms(k), secs)}  ${times(toBare)}  web ${cpu('webCpu')} s, program ${cpu('programCpu')} s`);
  }
}

async function main() {
  const dirs = makeUserDirs('varnolt-bench-');
  const records = path.join(dirs.root, 'records');
  fs.mkdirSync(records);
  const project = path.join(dirs.home, 'bench');
  fs.mkdirSync(project, { recursive: true });
  openProjectAtBoot(dirs, project);
  const marker = `END-OF-FLOOD-${process.pid}`;
  const floodFile = path.join(dirs.root, 'flood.txt');
  recordFlood(floodFile, marker);
  const floodText = fs.readFileSync(floodFile, 'utf8').replaceAll('\n', '\r\n');
  // Painted as the program paints a user's page here: under WebDriver it keeps WebKit's
  // compositing (its screenshots need it), so the bench asks for direct painting itself.
  const direct = paintsDirectly();
  const ide = await startIde({
    dirs,
    path: [agentBin(dirs.root, ['claude'])],
    env: { FAKE_AGENT_DIR: records, SHELL: '/bin/bash', ...(direct ? { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } : {}) },
  });
  try {
    const page = pageOf(ide);
    await page.showIde();
    await page.launch('claude');
    await pollUntil(async () => /READY claude/.test(await page.screen('agent')), { what: 'the agent' });
    console.log(
      direct
        ? 'page painting: direct (WEBKIT_DISABLE_COMPOSITING_MODE=1), as for a user here: no GPU render node, WebKit would composite on a software rasteriser'
        : 'page painting: composited by WebKit',
    );
    if (PARTS.has('flood')) await throughput(ide, page, floodFile, marker, floodText);
    if (PARTS.has('echo')) await responsiveness(ide, page);
    else await openShell(page);
    if (PARTS.has('cat')) await catVersusUrxvt(ide, page, dirs.root, direct);
    if (PARTS.has('apart')) await takenApart(ide, page, dirs.root, direct);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
