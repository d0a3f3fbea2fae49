// The page under many floods in the real program: agent tabs (page terminals with flow control)
// each flooding coloured output for FLOOD_S seconds while mission control shows its wall and reads
// every agent. Printed for forty tabs beside the same run with one tab: the lateness of a 100 ms
// timer in the page, the round trip of a bridge call, the web process's memory (at its start, its
// peak, and a minute after the floods end), and how fast each program could write. Afterwards
// every tab is shown and must end with its program's last line and its count, in order. Beside
// the memory, what as many bare xterm.js terminals of the same size cost in the same web process
// once their scrollback is full: the part of what stays after the floods that is the terminals'
// own content.
import fs from 'node:fs';
import path from 'node:path';
import { rssMb, webProcessPid } from './lib/processes.js';
import { makeUserDirs, paintsDirectly, pollUntil, repoRoot, startIde } from '../tests/e2e/harness.js';
import { openProjectAtBoot, pageOf, sleep } from '../tests/e2e/terminal_page.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const TABS = 40;
const FLOOD_S = Number(process.env.VARNOLT_BENCH_FLOOD_S ?? 60);
const AFTER_S = 60;
const GOALS = { lateP99: 100, rttP99: 100, peakMb: 800, backWithin: 0.2 };

// An agent program of this bench: READY with its terminal's size, then `flood S` writes
// numbered, coloured listing lines in blocks for S seconds, then "FLOOD-END <lines>".
const AGENT = `#!/bin/bash
printf 'READY claude %s size %s\\n' "$$" "$(stty size)"
while IFS= read -r line; do
  case "$line" in
    flood\\ *) perl -e '
      my $end = time + $ARGV[0]; my $n = 0; $| = 1;
      while (time < $end) {
        my $block = "";
        for (1 .. 400) {
          $n++;
          $block .= sprintf("\\e[0m-rw-r--r-- 1 user staff %7d Dec 16 13:%02d \\e[01;34mfile-%d.txt\\e[0m \\e[32m#%d\\e[0m\\n", ($n * 7919) % 1000000, $n % 60, $n, $n);
        }
        print $block;
      }
      print "FLOOD-END $n\\n";' "\${line#flood }" ;;
  esac
done
`;

// In the page: a 100 ms timer's lateness, a bridge call's round trip every 100 ms, frame gaps.
const PROBE = `
  const s = { late: [], rtt: [], stop: false };
  let due = performance.now() + 100;
  const tick = () => {
    const now = performance.now();
    s.late.push(Math.max(0, now - due));
    due = now + 100;
    if (!s.stop) setTimeout(tick, 100);
  };
  setTimeout(tick, 100);
  (async () => {
    while (!s.stop) {
      const t = performance.now();
      await window.__host.invoke('pty_ack', { acks: [{ id: 'bench-probe', events: 0 }] }).catch(() => {});
      s.rtt.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  window.__probe = s;`;

const pct = (xs, p) => {
  if (xs.length === 0) return NaN;
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

const showMission = (d) =>
  d.executeScript('document.querySelector(".mc-topbar .nav-mc").click(); return true;').then(() =>
    pollUntil(() => d.executeScript('const p = document.querySelector(".mc-page"); return !!p && !p.hidden'), { what: 'the wall' }),
  );
const showIde = (d) =>
  d.executeScript('document.querySelector(".mc-topbar .nav-ide").click(); return true;').then(() =>
    pollUntil(() => d.executeScript('return document.getElementById("app").style.display !== "none"'), { what: 'the IDE half' }),
  );

// Floods the given tabs for FLOOD_S with the wall shown; then shows each tab and checks its end.
async function phase(ide, page, ids) {
  const d = ide.driver;
  const web = webProcessPid(ide.driverPid);
  await showMission(d);
  await sleep(2000);
  const start = rssMb(web);
  await d.executeScript(PROBE);
  const samples = [];
  const sampler = setInterval(() => samples.push(rssMb(web)), 1000);
  for (const id of ids) await ide.invoke('pty_write', { id, data: `flood ${FLOOD_S}\n` });
  await sleep(FLOOD_S * 1000);
  const during = await d.executeScript('return { late: window.__probe.late.slice(), rtt: window.__probe.rtt.slice() };');
  clearInterval(sampler);
  // The programs end their floods once their last block is taken; a minute later, the memory.
  const settling = [];
  for (let t = 0; t < AFTER_S; t += 10) {
    await sleep(10000);
    settling.push(rssMb(web));
  }
  const after = rssMb(web);
  await d.executeScript('window.__probe.stop = true;');

  await showIde(d);
  const ends = [];
  for (const id of ids) {
    await page.run(`pane.querySelector('.agent-tab[data-id="${id}"]').click();`);
    let screen = '';
    await pollUntil(async () => /FLOOD-END \d+/.test((screen = await page.screen('agent'))), {
      what: `the end of ${id}'s flood`, timeoutMs: 120000,
    }).catch(() => {});
    const m = screen.match(/#(\d+)\s*\n\s*FLOOD-END (\d+)/);
    ends.push({ lines: m ? Number(m[2]) : 0, inOrder: !!m && m[1] === m[2] });
  }
  return { start, peak: Math.max(start, ...samples), after, settling, late: during.late, rtt: during.rtt, ends };
}

async function launchTabs(page, n) {
  const before = (await page.tabIds('agent')).length;
  for (let i = 0; i < n; i++) await page.launch('claude');
  await pollUntil(async () => (await page.tabIds('agent')).length === before + n, { what: `${n} more agent tabs`, timeoutMs: 60000 });
  const ids = (await page.tabIds('agent')).slice(before);
  // Each tab's program is ready once its terminal shows it.
  for (const id of ids) {
    await page.run(`pane.querySelector('.agent-tab[data-id="${id}"]').click();`);
    await pollUntil(async () => /READY claude \d+ size \d+ \d+/.test(await page.screen('agent')), { what: `agent ${id}`, timeoutMs: 30000 });
  }
  return ids;
}

// The size (rows, cols) the shown agent tab's program has.
async function tabSize(page) {
  const [, rows, cols] = (await page.screen('agent')).match(/READY claude \d+ size (\d+) (\d+)/);
  return { rows: Number(rows), cols: Number(cols) };
}

// `count` bare xterm.js terminals of `size` with the page terminals' options (the default
// scrollback of 1000 lines), hidden as the agent tabs are: the web process's memory, in MB, that
// filling their scrollback with listing lines adds once settled (their empty terminals, which the
// agent tabs already had at the start, are left out).
async function bareTerminals(ide, count, { rows, cols }) {
  const d = ide.driver;
  const web = webProcessPid(ide.driverPid);
  await d.executeScript(fs.readFileSync(path.join(repoRoot, 'node_modules/@xterm/xterm/lib/xterm.js'), 'utf8'));
  await d.executeScript(`
    const [count, rows, cols] = arguments;
    window.__bare = [];
    for (let k = 0; k < count; k++) {
      const box = document.createElement('div');
      box.style.display = 'none';
      document.body.appendChild(box);
      const term = new Terminal({ rows, cols, fontFamily: '"Cascadia Code", "Consolas", monospace', fontSize: 13, cursorBlink: true });
      term.open(box);
      window.__bare.push({ term, box });
    }`, count, rows, cols);
  await sleep(10000);
  const empty = rssMb(web);
  await d.executeAsyncScript(`
    const rows = arguments[0]; const done = arguments[arguments.length - 1];
    let parsed = 0;
    for (const { term } of window.__bare) {
      let text = '';
      for (let n = 1; n <= 1000 + rows; n++)
        text += '\\x1b[0m-rw-r--r-- 1 user staff ' + String((n * 7919) % 1000000).padStart(7) + ' Dec 16 13:00 \\x1b[01;34mfile-' + n + '.txt\\x1b[0m \\x1b[32m#' + n + '\\x1b[0m\\r\\n';
      term.write(text, () => { if (++parsed === window.__bare.length) done(); });
    }`, rows);
  await sleep(10000);
  const added = rssMb(web) - empty;
  await d.executeScript('for (const { term, box } of window.__bare) { term.dispose(); box.remove(); } delete window.__bare;');
  return added;
}

function report(one, many, bare, size) {
  const f = (x, unit = 'ms') => `${x.toFixed(0)} ${unit}`;
  const row = (name, a, b, goal) => console.log(`  ${name.padEnd(34)} ${String(b).padEnd(14)} ${String(a).padEnd(14)} ${goal}`);
  const rate = (r) => {
    const lines = r.ends.map((e) => e.lines);
    return `${(lines.reduce((x, y) => x + y, 0) / lines.length / FLOOD_S).toFixed(0)} lines/s`;
  };
  console.log(`${TABS} agent tabs flooding for ${FLOOD_S} s with the wall shown, beside the same run with one tab:`);
  row('', 'one tab', `${TABS} tabs`, 'goal');
  const lateP99 = pct(many.late, 99);
  const rttP99 = pct(many.rtt, 99);
  const met = (ok) => (ok ? 'met' : 'NOT met');
  row('timer lateness p50 / p99', `${f(pct(one.late, 50))} / ${f(pct(one.late, 99))}`, `${f(pct(many.late, 50))} / ${f(lateP99)}`, `p99 <= ${GOALS.lateP99} ms: ${met(lateP99 <= GOALS.lateP99)}`);
  row('bridge round trip p50 / p99', `${f(pct(one.rtt, 50))} / ${f(pct(one.rtt, 99))}`, `${f(pct(many.rtt, 50))} / ${f(rttP99)}`, `p99 <= ${GOALS.rttP99} ms: ${met(rttP99 <= GOALS.rttP99)}`);
  row('timer ticks', `${one.late.length}`, `${many.late.length}`, `${FLOOD_S * 10} expected`);
  row('web process at start', f(one.start, 'MB'), f(many.start, 'MB'), '');
  row('web process at peak', f(one.peak, 'MB'), f(many.peak, 'MB'), `<= ${GOALS.peakMb} MB: ${met(many.peak <= GOALS.peakMb)}`);
  const back = many.after <= many.start * (1 + GOALS.backWithin);
  row(`web process ${AFTER_S} s after the floods`, f(one.after, 'MB'), f(many.after, 'MB'), `within 20 % of its start: ${met(back)}`);
  console.log(`  the full scrollback of ${TABS} bare xterm.js terminals at ${size.cols}x${size.rows} adds ${f(bare, 'MB')} to the web process (${((bare / many.start) * 100).toFixed(0)} % of the start above), the same run`);
  const settled = (r) => r.settling.map((x) => x.toFixed(0)).join(' ');
  console.log(`  web process every 10 s after the floods, MB: one tab ${settled(one)}; ${TABS} tabs ${settled(many)}`);
  row('each program wrote', rate(one), rate(many), 'slowed, not dropped');
  const whole = (r) => r.ends.filter((e) => e.inOrder).length;
  row('tabs ending with their last line', `${whole(one)} / ${one.ends.length}`, `${whole(many)} / ${many.ends.length}`, `all: ${met(whole(many) === many.ends.length && whole(one) === one.ends.length)}`);
}

async function main() {
  const dirs = makeUserDirs('varnolt-bench-floods-');
  const project = path.join(dirs.home, 'floods');
  fs.mkdirSync(project, { recursive: true });
  openProjectAtBoot(dirs, project);
  const bin = path.join(dirs.root, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'claude'), AGENT, { mode: 0o755 });
  const direct = paintsDirectly();
  const ide = await startIde({
    dirs,
    path: [bin],
    env: { SHELL: '/bin/bash', ...(direct ? { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } : {}) },
  });
  try {
    const page = pageOf(ide);
    await page.showIde();
    console.log(`page painting: ${direct ? 'direct, as for a user here (no GPU render node)' : 'composited by WebKit'}`);
    const [first] = await launchTabs(page, 1);
    const one = await phase(ide, page, [first]);
    await showIde(ide.driver);
    const many = [first, ...(await launchTabs(page, TABS - 1))];
    const size = await tabSize(page);
    const floods = await phase(ide, page, many);
    const bare = await bareTerminals(ide, TABS, size);
    report(one, floods, bare, size);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
