// The wall as it grows to 400 agents in the real program: 400 claude sessions started one after
// the other from the page across 8 open projects, the wall shown. Each start is timed in the
// page (the calls and their answers, a few timed together); the goal is the 400th within 1.5x
// the 10th (means of the 10 starts around each). At 10 and at 400 tiles, agents are then made to
// print one at a time, and each agent event's main-thread time (the page's update of its tile,
// then the style and layout it causes) is taken; the goal is at most 2 ms at 400 tiles, beside
// the same figure at 10.
import { pollUntil } from '../tests/e2e/harness.js';
import { loadNote, startOnProjects, startSessions, verdict } from './lib/mission_bench.js';
import { runBench, stopIdeAndSessions } from './lib/run.js';

const PROJECTS = 8;
const AGENTS = 400;
const POKES = 16;
const POKE_MS = 300;
// Starts timed together: the page's clock counts whole milliseconds, about what one start takes.
const BLOCK = 5;

// Installed once in the page: after each change of the wall's nodes, a forced style and layout
// is timed, so that what an update causes beyond its script is counted too.
const WATCH = `
  if (window.__wallLayout) return;
  const body = document.getElementById('mc-body');
  window.__wallLayout = { ms: 0, n: 0 };
  new MutationObserver(() => {
    const t = performance.now();
    void body.offsetHeight;
    window.__wallLayout.ms += performance.now() - t;
    window.__wallLayout.n += 1;
  }).observe(body, { subtree: true, childList: true, characterData: true, attributes: true });`;
const READ = `const s = document.querySelector('.mc-page').mcRenderStats();
  return { updates: s.updates, updateMs: s.updateMs, renders: s.renders, layoutMs: window.__wallLayout.ms, events: s.agentEvents };`;

// Each poke makes one agent print, which the next detection pass publishes as a new state (and
// a later one as idle again): the page's cost per update of the wall, script plus layout.
async function eventCost(ide, ids) {
  await ide.driver.executeScript(WATCH);
  const before = await ide.driver.executeScript(READ);
  for (let i = 0; i < POKES; i++) {
    await ide.invoke('pty_write', { id: ids[i % ids.length], data: `print building step ${i}\\r\\n\n` });
    await new Promise((r) => setTimeout(r, POKE_MS));
  }
  await new Promise((r) => setTimeout(r, 1500));
  const after = await ide.driver.executeScript(READ);
  const updates = after.updates - before.updates;
  const script = (after.updateMs - before.updateMs) / Math.max(1, updates);
  const layout = (after.layoutMs - before.layoutMs) / Math.max(1, updates);
  return { updates, script, layout, total: script + layout, renders: after.renders - before.renders, events: after.events - before.events };
}

async function main() {
  const { ide, folders } = await startOnProjects('varnolt-bench-ramp-', PROJECTS);
  try {
    const d = ide.driver;
    const blocks = []; // the mean start of each block of BLOCK starts, in order
    const ids = Array.from({ length: AGENTS }, (_, i) => `agent-${i}`);
    let small = null;
    for (let i = 0; i < AGENTS; i += BLOCK) {
      blocks.push(await startSessions(ide, ids.slice(i, i + BLOCK).map((id, k) => ({ id, cwd: folders[(i + k) % PROJECTS] }))));
      if (i + BLOCK === 10) {
        await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile.state-idle").length === 10'), { what: '10 idle tiles', timeoutMs: 30000 });
        small = await eventCost(ide, ids.slice(0, 10));
      }
    }
    await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile").length').then((n) => n === AGENTS),
      { what: 'every tile', timeoutMs: 60000 });
    await pollUntil(() => d.executeScript('return document.querySelectorAll(".mc-tile.state-idle").length').then((n) => n === AGENTS),
      { what: 'every agent idle', timeoutMs: 60000 });
    const large = await eventCost(ide, ids.slice(-10));

    // The blocks of the 10 starts around the nth (the last 10 for the 400th).
    const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
    const around = (n) => mean(blocks.slice(Math.max(0, n - 5) / BLOCK, Math.min(AGENTS, n + 5) / BLOCK));
    const s10 = around(10);
    const s400 = mean(blocks.slice(-10 / BLOCK));
    const ratio = s400 / s10;
    console.log(`wall ramp: ${AGENTS} claude sessions started one by one in ${PROJECTS} projects, the wall shown (${loadNote()})`);
    console.log(`  pty_start in the page    10th ${s10.toFixed(2)} ms, 100th ${around(100).toFixed(2)} ms, 200th ${around(200).toFixed(2)} ms, ` +
      `400th ${s400.toFixed(2)} ms (means of 10 starts, timed ${BLOCK} together)`);
    console.log(`  400th / 10th             ${ratio.toFixed(2)}x (goal ≤ 1.5x: ${verdict(ratio <= 1.5)})`);
    for (const [n, c] of [[10, small], [AGENTS, large]]) {
      console.log(`  one agent event, ${String(n).padStart(3)} tiles ${c.total.toFixed(2)} ms main thread (script ${c.script.toFixed(2)} + style and layout ${c.layout.toFixed(2)}), ` +
        `${c.updates} updates for ${c.events} events, ${c.renders} whole renders`);
    }
    console.log(`  at ${AGENTS} tiles              ${(large.total / small.total).toFixed(2)}x the cost at 10 (goal ≤ 2 ms: ${verdict(large.total <= 2)})`);
  } finally {
    await stopIdeAndSessions(ide);
  }
}

runBench(main);
