// Terminal output in the real program, measured in the page.
// 1. Throughput: a recorded flood printed by an agent program reaches the visible agent tab's
//    screen through the whole road (pty, core, event, terminal widget), against xterm.js itself
//    rendering the same bytes written directly into a terminal of the same size in the same page.
// 2. Responsiveness: while five agent tabs flood at once (four of them hidden), the time from a
//    key typed into a shell tab to its echo on screen, beside the same keys with nothing flooding,
//    and the web process's memory meanwhile.
// 3. `cat` of 100 MB in the visible shell tab against urxvt (Debian's rxvt-unicode) showing the
//    same file at the same size on the same display, in turns, and the web process's memory;
//    beside them xterm.js alone given the same bytes in the same page (the page's own ceiling),
//    and the CPU the web process and the program take during the shell tab's turns.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { rssMb, webProcessPid } from './lib/processes.js';
import { makeUserDirs, paintsDirectly, pollUntil, programPath, repoRoot, startIde } from '../tests/e2e/harness.js';
import { agentBin, openProjectAtBoot, pageOf, sleep } from '../tests/e2e/terminal_page.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const RUNS = 3;
const CAT_MB = 100;
const CAT_RUNS = 5;
// The parts to run, by name (all by default): VARNOLT_BENCH_PARTS=cat runs only the race with urxvt.
const PARTS = new Set((process.env.VARNOLT_BENCH_PARTS ?? 'flood,echo,cat').split(','));
const GOALS = { catMedian: 1.6, catWorst: 2, catCpu: 1.5, echoP95: 50 };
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

// xterm.js and its fit add-on as globals of the page, for the references written straight into it.
async function loadXterm(d) {
  await d.executeScript(fs.readFileSync(path.join(repoRoot, 'node_modules/@xterm/xterm/lib/xterm.js'), 'utf8'));
  await d.executeScript(fs.readFileSync(path.join(repoRoot, 'node_modules/@xterm/addon-fit/lib/addon-fit.js'), 'utf8'));
}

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

// In the page: xterm.js alone, in a terminal of the shell tab's size laid over it, given `total`
// bytes of the listing (line feeds as the pty's CR LF) in 8 KiB writes, at most 4 MiB unparsed at a
// time, then the marker; resolves once the marker shows, with the elapsed ms.
const XTERM_ALONE = `${UNTIL_SHOWN}
  const [block, total, marker, cols, rows] = arguments; const done = arguments[arguments.length - 1];
  const pane = document.querySelector('.project-pane:not([hidden])');
  const under = [...pane.querySelectorAll('.term-termhost')].find((x) => x.style.display === 'block');
  const r = under.getBoundingClientRect();
  const box = document.createElement('div');
  Object.assign(box.style, { position: 'fixed', left: r.left + 'px', top: r.top + 'px', width: r.width + 'px', height: r.height + 'px', zIndex: 1000, background: '#1e1e1e' });
  document.body.appendChild(box);
  const term = new Terminal({ cols, rows, fontFamily: '"Cascadia Code", "Consolas", monospace', fontSize: 13, cursorBlink: true,
    theme: { background: '#1e1e1e', foreground: '#d4d4d4' } });
  term.open(box);
  const text = block.replaceAll('\\n', '\\r\\n');
  const t0 = performance.now();
  let sent = 0, unparsed = 0;
  const pump = () => {
    while (sent < total && unparsed < 4 * 1024 * 1024) {
      const piece = text.slice(sent % text.length, (sent % text.length) + 8192);
      sent += piece.length;
      unparsed += piece.length;
      term.write(piece, () => { unparsed -= piece.length; if (unparsed < 2 * 1024 * 1024) pump(); });
    }
    if (sent >= total && !box.dataset.ended) {
      box.dataset.ended = '1';
      term.write(marker + '\\r\\n');
      until(() => box.querySelector('.xterm-rows'), marker, t0, (ms) => { term.dispose(); box.remove(); done(ms); });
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

async function catVersusUrxvt(ide, page, dir) {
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
  const shellRows = `() => {
    const pane = document.querySelector('.project-pane:not([hidden])');
    const h = [...pane.querySelectorAll('.term-termhost')].find((x) => x.style.display === 'block');
    return h && h.querySelector('.xterm-rows');
  }`;
  const pageCat = () =>
    d.executeAsyncScript(`${UNTIL_SHOWN}
      const [id, file, marker] = arguments; const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      window.__host.invoke('pty_write', { id, data: 'cat ' + file + '\\n' });
      until(${shellRows}, marker, t0, done);`, id, file, marker);
  const clear = async () => {
    await ide.invoke('pty_write', { id, data: 'clear\n' });
    await sleep(500);
  };
  const web = webProcessPid(ide.driverPid);
  const before = rssMb(web);
  let peak = before;
  const program = programPid(ide);
  const block = fs.readFileSync(file, 'utf8').slice(0, 1e6).replace(/[^\n]*$/, '');
  const results = { page: [], urxvt: [], xterm: [], webCpu: [], programCpu: [], urxvtCpu: [] };
  await loadXterm(d);
  await d.manage().setTimeouts({ script: 600000 });
  // A warm-up turn of each, not counted: the page's code is compiled, the file is in the cache.
  await urxvtCat(file, cols, rows);
  await pageCat();
  await clear();
  for (let i = 0; i < CAT_RUNS; i++) {
    const urxvt = await urxvtCat(file, cols, rows);
    results.urxvt.push(urxvt.ms);
    results.urxvtCpu.push(urxvt.cpu);
    results.xterm.push(await d.executeAsyncScript(XTERM_ALONE, block, bytes, marker, cols, rows));
    const sampler = setInterval(() => {
      peak = Math.max(peak, rssMb(web));
    }, 250);
    const cpu0 = [cpuSeconds(web), cpuSeconds(program)];
    results.page.push(await pageCat());
    results.webCpu.push(cpuSeconds(web) - cpu0[0]);
    results.programCpu.push(cpuSeconds(program) - cpu0[1]);
    clearInterval(sampler);
    await clear();
  }
  await d.manage().setTimeouts({ script: 20000 });
  const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
  const x = (r) => `${r.toFixed(2)}x`;
  const cpu = (c) => `${c.toFixed(1)} s`;
  const ratios = results.page.map((ms, i) => ms / results.urxvt[i]);
  const pageCpu = results.webCpu.map((c, i) => c + results.programCpu[i]);
  const cpuRatios = pageCpu.map((c, i) => c / results.urxvtCpu[i]);
  const worst = ratios.indexOf(Math.max(...ratios));
  const met = (ok) => (ok ? 'met' : 'NOT met');
  const load = fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  console.log(`cat of ${(bytes / 1e6).toFixed(0)} MB at ${cols}x${rows}, ${CAT_RUNS} turns after a warm-up on the same display (load ${load}); min / median / max:`);
  console.log(`  visible shell tab  ${spread(results.page, s)}  (${(bytes / 1e6 / (median(results.page) / 1000)).toFixed(1)} MB/s)`);
  console.log(`  urxvt              ${spread(results.urxvt, s)}  (${(bytes / 1e6 / (median(results.urxvt) / 1000)).toFixed(1)} MB/s)`);
  console.log(`  xterm.js alone     ${spread(results.xterm, s)}  (${(bytes / 1e6 / (median(results.xterm) / 1000)).toFixed(1)} MB/s), the same bytes written straight into a terminal of the page in 8 KiB writes`);
  console.log(`  ratio of xterm.js alone to urxvt ${spread(results.xterm.map((ms, i) => ms / results.urxvt[i]), x)}; of the shell tab to xterm.js alone ${spread(results.page.map((ms, i) => ms / results.xterm[i]), x)}`);
  console.log(`  time of the shell tab to urxvt's, turn by turn ${ratios.map(x).join(', ')}`);
  console.log(`    median ${x(median(ratios))}  (goal <= ${GOALS.catMedian}x: ${met(median(ratios) <= GOALS.catMedian)}); worst pair ${x(ratios[worst])}, turn ${worst + 1}  (goal <= ${GOALS.catWorst}x: ${met(ratios[worst] <= GOALS.catWorst)})`);
  console.log(`  CPU per turn: web process ${spread(results.webCpu, cpu)}, program ${spread(results.programCpu, cpu)}, together ${spread(pageCpu, cpu)}; urxvt and cat ${spread(results.urxvtCpu, cpu)}`);
  console.log(`    ratio to urxvt's, median ${x(median(cpuRatios))}  (goal <= ${GOALS.catCpu}x: ${met(median(cpuRatios) <= GOALS.catCpu)}), worst ${x(Math.max(...cpuRatios))}`);
  console.log(`  web process ${before.toFixed(0)} MB before, peak ${peak.toFixed(0)} MB during the page's turns (+${(peak - before).toFixed(0)} MB)`);
  fs.rmSync(file, { force: true });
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
    if (PARTS.has('cat')) await catVersusUrxvt(ide, page, dirs.root);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
