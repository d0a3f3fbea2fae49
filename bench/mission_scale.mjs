// Mission control at scale in the real program: 2,000 working claude sessions (each redraws its
// spinner every 100 ms) and 200 more that show a confirmation menu and leave it, across 8 open
// projects, the wall shown. What the user waits for is a page that answers: a probe in the page
// (a 10 ms timer) takes the longest gap between its ticks, that is the longest task of the
// page's main thread with what it waited for, in each phase: the starts, the 200 agents coming
// to wait and leaving it (five times), with a bridge round trip every 50 ms meanwhile, and the
// end of every session by pty_kill_all (as a new page's boot ends them), the call and the
// events of 2,200 ends. The references, in the same run: the probe's longest gap before any
// agent, and over each phase the same probe in a second program started beside, with no agent,
// which shows what the machine's load alone (the agents' own processes included) does to a page.
// Goals: no gap over 100 ms in any phase; the starts and the UI thread's wake-ups growing
// no faster than the agents: the start of the 2,000th session within 1.5x the 100th's, and the
// wake-ups a second at 2,000 working agents at most 10x those at 200 (the agents' own ratio).
import fs from 'node:fs';
import path from 'node:path';
import { makeUserDirs, pollUntil, startIde } from '../tests/e2e/harness.js';
import {
  PAINTING, loadNote, measureLoad, startOnProjects, startSessions, typeToAll, uiThread, verdict, workingScreen, writeMenuScreens,
} from './lib/mission_bench.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const PROJECTS = 8;
const WORKING = 2000;
const WAITING = 200;
const SMALL = 200; // the working agents at which the wake-ups are first taken
const BLOCK = 50; // sessions started by one call into the page
const SWITCHES = 5;
const HOLD_MS = 5000; // each waiting phase, measured
const QUIET_MS = 5000;
const WAKE_MS = 6000;
const GAP_GOAL_MS = 100;
const START_GOAL = 1.5;
const FRAMES = 100000; // spinner frames: longer than any run

// The page's probe: a 10 ms timer whose longest gap since the last read is taken, by phase.
const PROBE = `
  if (!window.__gaps) {
    const g = window.__gaps = { worst: 0, over: 0, last: performance.now() };
    setInterval(() => {
      const now = performance.now();
      const gap = now - g.last;
      g.last = now;
      if (gap > g.worst) g.worst = gap;
      if (gap > ${GAP_GOAL_MS}) g.over += 1;
    }, 10);
  }`;
const READ_GAPS = 'const g = window.__gaps; const r = { worst: g.worst, over: g.over }; g.worst = 0; g.over = 0; return r;';

// The probe's figures since the last read, in the program measured and in the idle one beside.
// With them, the page's own drawing counters: its longest wall update and whole drawing so far.
const STATS = "return document.querySelector('.mc-page').mcRenderStats()";
async function readGaps(ide, idle) {
  const [own, beside, stats] = await Promise.all([
    ide.driver.executeScript(READ_GAPS), idle.driver.executeScript(READ_GAPS), ide.driver.executeScript(STATS)]);
  return { ...own, idle: beside.worst, update: stats.worstUpdateMs, render: stats.worstMs };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const { ide, records, folders } = await startOnProjects('varnolt-bench-scale-', PROJECTS);
  let idle = null;
  try {
    idle = await startIde({ dirs: makeUserDirs('varnolt-bench-idle-'), env: PAINTING });
    await pollUntil(() => idle.driver.executeScript('const p = document.querySelector(".mc-page"); return !!p && !p.hidden'),
      { what: 'the idle program' });
    await idle.driver.executeScript(PROBE);
    const d = ide.driver;
    const [programPid] = ide.programPids;
    const working = path.join(records, 'working');
    fs.writeFileSync(working, workingScreen());
    const busyPlan = path.join(records, 'busy');
    fs.writeFileSync(busyPlan, `show ${working}\nbusy ${FRAMES}\n`);
    const { prompt, shown, ...menu } = writeMenuScreens(records);
    const menuPlan = path.join(records, 'menus');
    const steps = [`show ${prompt}`];
    for (let r = 0; r < SWITCHES + 1; r++) steps.push('key', `show ${shown}`, 'key', `show ${prompt}`);
    fs.writeFileSync(menuPlan, `${steps.join('\n')}\nsleep 600\n`);

    await d.executeScript(PROBE);
    await sleep(QUIET_MS);
    await readGaps(ide, idle);
    await sleep(QUIET_MS);
    const quiet = await readGaps(ide, idle);

    // The starts, in blocks from the page; each block then plays its plan.
    const starts = []; // the mean start of each block, in order
    let wakeSmall = null;
    const wakeups = async (n) => {
      await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile.state-working").length').then((k) => k >= n),
        { what: `${n} working tiles`, timeoutMs: 180000, intervalMs: 500 });
      await sleep(2000);
      const t0 = process.hrtime.bigint();
      const u0 = uiThread(programPid);
      await sleep(WAKE_MS);
      const u1 = uiThread(programPid);
      const s = Number(process.hrtime.bigint() - t0) / 1e9;
      return { perSecond: (u1.switches - u0.switches) / s, cpu: (u1.cpu - u0.cpu) / s };
    };
    // Each session plays its plan; a menu agent counts the keys it is given in a log of its own.
    const startBlock = async (ids, plan, size) => {
      starts.push(await startSessions(ide, ids.map((id, k) => ({ id, cwd: folders[k % PROJECTS] })), size));
      if (plan === busyPlan) await typeToAll(ide, ids, `play ${plan} ${path.join(records, 'typed')}\n`);
      else for (const id of ids) await typeToAll(ide, [id], `play ${plan} ${path.join(records, `keys-${id}`)}\n`);
    };
    const workIds = Array.from({ length: WORKING }, (_, i) => `work-${i}`);
    for (let i = 0; i < WORKING; i += BLOCK) {
      await startBlock(workIds.slice(i, i + BLOCK), busyPlan);
      if (i + BLOCK === SMALL) wakeSmall = await wakeups(SMALL);
    }
    const startGaps = await readGaps(ide, idle);
    console.log(`  (starts done: longest gap ${startGaps.worst.toFixed(0)} ms; load ${loadNote()})`);
    const wakeLarge = await wakeups(WORKING);
    const waitIds = Array.from({ length: WAITING }, (_, i) => `wait-${i}`);
    for (let i = 0; i < WAITING; i += BLOCK) await startBlock(waitIds.slice(i, i + BLOCK), menuPlan, { cols: menu.cols, rows: menu.rows });
    await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile").length').then((n) => n === WORKING + WAITING),
      { what: 'every tile', timeoutMs: 180000, intervalMs: 500 });
    await sleep(2000);
    await readGaps(ide, idle);

    // The 200 come to wait together and leave it, five times.
    const switches = [];
    const waitingCount = 'return document.querySelectorAll(".mc-tile.state-waiting-confirmation").length';
    for (let s = 0; s < SWITCHES; s++) {
      await typeToAll(ide, waitIds, '1');
      await pollUntil(() => d.executeScript(waitingCount).then((n) => n === WAITING), { what: `${WAITING} waiting`, timeoutMs: 120000, intervalMs: 250 });
      const load = await measureLoad(ide, HOLD_MS);
      await typeToAll(ide, waitIds, '1');
      await pollUntil(() => d.executeScript(waitingCount).then((n) => n === 0), { what: 'none waiting', timeoutMs: 120000, intervalMs: 250 });
      await sleep(1000);
      switches.push({ ...(await readGaps(ide, idle)), p99: load.p99 });
    }

    // Every session ends, as a new page's boot ends them.
    await sleep(1000);
    await readGaps(ide, idle);
    const kill = await ide.runAsync(`const t0 = performance.now();
      window.__host.invoke('pty_kill_all', {}).then(() => done(performance.now() - t0), () => done(-1));`);
    await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile").length').then((n) => n === 0),
      { what: 'the wall emptied', timeoutMs: 120000, intervalMs: 250 });
    await sleep(2000);
    const ends = await readGaps(ide, idle);

    const spread = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      return `${s[0].toFixed(0)} / ${s[Math.floor(s.length / 2)].toFixed(0)} / ${s[s.length - 1].toFixed(0)}`;
    };
    const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
    const around = (n) => mean(starts.slice(Math.max(0, n / BLOCK - 1), n / BLOCK + 1));
    const s100 = around(100);
    const s2000 = mean(starts.slice(WORKING / BLOCK - 2, WORKING / BLOCK));
    console.log(`mission control at scale: ${WORKING} working and ${WAITING} menu claude sessions in ${PROJECTS} projects, the wall shown (${loadNote()})`);
    const beside = (r) => `beside ${r.idle.toFixed(0)} ms in the idle program (the page's longest wall update so far ` +
      `${r.update.toFixed(0)} ms, whole drawing ${r.render.toFixed(0)} ms)`;
    console.log(`  longest page gap, no agent (reference)   ${quiet.worst.toFixed(0)} ms, ${beside(quiet)}`);
    console.log(`  longest page gap, ${WORKING + WAITING} starts          ${startGaps.worst.toFixed(0)} ms, ${startGaps.over} over ${GAP_GOAL_MS} ms, ${beside(startGaps)}`);
    console.log(`  longest page gap, ${WAITING} waiting and back  ${spread(switches.map((s) => s.worst))} ms (min / median / max of ${SWITCHES}), ` +
      `${switches.reduce((n, s) => n + s.over, 0)} over ${GAP_GOAL_MS} ms, beside ${spread(switches.map((s) => s.idle))} ms in the idle program; ` +
      `bridge round trip p99 ${spread(switches.map((s) => s.p99))} ms while they wait`);
    console.log(`  longest page gap, pty_kill_all and ends  ${ends.worst.toFixed(0)} ms, ${ends.over} over ${GAP_GOAL_MS} ms, ${beside(ends)}; the call ${kill.toFixed(0)} ms`);
    const phases = [startGaps, ...switches, ends];
    const worst = Math.max(...phases.map((p) => p.worst));
    const worstIdle = Math.max(...phases.map((p) => p.idle));
    console.log(`  no page task over ${GAP_GOAL_MS} ms                 worst ${worst.toFixed(0)} ms beside ${worstIdle.toFixed(0)} ms in the idle program ` +
      `and ${quiet.worst.toFixed(0)} ms before any agent (goal: ${verdict(worst <= GAP_GOAL_MS)})`);
    const startRatio = s2000 / s100;
    console.log(`  pty_start in the page                    100th ${s100.toFixed(2)} ms, 1000th ${around(1000).toFixed(2)} ms, 2000th ${s2000.toFixed(2)} ms ` +
      `(means of ${2 * BLOCK} starts): ${startRatio.toFixed(2)}x (goal ≤ ${START_GOAL}x: ${verdict(startRatio <= START_GOAL)})`);
    const wakeRatio = wakeLarge.perSecond / wakeSmall.perSecond;
    const agentRatio = WORKING / SMALL;
    console.log(`  UI thread wake-ups                       ${wakeSmall.perSecond.toFixed(0)}/s at ${SMALL} working, ${wakeLarge.perSecond.toFixed(0)}/s at ${WORKING}: ` +
      `${wakeRatio.toFixed(2)}x for ${agentRatio}x the agents (goal ≤ ${agentRatio}x: ${verdict(wakeRatio <= agentRatio)}); ` +
      `UI thread CPU ${(wakeSmall.cpu * 100).toFixed(1)} % and ${(wakeLarge.cpu * 100).toFixed(1)} % of a core`);
  } finally {
    await stopIdeAndSessions(ide);
    await idle?.stop();
  }
}

runBench(main);
