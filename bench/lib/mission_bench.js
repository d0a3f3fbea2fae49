// What the mission-control page's benchmarks share: a program started on open projects with
// mission-control settings of the benchmark's own, fake claude sessions started from the page,
// the processor time of the program and its web processes, and a bridge round-trip probe run
// in the page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { agentScreen } from '../../tests/e2e/claude_screens.js';
import { descendantPids, makeUserDirs, paintsDirectly, pollUntil, repoRoot, startIde } from '../../tests/e2e/harness.js';

export const fakes = path.join(repoRoot, 'tests', 'fakes', 'terminal');

// How the page is painted in these runs: as the program paints a user's page on this machine.
// Under WebDriver the program keeps compositing, which without a GPU composites the whole
// window on the software rasteriser at every change; a user's program paints directly there.
export const PAINTING = paintsDirectly() ? { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } : {};
export const paintingNote = () => (paintsDirectly() ? 'painted directly, as without a GPU' : 'composited');

// Starts the program on `projects` open projects with the wall shown; `mc` overrides the
// mission-control settings (every menu waits for the user, no desktop notification).
export async function startOnProjects(prefix, projects, mc = {}) {
  const dirs = makeUserDirs(prefix);
  const records = path.join(dirs.root, 'agents');
  fs.mkdirSync(records);
  const folders = Array.from({ length: projects }, (_, i) => path.join(dirs.home, `project-${i + 1}`));
  for (const p of folders) fs.mkdirSync(p, { recursive: true });
  const configDir = path.join(dirs.config, 'com.tavrendel.ide');
  fs.mkdirSync(configDir, { recursive: true });
  fs.writeFileSync(
    path.join(configDir, 'open_projects.json'),
    JSON.stringify({ items: folders.map((p) => ({ path: p, target: { kind: 'local' } })), active: 0 }),
  );
  fs.writeFileSync(
    path.join(configDir, 'settings.json'),
    JSON.stringify({ schema_version: 1, providers: {}, mc: { auto_level: 'human', notify_os: false, ...mc } }),
  );
  const ide = await startIde({ dirs, path: [fakes], env: { FAKE_AGENT_DIR: records, ...PAINTING } });
  await pollUntil(
    () => ide.driver.executeScript(
      'const p = document.querySelector(".mc-page"); return !!p && !p.hidden && document.querySelectorAll(".mc-group").length === arguments[0]',
      projects,
    ),
    { what: 'the wall with its projects' },
  );
  return { ide, dirs, records, folders };
}

// Starts fake claude sessions from the page, one after the other (`sessions`: [{id, cwd}]), and
// answers how long a start took there on average, in ms. The page's clock counts whole
// milliseconds: a few starts timed together give the mean a finer grain.
export async function startSessions(ide, sessions, { cols = 80, rows = 24 } = {}) {
  const r = await ide.runAsync(
    `const [sessions, cols, rows] = arguments;
     const t0 = performance.now();
     (async () => {
       for (const { id, cwd } of sessions)
         await window.__host.invoke('pty_start', { id, cwd, provider: 'claude', sessionUuid: null, resume: false, cols, rows });
     })().then(() => done({ ok: true, ms: (performance.now() - t0) / sessions.length }), (error) => done({ ok: false, error: String(error) }));`,
    sessions, cols, rows,
  );
  if (!r.ok) throw new Error(`pty_start ${sessions.map((s) => s.id).join(', ')}: ${r.error}`);
  return r.ms;
}

// Starts one fake claude session from the page and answers how long the start took there, in ms.
export const startSession = (ide, id, cwd, size) => startSessions(ide, [{ id, cwd }], size);

const TICK_HZ = 100; // USER_HZ on Linux

// The processor time (s) a process used so far (`/proc/<pid>`), or one of its threads
// (`/proc/<pid>/task/<tid>`), with its name.
export function processorSeconds(proc) {
  const stat = fs.readFileSync(`${proc}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), seconds: (Number(fields[11]) + Number(fields[12])) / TICK_HZ }; // utime, stime
}

// The processor time (s) the program and every process below it (its web processes) used so
// far, by process name.
export function cpuSeconds(ide) {
  const byName = {};
  const pids = new Set([...ide.programPids, ...ide.programPids.flatMap((p) => descendantPids(p))]);
  for (const pid of pids) {
    try {
      const { name, seconds } = processorSeconds(`/proc/${pid}`);
      // The agents' own processes (the fake agents' shells and their children) are not the IDE;
      // the program is, also a copy of it under another name.
      if (!ide.programPids.includes(pid) && !/^(varnolt|WebKit)/.test(name)) continue;
      byName[name] = (byName[name] ?? 0) + seconds;
    } catch {
      // gone meanwhile
    }
  }
  return byName;
}

const total = (byName) => Object.values(byName).reduce((a, b) => a + b, 0);

// Runs in the page for `ms`: a bridge round trip (a command that does nothing) every 50 ms,
// answering the sorted round-trip times.
const PROBE = `const [ms] = arguments;
  const times = [];
  const end = performance.now() + ms;
  (function next() {
    if (performance.now() >= end) { times.sort((a, b) => a - b); done(times); return; }
    const t0 = performance.now();
    window.__host.invoke('app_version', {}).then(() => { times.push(performance.now() - t0); setTimeout(next, 50); },
      () => setTimeout(next, 50));
  })();`;

// The processor share (fraction of one core) of the program and its web processes over `ms`,
// with the bridge's round trips measured meanwhile.
export async function measureLoad(ide, ms) {
  const c0 = cpuSeconds(ide);
  const t0 = Date.now();
  const times = await ide.runAsync(PROBE, ms);
  const c1 = cpuSeconds(ide);
  const seconds = (Date.now() - t0) / 1000;
  const split = Object.keys(c1).map((name) => `${name} ${(((c1[name] - (c0[name] ?? 0)) / seconds) * 100).toFixed(1)} %`).join(', ');
  const share = (total(c1) - total(c0)) / seconds;
  return { share, split, p50: quantile(times, 0.5), p99: quantile(times, 0.99), samples: times.length };
}

export function quantile(sorted, q) {
  if (sorted.length === 0) return Number.NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

export function median(values) {
  return quantile([...values].sort((a, b) => a - b), 0.5);
}

export const loadNote = () => `${paintingNote()}; load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}, ${os.cpus().length} cores`;

export const verdict = (ok) => (ok ? 'holds' : 'MISSED');

// The two screens a menu agent of the benchmarks plays, written into records: a plain prompt and
// the npm test menu. Answers their files and the menu's size.
export function writeMenuScreens(records) {
  const menu = agentScreen('npm_test_in_a_box');
  const prompt = path.join(records, 'prompt');
  const shown = path.join(records, 'menu');
  fs.writeFileSync(prompt, '\x1b[2J\x1b[H  ready for the next task\r\n\r\n> ');
  fs.writeFileSync(shown, menu.show);
  return { prompt, shown, cols: menu.cols, rows: menu.rows };
}

const ESC = '\x1b';
// A working Claude screen of 80 columns: the last tool call, the activity line, the input box
// below. The cursor is left at the start of the activity line, where each spinner frame
// ("\r✳ Thinking… <n>") redraws its spinner and count; its "esc to interrupt" stays.
export function workingScreen() {
  const rule = '─'.repeat(78);
  return [
    `${ESC}[2J${ESC}[H`,
    `${ESC}[38;5;255m⏺${ESC}[39m Read(src/mission/detect.cpp)\r\n`,
    '  ⎿  Read 512 lines\r\n',
    '\r\n',
    `${ESC}[33m✳${ESC}[0m Thinking…        ${ESC}[2m(esc to interrupt)${ESC}[22m\r\n`,
    '\r\n',
    `${ESC}[38;5;244m╭${rule}╮${ESC}[39m\r\n`,
    `${ESC}[38;5;244m│${ESC}[39m > ${' '.repeat(75)}${ESC}[38;5;244m│${ESC}[39m\r\n`,
    `${ESC}[38;5;244m╰${rule}╯${ESC}[39m\r\n`,
    '  ? for shortcuts',
    `${ESC}[4;1H`,
  ].join('');
}

// Types `data` to each of the sessions `ids`, all from one call into the page.
export async function typeToAll(ide, ids, data) {
  const r = await ide.runAsync(
    `const [ids, data] = arguments;
     Promise.all(ids.map((id) => window.__host.invoke('pty_write', { id, data })))
       .then(() => done({ ok: true }), (error) => done({ ok: false, error: String(error) }));`,
    ids, data,
  );
  if (!r.ok) throw new Error(`pty_write ${ids[0]}…: ${r.error}`);
}

// The UI thread's processor time (s) and its context switches so far: each is a wake-up, or a
// turn taken from it while it ran.
export function uiThread(pid) {
  const task = `/proc/${pid}/task/${pid}`;
  const status = fs.readFileSync(`${task}/status`, 'utf8');
  const count = (key) => Number(status.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm'))[1]);
  return { cpu: processorSeconds(task).seconds, switches: count('voluntary_ctxt_switches') + count('nonvoluntary_ctxt_switches') };
}
